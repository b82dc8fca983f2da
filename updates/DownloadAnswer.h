#pragma once

#include <QByteArray>
#include <QHash>

// The status and headers of one answer to a download request, as the
// transfer receives them line by line. A request that follows redirects
// gets several answers; each status line starts a new one.
struct DownloadAnswerHead {
    int status = 0;
    // Names in lower case; a header that comes more than once holds its
    // values joined by ", ", as HTTP reads such a list.
    QHash<QByteArray, QByteArray> headers;

    // Takes one header line; true at the empty line that ends the headers.
    bool takeLine(const QByteArray &rawLine);
    // An interim answer, or a redirect that is followed: it says nothing
    // about the file.
    bool isInterim() const;
};

// What an answer means for the file, from its status and headers alone.
struct DownloadVerdict {
    enum class Kind {
        Write,            // the body continues (or begins) the file
        DiscardErrorPage, // an error page: never written
        AlreadyComplete,  // 416 to a resume of a partial file as long as the whole file
                          // an earlier answer announced
        TooLarge,         // the announced length passes the size limit
        StartOver,        // a resume answered with the whole file: truncate, then write
        WrongSlice,       // a 206 for another offset (before or after the one asked
                          // for): a new request for the whole file
        RangeRefused,     // 416 to a resume of a part that is not the whole file (or
                          // no earlier answer announced how long that is): the part
                          // is useless
        UnaskedPart,      // a 206 to a request for the whole file: it would land shifted
        UnreadableLength, // a length that is not one plain number: the end is unknown
        NoFile,           // a success or redirect without a file (204, 304, a 3xx that
                          // leads nowhere, the whole file said to be empty to a
                          // resume): nothing of it is written
        OtherFile,        // a 206 at the offset for a file of another size than an earlier
                          // answer announced: the part belongs to another file, so a new
                          // request asks for the whole file
    };
    Kind kind = Kind::Write;
    // The whole file's size the answer announces; -1 when it says none. A
    // 206 names it in its Content-Range, else its length does.
    qint64 total = -1;
    // The file ends no earlier than this: the whole file again, without a
    // length, to a resume of a file an earlier answer announced. -1: no
    // such bound.
    qint64 atLeast = -1;
};

// offset: bytes of the partial file the request asked to continue from
// (0 for a fresh request); maxFileSize: negative for no limit; knownTotal:
// the whole file's size an earlier answer announced (what a resume's part is
// measured against), -1 when none did.
DownloadVerdict judgeDownloadAnswer(const DownloadAnswerHead &answer, qint64 offset,
                                    qint64 maxFileSize, qint64 knownTotal);

// Start offset of "bytes <first>-<last>/<total>"; -1 when the header says
// anything else.
qint64 contentRangeStart(const QByteArray &header);
// The whole file's size in "bytes <first>-<last>/<total>" or "bytes
// */<total>" (the form of a 416); -1 when it is "*" or unreadable.
qint64 contentRangeTotal(const QByteArray &header);
// A Content-Length value: one decimal number that fits 63 bits, or a list of
// the same number. False for anything else.
bool readContentLength(const QByteArray &header, qint64 *length);
