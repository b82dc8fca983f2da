/*
 * Checks how the first lines of an HTTP answer decide what happens to a download's file. Each
 * table row gives a header block, which is fed line by line into a DownloadAnswerHead. The
 * finished head then goes to judgeDownloadAnswer with the request's offset, a size limit and the
 * size announced earlier, and the returned verdict is compared with the row. Throughout the tables
 * -1 stands for "no limit", "nothing announced" or "no number given". A last test drives one head
 * object through several answers in a row, since its state is reused between them.
 */
#include "updates/DownloadAnswer.h"

#include <QTest>

using Kind = DownloadVerdict::Kind;
// The test tables keep their cells as QVariant values, so the enum has to be known to Qt's
// meta-type system before it can serve as a column type.
Q_DECLARE_METATYPE(DownloadVerdict::Kind)

class TestDownloadAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name: the one ending in _data fills the table, then its partner
    // runs once for each row.
    void verdict_data();
    void verdict();
    void wholeFileToAResume_data();
    void wholeFileToAResume();
    void headLines();
};

// Each row streams its cells in the order of the columns below. The LL suffixes matter: Qt Test
// checks a cell's type against its column, and a plain int is not accepted for a qint64 column.
void TestDownloadAnswer::verdict_data()
{
    QTest::addColumn<QByteArray>("head"); // header lines, "|" between them
    // Bytes already on disk, where a resume asks to go on; 0 is a fresh request for the whole
    // file.
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("maxFileSize");
    QTest::addColumn<qint64>("knownTotal"); // what the paused answer announced
    QTest::addColumn<Kind>("kind");
    // The file's full size as the verdict reports it, not the size of this answer's body.
    QTest::addColumn<qint64>("total");

    QTest::newRow("fresh 200") << QByteArray("HTTP/1.1 200 OK|Content-Length: 500") << 0LL << -1LL
                               << -1LL << Kind::Write << 500LL;
    QTest::newRow("fresh 200, no length")
        << QByteArray("HTTP/1.1 200 OK") << 0LL << -1LL << -1LL << Kind::Write << -1LL;
    QTest::newRow("resume 206 at the offset")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 300|Content-Range: bytes 200-499/500")
        << 200LL << -1LL << 500LL << Kind::Write << 500LL;
    // The slice starts at 0 although 200 was asked for; written at the offset, its bytes would
    // land 200 places too late.
    QTest::newRow("resume 206 elsewhere")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 300|Content-Range: bytes 0-299/500")
        << 200LL << -1LL << 500LL << Kind::WrongSlice << 500LL;
    // A slice that starts before the offset is longer than the rest of the
    // file: still a wrong slice, never "too large" for a file it does not
    // continue.
    QTest::newRow("resume 206 before the offset, limited")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 3000|Content-Range: bytes 0-2999/3000")
        << 1000LL << 3000LL << 3000LL << Kind::WrongSlice << -1LL;
    // The slice overlaps the part instead of missing it. Offset 1000 plus length 2500 makes 3500,
    // which is past the limit of 3000, yet the wrong start decides the verdict.
    QTest::newRow("resume 206 half-way before the offset, limited")
        << QByteArray(
               "HTTP/1.1 206 Partial|Content-Length: 2500|Content-Range: bytes 500-2999/3000")
        << 1000LL << 3000LL << -1LL << Kind::WrongSlice << -1LL;
    // The length is the largest qint64, so adding the offset of 1000 to it would overflow. The
    // wrong start must still be what is reported.
    QTest::newRow("resume 206 before the offset, beyond any size")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 9223372036854775807|"
                      "Content-Range: bytes 0-9223372036854775806/*")
        << 1000LL << 3000LL << -1LL << Kind::WrongSlice << -1LL;
    QTest::newRow("resume 206 without a range")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 300") << 200LL << -1LL << 500LL
        << Kind::WrongSlice << 500LL;
    // The total is the answer's own length, 500, and not 200 + 500, because a 200 carries the file
    // from its first byte.
    QTest::newRow("resume answered with the whole file")
        << QByteArray("HTTP/1.1 200 OK|Content-Length: 500") << 200LL << -1LL << 500LL
        << Kind::StartOver << 500LL;
    QTest::newRow("416 to a fresh request") << QByteArray("HTTP/1.1 416 Range") << 0LL << -1LL
                                            << -1LL << Kind::DiscardErrorPage << -1LL;
    QTest::newRow("error page") << QByteArray("HTTP/1.1 404 Not Found|Content-Length: 20") << 0LL
                                << -1LL << -1LL << Kind::DiscardErrorPage << -1LL;
    QTest::newRow("announced beyond the limit")
        << QByteArray("HTTP/1.1 200 OK|Content-Length: 1001") << 0LL << 1000LL << -1LL
        << Kind::TooLarge << -1LL;
    // The body of 900 alone fits under the limit of 1000; only with the 200 bytes already there
    // does it become 1100 and too large.
    QTest::newRow("resume whose rest passes the limit")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 900|Content-Range: bytes 200-1099/1100")
        << 200LL << 1000LL << 1100LL << Kind::TooLarge << -1LL;
    // The slice starts correctly at 200, so size decides here. A plain 200 + 9223372036854775807
    // would overflow and could pass as a small number, so the limit must be compared without that
    // sum.
    QTest::newRow("a length that would wrap")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 9223372036854775807|"
                      "Content-Range: bytes 200-300/*")
        << 200LL << 1000LL << -1LL << Kind::TooLarge << -1LL;
    // The limit is inclusive: 1000 of 1000 is written, while the 1001 above is refused.
    QTest::newRow("at the limit") << QByteArray("HTTP/1.1 200 OK|Content-Length: 1000") << 0LL
                                  << 1000LL << -1LL << Kind::Write << 1000LL;

    // A 416 to a resume: the part is the file only when it is as long as
    // the file was announced (by the first answer, by the 416 itself).
    QTest::newRow("416, part as long as announced")
        << QByteArray("HTTP/1.1 416 Range") << 500LL << -1LL << 500LL << Kind::AlreadyComplete
        << 500LL;
    // Offset, announced size and the size named by the 416 all agree on 500.
    QTest::newRow("416 naming the announced length")
        << QByteArray("HTTP/1.1 416 Range|Content-Range: bytes */500") << 500LL << -1LL << 500LL
        << Kind::AlreadyComplete << 500LL;
    // Without an announced size the 416 proves nothing, even when it names
    // the very offset that was asked for.
    QTest::newRow("416 naming the offset, nothing announced")
        << QByteArray("HTTP/1.1 416 Range|Content-Range: bytes */500") << 500LL << -1LL << -1LL
        << Kind::RangeRefused << -1LL;
    QTest::newRow("416 naming the offset, nothing announced, limited")
        << QByteArray("HTTP/1.1 416 Range|Content-Range: bytes */16384") << 16384LL << 3000000LL
        << -1LL << Kind::RangeRefused << -1LL;
    QTest::newRow("416, part shorter than announced")
        << QByteArray("HTTP/1.1 416 Range") << 200LL << -1LL << 500LL << Kind::RangeRefused << -1LL;
    QTest::newRow("416, part longer than announced")
        << QByteArray("HTTP/1.1 416 Range") << 700LL << -1LL << 500LL << Kind::RangeRefused << -1LL;
    // The part matches the announced 500, but the 416 now names 300, and that contradiction is
    // enough to refuse.
    QTest::newRow("416 naming another length")
        << QByteArray("HTTP/1.1 416 Range|Content-Range: bytes */300") << 500LL << -1LL << 500LL
        << Kind::RangeRefused << -1LL;
    QTest::newRow("416 with nothing to compare")
        << QByteArray("HTTP/1.1 416 Range") << 500LL << -1LL << -1LL << Kind::RangeRefused << -1LL;

    // What a resume must bring is the rest of the file an earlier answer
    // announced: the answer ends only there (the total it gives), and a
    // file of another size is asked for anew.
    QTest::newRow("resume 206 without a length")
        << QByteArray("HTTP/1.1 206 Partial|Content-Range: bytes 200-499/500") << 200LL << -1LL
        << 500LL << Kind::Write << 500LL;
    QTest::newRow("resume 206 without a length or a total")
        << QByteArray("HTTP/1.1 206 Partial|Content-Range: bytes 200-499/*") << 200LL << -1LL
        << 500LL << Kind::Write << 500LL;
    // This answer ends at 200 + 100 = 300, but the verdict's total stays at the announced 500, so
    // the end of this body is not mistaken for the end of the file.
    QTest::newRow("resume 206 whose length ends short")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 100|Content-Range: bytes 200-299/*")
        << 200LL << -1LL << 500LL << Kind::Write << 500LL;
    QTest::newRow("resume 206 of another total")
        << QByteArray(
               "HTTP/1.1 206 Partial|Content-Length: 1300|Content-Range: bytes 200-1499/1500")
        << 200LL << -1LL << 500LL << Kind::OtherFile << 1500LL;
    // With no length to add up, the 400 after the slash is what exposes the different file.
    QTest::newRow("resume 206 of another total, no length")
        << QByteArray("HTTP/1.1 206 Partial|Content-Range: bytes 200-399/400") << 200LL << -1LL
        << 500LL << Kind::OtherFile << 400LL;
    // Both verdicts would fit, as 1500 differs from 500 and exceeds 1000. The different file takes
    // precedence over the limit, and no total is reported.
    QTest::newRow("resume 206 of another total beyond the limit")
        << QByteArray(
               "HTTP/1.1 206 Partial|Content-Length: 1300|Content-Range: bytes 200-1499/1500")
        << 200LL << 1000LL << 500LL << Kind::OtherFile << -1LL;
    // The range leaves the total open, but 200 + 800 = 1000 runs past the announced 500, so it
    // can't be the same file.
    QTest::newRow("resume 206 whose length runs past the file")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 800|Content-Range: bytes 200-999/*")
        << 200LL << -1LL << 500LL << Kind::OtherFile << 1000LL;
    QTest::newRow("resume 206 naming a total, nothing announced")
        << QByteArray("HTTP/1.1 206 Partial|Content-Range: bytes 200-499/500") << 200LL << -1LL
        << -1LL << Kind::Write << 500LL;
    // Without a length, the limit is checked against the total in the range: 1200 is over 1000.
    QTest::newRow("resume 206 naming a total past the limit")
        << QByteArray("HTTP/1.1 206 Partial|Content-Range: bytes 200-1199/1200") << 200LL << 1000LL
        << -1LL << Kind::TooLarge << -1LL;

    // A success or redirect without the file is no (rest of the) file.
    QTest::newRow("204 to a resume")
        << QByteArray("HTTP/1.1 204 No Content") << 200LL << -1LL << 500LL << Kind::NoFile << -1LL;
    QTest::newRow("304 to a resume") << QByteArray("HTTP/1.1 304 Not Modified") << 200LL << -1LL
                                     << 500LL << Kind::NoFile << -1LL;
    QTest::newRow("204 to a fresh request")
        << QByteArray("HTTP/1.1 204 No Content") << 0LL << -1LL << -1LL << Kind::NoFile << -1LL;
    QTest::newRow("202 with a body") << QByteArray("HTTP/1.1 202 Accepted|Content-Length: 20")
                                     << 0LL << -1LL << -1LL << Kind::NoFile << -1LL;
    QTest::newRow("redirect that leads nowhere")
        << QByteArray("HTTP/1.1 302 Found|Content-Length: 20") << 0LL << -1LL << -1LL
        << Kind::NoFile << -1LL;
    QTest::newRow("203 from a proxy") << QByteArray("HTTP/1.1 203 Non-Authoritative|"
                                                    "Content-Length: 500")
                                      << 0LL << -1LL << -1LL << Kind::Write << 500LL;

    // A 206 to a request that asked for no range would be written shifted.
    QTest::newRow("206 to a fresh request")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 100|Content-Range: bytes 100-199/500")
        << 0LL << -1LL << -1LL << Kind::UnaskedPart << -1LL;
    // Even a range that covers the whole file is refused; what counts is that no range was
    // requested.
    QTest::newRow("206 of everything to a fresh request")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 500|Content-Range: bytes 0-499/500")
        << 0LL << -1LL << -1LL << Kind::UnaskedPart << -1LL;

    // A length that is not one plain number leaves the end to the host.
    for (const char *length :
         {"abc", "-5", "+5", "5abc", "5, 7", "", "0x10", "99999999999999999999999", "1 000"}) {
        // The list includes a header that is present but empty, which is unreadable, whereas a
        // missing header is acceptable (see "fresh 200, no length"). The long run of digits
        // doesn't fit a qint64. The value goes into the row's name so that a failure shows which
        // one broke.
        QTest::addRow("length \"%s\"", length)
            << (QByteArray("HTTP/1.1 200 OK|Content-Length: ") + length) << 0LL << -1LL << -1LL
            << Kind::UnreadableLength << -1LL;
    }
    QTest::newRow("unreadable length of a resume")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 3e2|Content-Range: bytes 200-499/500")
        << 200LL << -1LL << 500LL << Kind::UnreadableLength << -1LL;
    // Repeated lengths are tolerated only if they agree, whether on separate lines or in one
    // comma-separated list, as the next two rows show.
    QTest::newRow("two lines of different lengths")
        << QByteArray("HTTP/1.1 200 OK|Content-Length: 500|Content-Length: 700") << 0LL << -1LL
        << -1LL << Kind::UnreadableLength << -1LL;
    QTest::newRow("the same length twice")
        << QByteArray("HTTP/1.1 200 OK|Content-Length: 500|Content-Length: 500") << 0LL << -1LL
        << -1LL << Kind::Write << 500LL;
    QTest::newRow("the same length as a list")
        << QByteArray("HTTP/1.1 200 OK|Content-Length: 500, 500") << 0LL << -1LL << -1LL
        << Kind::Write << 500LL;
    // The status is decisive before the length: an error page is discarded anyway, so its bad
    // length doesn't matter.
    QTest::newRow("unreadable length of an error page")
        << QByteArray("HTTP/1.1 404 Not Found|Content-Length: lots") << 0LL << -1LL << -1LL
        << Kind::DiscardErrorPage << -1LL;
}

void TestDownloadAnswer::verdict()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, offset);
    QFETCH(qint64, maxFileSize);
    QFETCH(qint64, knownTotal);
    QFETCH(Kind, kind);
    QFETCH(qint64, total);

    DownloadAnswerHead answer;
    // Splitting removes the separators, so each line gets its line ending back. takeLine must
    // return false for each of these, as the head is still open.
    for (const QByteArray &line : head.split('|'))
        QVERIFY(!answer.takeLine(line + "\r\n"));
    // The empty line closes the head, and only then does takeLine return true.
    QVERIFY(answer.takeLine("\r\n"));
    const DownloadVerdict verdict = judgeDownloadAnswer(answer, offset, maxFileSize, knownTotal);
    QCOMPARE(verdict.kind, kind);
    QCOMPARE(verdict.total, total);
}

// A resume answered with the whole file again: an answer that says the file
// is empty has no file for the part, and one without a length must still
// bring at least the file an earlier answer announced (else it broke off).
void TestDownloadAnswer::wholeFileToAResume_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("knownTotal");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<qint64>("total");
    // The fewest bytes the new body must bring to count as whole; -1 sets no minimum.
    QTest::addColumn<qint64>("atLeast");

    QTest::newRow("200 with a length of 0") << QByteArray("HTTP/1.1 200 OK|Content-Length: 0")
                                            << 200LL << 500LL << Kind::NoFile << -1LL << -1LL;
    QTest::newRow("203 with a length of 0, nothing announced")
        << QByteArray("HTTP/1.1 203 Non-Authoritative|Content-Length: 0") << 200LL << -1LL
        << Kind::NoFile << -1LL << -1LL;
    // The end of the body is unknown, so the total is -1 and the announced 500 becomes the minimum
    // instead.
    QTest::newRow("200 without a length")
        << QByteArray("HTTP/1.1 200 OK") << 200LL << 500LL << Kind::StartOver << -1LL << 500LL;
    QTest::newRow("203 without a length") << QByteArray("HTTP/1.1 203 Non-Authoritative") << 200LL
                                          << 500LL << Kind::StartOver << -1LL << 500LL;
    QTest::newRow("200 without a length, nothing announced")
        << QByteArray("HTTP/1.1 200 OK") << 200LL << -1LL << Kind::StartOver << -1LL << -1LL;
    // A stated length already fixes where the body ends, so no minimum is needed beside it.
    QTest::newRow("200 with a length") << QByteArray("HTTP/1.1 200 OK|Content-Length: 500") << 200LL
                                       << 500LL << Kind::StartOver << 500LL << -1LL;
    // Asked for the whole file, an empty answer is an empty file.
    QTest::newRow("fresh 200 with a length of 0") << QByteArray("HTTP/1.1 200 OK|Content-Length: 0")
                                                  << 0LL << -1LL << Kind::Write << -1LL << -1LL;
}

// Same feeding as in verdict(), but with the size limit fixed at -1 so that it can't influence
// these rows, and with atLeast compared as well.
void TestDownloadAnswer::wholeFileToAResume()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, offset);
    QFETCH(qint64, knownTotal);
    QFETCH(Kind, kind);
    QFETCH(qint64, total);
    QFETCH(qint64, atLeast);

    DownloadAnswerHead answer;
    for (const QByteArray &line : head.split('|'))
        QVERIFY(!answer.takeLine(line + "\r\n"));
    QVERIFY(answer.takeLine("\r\n"));
    const DownloadVerdict verdict = judgeDownloadAnswer(answer, offset, -1, knownTotal);
    QCOMPARE(verdict.kind, kind);
    QCOMPARE(verdict.total, total);
    QCOMPARE(verdict.atLeast, atLeast);
}

// One head object takes several answers in turn, as happens when a request is redirected. A new
// status line must drop what the previous answer left behind.
void TestDownloadAnswer::headLines()
{
    DownloadAnswerHead answer;
    answer.takeLine("HTTP/1.1 302 Found\r\n");
    answer.takeLine("Location: /elsewhere\r\n");
    QVERIFY(answer.takeLine("\r\n"));
    // A 302 with a Location is only a step on the way; the answer that counts is still to come.
    QVERIFY(answer.isInterim());
    // The next answer of the same request starts clean.
    answer.takeLine("HTTP/1.1 200 OK\r\n");
    QCOMPARE(answer.status, 200);
    // Header names are looked up in lower case, although the line was sent as "Location".
    QVERIFY(!answer.headers.contains("location"));
    QVERIFY(!answer.isInterim());
    // A redirect without a target is the final answer (not followed).
    answer.takeLine("HTTP/1.1 301 Moved\r\n");
    QVERIFY(!answer.isInterim());
    // A 100 is interim by its status alone, with no header needed.
    answer.takeLine("HTTP/1.1 100 Continue\r\n");
    QVERIFY(answer.isInterim());
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDownloadAnswer)
#include "tst_downloadanswer.moc"
