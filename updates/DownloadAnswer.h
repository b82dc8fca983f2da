#pragma once

#include <QByteArray>
#include <QHash>

// The status and headers of one answer to a download request, as the
// transfer receives them line by line. A request that follows redirects
// gets several answers; each status line starts a new one.
struct DownloadAnswerHead {
    int status = 0;
    // Names in lower case.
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
        AlreadyComplete,  // 416 to a resume: the partial file holds everything
        TooLarge,         // the announced length passes the size limit
        StartOver,        // a resume answered with the whole file: truncate, then write
        WrongSlice,       // a 206 for another offset: a new request for the whole file
    };
    Kind kind = Kind::Write;
    // The whole file's size the answer announces; -1 when it says none.
    qint64 total = -1;
};

// offset: bytes of the partial file the request asked to continue from
// (0 for a fresh request); maxFileSize: negative for no limit.
DownloadVerdict judgeDownloadAnswer(const DownloadAnswerHead &answer, qint64 offset,
                                    qint64 maxFileSize);

// Start offset of "bytes <first>-<last>/<total>"; -1 when the header says
// anything else.
qint64 contentRangeStart(const QByteArray &header);
