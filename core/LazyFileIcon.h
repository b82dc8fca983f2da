#pragma once

#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

// An icon made of one image file per size that reads a file only when a
// pixmap of its size is asked for. QIcon::addFile decodes every file at once;
// the program's window icon has ten sizes, and on most platforms none of them
// is needed before the first frame (or at all).
//
// Only the normal mode is drawn from the files: the window icon needs no
// other.
class LazyFileIconEngine : public QIconEngine {
public:
    struct File {
        QSize size;
        QString path;
    };

    explicit LazyFileIconEngine(QList<File> files);

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;

    // The files read so far, for tests.
    int filesRead() const { return m_cache.size(); }

private:
    // The smallest file at least as large as `size`, else the largest.
    const File *best(const QSize &size) const;

    QList<File> m_files;
    QHash<QString, QPixmap> m_cache;
};

// The icon of `files`, each read on first use.
QIcon lazyFileIcon(const QList<LazyFileIconEngine::File> &files);
