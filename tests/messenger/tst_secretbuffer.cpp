#include "TestEnvironment.h"

#include "messenger/SecretBuffer.h"

#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <new>

// The array allocations of this process go through here, so the test can
// see what a released block held at the moment it was given back.
namespace {
const void *g_watched = nullptr;
std::size_t g_watchedSize = 0;
QByteArray g_released;

void releaseArray(void *p) noexcept
{
    if (p && p == g_watched) {
        g_released = QByteArray(static_cast<const char *>(p), qsizetype(g_watchedSize));
        g_watched = nullptr;
    }
    std::free(p);
}
} // namespace

void *operator new[](std::size_t size)
{
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size ? size : 1);
}
void operator delete[](void *p) noexcept
{
    releaseArray(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    releaseArray(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    releaseArray(p);
}

namespace {

const QByteArray kSecret("correct horse battery staple, 32b");

SecretBuffer filled()
{
    return SecretBuffer(kSecret.constData(), kSecret.size());
}

void watch(const SecretBuffer &buffer)
{
    g_released.clear();
    g_watched = buffer.constData();
    g_watchedSize = std::size_t(buffer.size());
}

bool releasedAsZeros()
{
    return g_released.size() == kSecret.size() && g_released.count('\0') == kSecret.size();
}

} // namespace

// The wipe helpers of the messenger's secrets leave zeros behind, in the
// memory every sharer of a buffer sees and in a block before it is freed.
class TestSecretBuffer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wipeBytesZeroesEverySharer()
    {
        QByteArray secret = kSecret;
        secret.detach();
        const QByteArray sharer = secret; // the same memory, not a copy
        QCOMPARE(sharer.constData(), secret.constData());
        wipeBytes(secret);
        QVERIFY(secret.isEmpty());
        QCOMPARE(sharer, QByteArray(kSecret.size(), '\0'));
    }

    void wipeTextZeroesEverySharer()
    {
        QString secret = QString::fromLatin1(kSecret);
        const QString sharer = secret;
        wipeText(secret);
        QVERIFY(secret.isEmpty());
        QCOMPARE(sharer, QString(kSecret.size(), QChar(0)));
    }

    // Memory the array does not own (here read-only) is never written.
    void foreignMemoryIsOnlyEmptied()
    {
        static const char constant[] = "not ours to write";
        QByteArray raw = QByteArray::fromRawData(constant, sizeof constant - 1);
        wipeBytes(raw);
        QVERIFY(raw.isEmpty());
        QCOMPARE(QByteArray(constant), QByteArray("not ours to write"));
        QString text = QStringLiteral("a literal");
        wipeText(text);
        QVERIFY(text.isEmpty());
        QByteArray empty;
        wipeBytes(empty);
        QString none;
        wipeText(none);
    }

    void bufferReleasesZeros_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("clear") << "clear";
        QTest::newRow("destructor") << "destructor";
        QTest::newRow("move assignment over it") << "assign";
    }
    void bufferReleasesZeros()
    {
        QFETCH(QString, how);
        auto buffer = std::make_unique<SecretBuffer>(filled());
        QCOMPARE(buffer->view(), QByteArrayView(kSecret));
        watch(*buffer);
        if (how == "clear") {
            buffer->clear();
            QVERIFY(buffer->isEmpty());
            QCOMPARE(buffer->size(), 0);
        } else if (how == "destructor") {
            buffer.reset();
        } else {
            *buffer = SecretBuffer(4);
            QCOMPARE(buffer->size(), 4);
        }
        if (g_watched)
            QSKIP("A memory checker took over the array allocations; the release is not seen");
        QVERIFY2(releasedAsZeros(), g_released.toHex().constData());
    }
};

QUARNS_TEST_MAIN(TestSecretBuffer)
#include "tst_secretbuffer.moc"
