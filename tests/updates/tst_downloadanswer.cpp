#include "updates/DownloadAnswer.h"

#include <QTest>

using Kind = DownloadVerdict::Kind;
Q_DECLARE_METATYPE(DownloadVerdict::Kind)

class TestDownloadAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void verdict_data();
    void verdict();
    void headLines();
};

void TestDownloadAnswer::verdict_data()
{
    QTest::addColumn<QByteArray>("head"); // header lines, "|" between them
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("maxFileSize");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<qint64>("total");

    QTest::newRow("fresh 200") << QByteArray("HTTP/1.1 200 OK|Content-Length: 500") << 0LL << -1LL
                               << Kind::Write << 500LL;
    QTest::newRow("fresh 200, no length")
        << QByteArray("HTTP/1.1 200 OK") << 0LL << -1LL << Kind::Write << -1LL;
    QTest::newRow("resume 206 at the offset")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 300|Content-Range: bytes 200-499/500")
        << 200LL << -1LL << Kind::Write << 500LL;
    QTest::newRow("resume 206 elsewhere")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 300|Content-Range: bytes 0-299/500")
        << 200LL << -1LL << Kind::WrongSlice << 500LL;
    QTest::newRow("resume 206 without a range")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 300") << 200LL << -1LL
        << Kind::WrongSlice << 500LL;
    QTest::newRow("resume answered with the whole file")
        << QByteArray("HTTP/1.1 200 OK|Content-Length: 500") << 200LL << -1LL << Kind::StartOver
        << 500LL;
    QTest::newRow("resume of a complete file")
        << QByteArray("HTTP/1.1 416 Range") << 500LL << -1LL << Kind::AlreadyComplete << -1LL;
    QTest::newRow("416 to a fresh request")
        << QByteArray("HTTP/1.1 416 Range") << 0LL << -1LL << Kind::DiscardErrorPage << -1LL;
    QTest::newRow("error page") << QByteArray("HTTP/1.1 404 Not Found|Content-Length: 20") << 0LL
                                << -1LL << Kind::DiscardErrorPage << -1LL;
    QTest::newRow("announced beyond the limit")
        << QByteArray("HTTP/1.1 200 OK|Content-Length: 1001") << 0LL << 1000LL << Kind::TooLarge
        << -1LL;
    QTest::newRow("resume whose rest passes the limit")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 900|Content-Range: bytes 200-1099/1100")
        << 200LL << 1000LL << Kind::TooLarge << -1LL;
    QTest::newRow("a length that would wrap")
        << QByteArray("HTTP/1.1 206 Partial|Content-Length: 9223372036854775807|"
                      "Content-Range: bytes 200-300/*")
        << 200LL << 1000LL << Kind::TooLarge << -1LL;
    QTest::newRow("at the limit") << QByteArray("HTTP/1.1 200 OK|Content-Length: 1000") << 0LL
                                  << 1000LL << Kind::Write << 1000LL;
}

void TestDownloadAnswer::verdict()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, offset);
    QFETCH(qint64, maxFileSize);
    QFETCH(Kind, kind);
    QFETCH(qint64, total);

    DownloadAnswerHead answer;
    for (const QByteArray &line : head.split('|'))
        QVERIFY(!answer.takeLine(line + "\r\n"));
    QVERIFY(answer.takeLine("\r\n"));
    const DownloadVerdict verdict = judgeDownloadAnswer(answer, offset, maxFileSize);
    QCOMPARE(verdict.kind, kind);
    QCOMPARE(verdict.total, total);
}

void TestDownloadAnswer::headLines()
{
    DownloadAnswerHead answer;
    answer.takeLine("HTTP/1.1 302 Found\r\n");
    answer.takeLine("Location: /elsewhere\r\n");
    QVERIFY(answer.takeLine("\r\n"));
    QVERIFY(answer.isInterim());
    // The next answer of the same request starts clean.
    answer.takeLine("HTTP/1.1 200 OK\r\n");
    QCOMPARE(answer.status, 200);
    QVERIFY(!answer.headers.contains("location"));
    QVERIFY(!answer.isInterim());
    // A redirect without a target is the final answer (not followed).
    answer.takeLine("HTTP/1.1 301 Moved\r\n");
    QVERIFY(!answer.isInterim());
    answer.takeLine("HTTP/1.1 100 Continue\r\n");
    QVERIFY(answer.isInterim());
}

QTEST_GUILESS_MAIN(TestDownloadAnswer)
#include "tst_downloadanswer.moc"
