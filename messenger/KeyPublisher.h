#pragma once

#include "messenger/RetryDelay.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class MessengerCrypto;

// Publishes this chat device's one-time and fallback keys when the server's
// stock of them runs low, and keeps at it: an upload that fails is tried
// again by itself after growing waits (seconds, at most a minute) until one
// succeeds. An upload the server took is followed by the same waits while
// its reports still find the stock low: a server that takes every upload
// and never counts the keys gets a few a minute, not one per report. A
// friend's launcher starts a session with this device from one of these
// keys, so while the server holds none, nothing a friend writes can reach
// any of this user's computers; unreachable() says so.
class KeyPublisher : public QObject {
    Q_OBJECT
public:
    static constexpr int kLowKeyCount = 25;
    static constexpr int kFirstRetryMs = 2000;
    static constexpr int kLongestRetryMs = 60000;

    using Reply = std::function<void(bool ok, int status, const QJsonObject &reply)>;
    using Done = std::function<void(bool ok)>;

    // What the publisher needs of the chat device around it.
    struct Wiring {
        // Null while there is no chat device.
        std::function<MessengerCrypto *()> crypto;
        // Counts device objects: an answer for a replaced one is dropped.
        std::function<int()> device;
        // Writes the device file; `done` learns whether it is on disk.
        std::function<void(Done done)> save;
        std::function<void(const QString &path, const QJsonObject &body, Reply)> post;
    };

    explicit KeyPublisher(Wiring wiring, QObject *parent = nullptr);

    void setRetryDelays(int firstMs, int longestMs);

    // `stock` is the server's count of this device's keys, as the
    // registration and the inbox report it ("one_time_key_count",
    // "fallback_used", "fallback_present"). Tops the keys up when it is
    // low; `done` learns whether the server holds enough now. While an
    // upload waits for its time, a report only updates the stock that
    // upload uses (and asks for it); a report of enough keys ends the wait.
    void publish(const QJsonObject &stock, Done done);
    // The server holds no key of this device to hand out, and the upload
    // that would give it some failed (it is being tried again).
    bool unreachable() const { return m_unreachable; }
    // An upload, or the next one asked for, waits for its time.
    bool retrying() const { return m_retryTimer.isActive(); }
    // The device went, is set up anew, or the run ended: nothing is tried
    // again, and an upload under way is forgotten.
    void reset();

Q_SIGNALS:
    void unreachableChanged();

private:
    void upload(Done done);
    void uploaded(bool ok, const QString &code);
    void setUnreachable(bool unreachable);

    Wiring m_wiring;
    QJsonObject m_stock;
    RetryDelay m_delay{kFirstRetryMs, kLongestRetryMs};
    // Runs after every upload until a report of enough keys; at its end an
    // upload goes when one is wanted (the last failed, or a report asked).
    QTimer m_retryTimer;
    bool m_wanted = false;
    bool m_uploading = false;
    bool m_unreachable = false;
    // Counts resets; the answer of an upload from before one is dropped.
    int m_run = 0;
};
