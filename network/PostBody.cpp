/*
 * Serves a byte array to the network layer and refuses to go back once its end was reached, unless
 * the attached reply already has an HTTP status. Reading sets the flag; seek and reset consult it.
 */
#include "network/PostBody.h"

#include <QNetworkReply>

#include <algorithm>
#include <cstring>
#include <utility>

PostBody::PostBody(QByteArray data, QObject *parent)
    : QIODevice(parent)
    , m_data(std::move(data))
{
    // Unbuffered: pos() is where the network layer has read to.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool PostBody::mayRewind() const
{
    return !m_readToEnd ||
           (m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
}

bool PostBody::seek(qint64 pos)
{
    if (pos < this->pos() && !mayRewind())
        return false;
    return QIODevice::seek(pos);
}

bool PostBody::reset()
{
    return mayRewind() && QIODevice::reset();
}

qint64 PostBody::readData(char *data, qint64 maxSize)
{
    const qint64 at = pos();
    const qint64 n = std::min(maxSize, qint64(m_data.size()) - at);
    if (n <= 0) {
        m_readToEnd = true;
        return at >= m_data.size() ? -1 : 0;
    }
    std::memcpy(data, m_data.constData() + at, size_t(n));
    // Set together with the last byte: with 10 bytes, a read of 4 at position 6 already blocks the
    // rewind.
    if (at + n >= m_data.size())
        m_readToEnd = true;
    return n;
}

qint64 PostBody::writeData(const char *, qint64)
{
    return -1;
}
