#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>

// The SHA-256 of a download's file, computed on a thread of its own from the
// blocks as they are written, so the file is never read a second time. The
// digest runs beside the transfer and may lag behind it: blocks wait here,
// up to kQueueLimit bytes; beyond that add() waits, which holds up the
// file's writer and so the transfer, and the memory stays bounded.
//
// One thread feeds it (add, restart, finish) in the file's order; cancel()
// may come from any thread. result() is ready once the blocks added before
// finish() are hashed: the digest in lower-case hex, or empty when it is not
// known (cancelled, or the bytes could not be hashed). Cancelling the result
// (QFuture::cancel) stops the digest at its next block, also after finish().
class DownloadDigest {
public:
    static constexpr qint64 kQueueLimit = 4 * 1024 * 1024;

    DownloadDigest();
    // Without finish() before, the result is empty.
    ~DownloadDigest();
    DownloadDigest(const DownloadDigest &) = delete;
    DownloadDigest &operator=(const DownloadDigest &) = delete;

    // Waits while kQueueLimit bytes or more are queued, unless cancelled.
    void add(const QByteArray &block);
    // Reads the file's first size bytes into the digest: a resumed file's
    // part, so the digest covers the whole file. Fails the digest (an empty
    // result) when the file holds fewer, unless restart() follows.
    void addFilePart(const QString &path, qint64 size);
    // The file starts again from nothing.
    void restart();
    // No more bytes come; the result follows once the queue is hashed.
    void finish();
    // Drops what is queued; the result is empty. Safe on any thread; after
    // finish() it changes nothing.
    void cancel();

    QFuture<QString> result() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
