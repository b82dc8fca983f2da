/*
 * Serves an icon from a set of image files, decoding a file when a pixmap first needs it. A
 * request picks a file by its declared size, loads it into a cache under its path and scales the
 * result to fit; painting takes the same route. Questions about sizes are answered from the
 * declared sizes alone.
 */
#include "core/LazyFileIcon.h"

#include <QPainter>

#include <algorithm>

LazyFileIconEngine::LazyFileIconEngine(QList<File> files)
    : m_files(std::move(files))
{
    // Ascending area lets best() stop at the first file that covers the request: with squares of
    // 16, 32 and 48, a request for 24 finds 32, and 64 falls back to 48.
    std::sort(m_files.begin(), m_files.end(), [](const File &a, const File &b) {
        return a.size.width() * a.size.height() < b.size.width() * b.size.height();
    });
}

const LazyFileIconEngine::File *LazyFileIconEngine::best(const QSize &size) const
{
    if (m_files.isEmpty())
        return nullptr;
    for (const File &file : m_files) {
        if (file.size.width() >= size.width() && file.size.height() >= size.height())
            return &file;
    }
    return &m_files.last();
}

QSize LazyFileIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    const File *file = best(size);
    if (!file)
        return {};
    // Never larger than asked for, as QIcon promises.
    return file->size.scaled(size.boundedTo(file->size), Qt::KeepAspectRatio);
}

QPixmap LazyFileIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    const File *file = best(size);
    if (!file)
        return {};
    auto cached = m_cache.find(file->path);
    // A file that cannot be read is cached as a null pixmap, so it is not tried again.
    if (cached == m_cache.end())
        cached = m_cache.insert(file->path, QPixmap(file->path));
    const QSize wanted = actualSize(size, mode, state);
    if (cached->isNull() || cached->size() == wanted)
        return *cached;
    return cached->scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void LazyFileIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
                               QIcon::State state)
{
    // The request is in device pixels: a 16 by 16 rect at ratio 2 asks for 32 by 32, which is
    // divided back to 16 before centring.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap image = pixmap(rect.size() * ratio, mode, state);
    if (image.isNull())
        return;
    QSize shown = image.size() / ratio;
    QRect target(QPoint(), shown);
    target.moveCenter(rect.center());
    painter->drawPixmap(target, image);
}

QList<QSize> LazyFileIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (const File &file : std::as_const(m_files))
        sizes.append(file.size);
    return sizes;
}

QIconEngine *LazyFileIconEngine::clone() const
{
    auto *copy = new LazyFileIconEngine(m_files);
    // Pixmaps share their data, so the clone keeps what was read without decoding it again.
    copy->m_cache = m_cache;
    return copy;
}

QString LazyFileIconEngine::key() const
{
    return QStringLiteral("LazyFileIconEngine");
}

QIcon lazyFileIcon(const QList<LazyFileIconEngine::File> &files)
{
    return QIcon(new LazyFileIconEngine(files));
}
