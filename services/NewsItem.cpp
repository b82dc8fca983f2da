/*
 * Each setter hands its member and the new value to assignProperty and emits changed() only when
 * that returns true, so the emission follows the assignment step.
 */
#include "services/NewsItem.h"

#include "services/AssignProperty.h"

NewsItem::NewsItem(QObject *parent)
    : QObject(parent)
{
}

NewsItem::~NewsItem() = default;

void NewsItem::setId(int value)
{
    // The result of assignProperty alone decides on the signal; emitting without that check would
    // make bindings re-evaluate for nothing.
    if (assignProperty(m_id, value))
        Q_EMIT changed();
}

void NewsItem::setTitle(const QString &value)
{
    if (assignProperty(m_title, value))
        Q_EMIT changed();
}

void NewsItem::setContent(const QString &value)
{
    if (assignProperty(m_content, value))
        Q_EMIT changed();
}

void NewsItem::setImageUrl(const QString &value)
{
    if (assignProperty(m_imageUrl, value))
        Q_EMIT changed();
}

void NewsItem::setAuthor(const QString &value)
{
    if (assignProperty(m_author, value))
        Q_EMIT changed();
}

void NewsItem::setPublishedAt(const QDateTime &value)
{
    if (assignProperty(m_publishedAt, value))
        Q_EMIT changed();
}

void NewsItem::setGameId(int value)
{
    if (assignProperty(m_gameId, value))
        Q_EMIT changed();
}
