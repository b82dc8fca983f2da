/*
 * Overwrites secrets with zeros before their memory is released. The destructor and move
 * assignment both go through clear(), while the two helpers at the end do the same for Qt's shared
 * buffers.
 */
#include "messenger/SecretBuffer.h"

#include <sodium.h>

#include <cstring>
#include <utility>

void secretWipe(void *memory, std::size_t size)
{
    if (memory && size > 0)
        sodium_memzero(memory, size);
}

SecretBuffer::SecretBuffer(qsizetype size)
    : m_data(size > 0 ? std::make_unique<char[]>(std::size_t(size)) : nullptr)
    , m_size(size > 0 ? size : 0)
{
}

SecretBuffer::SecretBuffer(const void *data, qsizetype size)
    : SecretBuffer(size)
{
    if (m_size > 0)
        std::memcpy(m_data.get(), data, std::size_t(m_size));
}

SecretBuffer::~SecretBuffer()
{
    clear();
}

// The size is zeroed along with the pointer, so the moved-from buffer reads as empty.
SecretBuffer::SecretBuffer(SecretBuffer &&other) noexcept
    : m_data(std::move(other.m_data))
    , m_size(std::exchange(other.m_size, 0))
{
}

SecretBuffer &SecretBuffer::operator=(SecretBuffer &&other) noexcept
{
    if (this != &other) {
        clear();
        m_data = std::move(other.m_data);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void SecretBuffer::clear()
{
    // Must come before reset() and the zeroed size, which would leave nothing to wipe.
    secretWipe(m_data.get(), std::size_t(m_size));
    m_data.reset();
    m_size = 0;
}

void wipeBytes(QByteArray &bytes)
{
    // Only heap memory that the array (and its sharers) own may be written.
    if (bytes.data_ptr().d_ptr() && !bytes.isEmpty())
        secretWipe(const_cast<char *>(bytes.constData()), std::size_t(bytes.size()));
    bytes.clear();
}

void wipeText(QString &text)
{
    // constData() does not detach; data() would copy a shared text first and wipe only that copy.
    // The size is in bytes: 10 characters make 20.
    if (text.data_ptr().d_ptr() && !text.isEmpty())
        secretWipe(const_cast<QChar *>(text.constData()), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}
