#include "messenger/KeyPublisher.h"

#include "core/Log.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerPolicy.h"

#include <utility>

namespace {

int keyCount(const QJsonObject &stock)
{
    return stock.value(QLatin1String("one_time_key_count")).toInt(0);
}

bool fallbackUsed(const QJsonObject &stock)
{
    return stock.value(QLatin1String("fallback_used")).toBool(false);
}

bool fallbackPresent(const QJsonObject &stock)
{
    return stock.value(QLatin1String("fallback_present")).toBool(false);
}

// The server can hand a friend a key of this device: a one-time key, or the
// fallback key, which stays usable after it was handed out.
bool claimable(const QJsonObject &stock)
{
    return keyCount(stock) > 0 || fallbackPresent(stock);
}

} // namespace

KeyPublisher::KeyPublisher(Wiring wiring, QObject *parent)
    : QObject(parent)
    , m_wiring(std::move(wiring))
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (std::exchange(m_wanted, false) && !m_uploading && m_wiring.crypto())
            upload({});
    });
}

void KeyPublisher::setRetryDelays(int firstMs, int longestMs)
{
    m_delay.setRange(firstMs, longestMs);
}

void KeyPublisher::publish(const QJsonObject &stock, Done done)
{
    const auto answer = [done](bool ok) {
        if (done)
            done(ok);
    };
    if (!m_wiring.crypto()) {
        answer(false);
        return;
    }
    m_stock = stock;
    if (keyCount(stock) >= kLowKeyCount && fallbackPresent(stock) && !fallbackUsed(stock)) {
        // The server holds enough: nothing needs another attempt.
        if (!m_uploading) {
            m_retryTimer.stop();
            m_wanted = false;
            m_delay.reset();
            setUnreachable(false);
        }
        answer(true);
        return;
    }
    // One upload at a time; a report that comes meanwhile counted the keys
    // before it.
    if (m_uploading) {
        answer(false);
        return;
    }
    // After a failed upload, and after one the server took but still
    // reports wanting: the next goes when the wait ends, so neither a burst
    // of reports nor a server that never counts the keys sets the pace of
    // new keys and device writes.
    if (m_retryTimer.isActive()) {
        m_wanted = true;
        answer(false);
        return;
    }
    upload(answer);
}

void KeyPublisher::upload(Done done)
{
    const auto answer = [done](bool ok) {
        if (done)
            done(ok);
    };
    MessengerCrypto *crypto = m_wiring.crypto();
    const QJsonObject body =
        crypto->keysPayload(keyCount(m_stock), fallbackUsed(m_stock) || !fallbackPresent(m_stock));
    m_uploading = true;
    const int device = m_wiring.device();
    const int run = m_run;
    // False once the device was replaced or the publisher reset: the answer
    // is about keys nobody publishes any more.
    const auto current = [this, device, run] {
        if (run != m_run)
            return false;
        if (m_wiring.crypto() && device == m_wiring.device())
            return true;
        m_uploading = false;
        return false;
    };
    // The new keys are on disk before the server hands them out.
    m_wiring.save([this, body, current, answer](bool saved) {
        if (!current()) {
            answer(false);
            return;
        }
        if (!saved) {
            uploaded(false, QStringLiteral("local_storage"));
            answer(false);
            return;
        }
        m_wiring.post(QStringLiteral("/api/messenger/keys"), body,
                      [this, current, answer](bool ok, int status, const QJsonObject &r) {
                          if (!current()) {
                              answer(false);
                              return;
                          }
                          if (ok) {
                              m_wiring.crypto()->markKeysPublished();
                              m_wiring.save({});
                          }
                          uploaded(ok, ok ? QString() : messengerErrorCode(r, status));
                          answer(ok);
                      });
    });
}

void KeyPublisher::uploaded(bool ok, const QString &code)
{
    m_uploading = false;
    if (ok) {
        if (m_unreachable)
            logInfo(QStringLiteral("Messenger: chat keys published - friends can reach this "
                                   "computer again"));
        setUnreachable(false);
        // Taken: a report that still finds the stock low waits as after a
        // refusal, and only a report of enough keys ends the growing waits.
        m_wanted = false;
        m_retryTimer.start(m_delay.next());
        return;
    }
    m_wanted = true;
    const int wait = m_delay.next();
    logWarning(QStringLiteral("Messenger: chat keys not published (%1) - trying again in %2 ms")
                   .arg(code)
                   .arg(wait));
    setUnreachable(!claimable(m_stock));
    m_retryTimer.start(wait);
}

void KeyPublisher::reset()
{
    ++m_run;
    m_uploading = false;
    m_wanted = false;
    m_retryTimer.stop();
    m_delay.reset();
    m_stock = {};
    setUnreachable(false);
}

void KeyPublisher::setUnreachable(bool unreachable)
{
    if (m_unreachable == unreachable)
        return;
    m_unreachable = unreachable;
    Q_EMIT unreachableChanged();
}
