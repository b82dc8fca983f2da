#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Memory for the messenger's secrets (keys, pickles, plaintexts, the device
// file's JSON): buffers owned by exactly one object and overwritten with
// zeros before they are released, unlike the implicitly shared buffers of
// QByteArray and QString, whose copies nobody can wipe.

// Overwrites memory with zeros in a way the compiler cannot drop.
void secretWipe(void *memory, std::size_t size);

// Allocates through the standard allocator and wipes on release.
template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U> &)
    {
    }
    T *allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T *p, std::size_t n)
    {
        secretWipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U> &) const
    {
        return true;
    }
};

// Text whose heap memory is wiped when it is released.
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// A fixed-size byte buffer of one owner; moved, never copied.
class SecretBuffer {
public:
    SecretBuffer() = default;
    explicit SecretBuffer(qsizetype size);
    SecretBuffer(const void *data, qsizetype size);
    ~SecretBuffer();
    SecretBuffer(SecretBuffer &&other) noexcept;
    SecretBuffer &operator=(SecretBuffer &&other) noexcept;
    SecretBuffer(const SecretBuffer &) = delete;
    SecretBuffer &operator=(const SecretBuffer &) = delete;

    char *data() { return m_data.get(); }
    const char *constData() const { return m_data.get(); }
    const std::uint8_t *bytes() const
    {
        return reinterpret_cast<const std::uint8_t *>(m_data.get());
    }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // A view for reading; valid while the buffer lives unchanged.
    QByteArrayView view() const { return QByteArrayView(m_data.get(), m_size); }
    // A QByteArray over this memory without a copy, for calls that only read.
    QByteArray rawBytes() const { return QByteArray::fromRawData(m_data.get(), m_size); }

    // Overwrites with zeros and empties the buffer.
    void clear();

private:
    std::unique_ptr<char[]> m_data;
    qsizetype m_size = 0;
};

// Overwrites the bytes in place (every sharer of the buffer sees zeros) and
// empties the array. Arrays over static or foreign memory are only emptied.
void wipeBytes(QByteArray &bytes);
void wipeText(QString &text);
