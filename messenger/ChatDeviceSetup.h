#pragma once

#include "core/Job.h"
#include "messenger/RetryDelay.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>

class KeyPublisher;
class MessengerCrypto;
class MessengerHistory;
class OrderedWriter;

// This computer's chat device: its keys (loaded, or made anew when they are
// gone for good), the registration that binds it to the session and opens
// the history, the key upload, the device lists of this user and of peers,
// the device file's writes in order, and the removal of a device here or
// from another computer.
//
// As a Job, a set-up run begins when ensure() starts one, succeeds once the
// device is ready and fails with the set-up error (failureText() holds the
// same code as setupError()); a run cut short because the device went, or
// by cancel() or stop(), ends cancelled. A device that must be set up again
// (no longer bound, removed here) begins a new run.
//
// A set-up the server refused or did not answer is not tried again before a
// growing wait (seconds, at most a minute): what asks for it meanwhile is
// remembered and tried once when the wait ends, so a burst of policy
// replies costs one registration. A chat opened or a removed device known
// (ensureSoon()) shortens the wait to a few seconds.
class ChatDeviceSetup : public Job {
    Q_OBJECT
public:
    static constexpr qint64 kDevicesFreshMs = 300000;
    static constexpr int kFirstSetupRetryMs = 2000;
    static constexpr int kLongestSetupRetryMs = 60000;
    static constexpr int kSoonSetupRetryMs = 2000;

    using Reply = std::function<void(bool ok, int status, const QJsonObject &reply)>;
    using Done = std::function<void(bool ok)>;

    // What the set-up needs of the service around it.
    struct Wiring {
        // True while the service runs and the policy lets this user chat.
        std::function<bool()> allowed;
        std::function<qint64()> sessionId;
        std::function<void(const QString &path, Reply)> get;
        std::function<void(const QString &path, const QJsonObject &body, Reply)> post;
        std::function<void(const QString &path, Done)> del;
        // True while received messages are being stored, and while one
        // waits in memory for its chat file: the sessions that opened them
        // have moved on, so the device file must not carry that state yet.
        std::function<bool()> receiverHolds;
        // Asks the receiver to write the chats of waiting messages again.
        std::function<void()> storeHeld;
        std::function<qint64()> monotonicNow;
        // False while the keys on disk must not be used (a sign-out left
        // them and they could not be deleted yet); none: always usable.
        std::function<bool()> keysUsable;
    };

    ChatDeviceSetup(MessengerHistory *history, Wiring wiring, QObject *parent = nullptr);
    ~ChatDeviceSetup() override;

    // The folder of this user's keys and history.
    static QString storageDirOf(int userId);

    // Waits after a failed set-up (growing from the first to the longest,
    // and the short one of ensureSoon()) and after a failed key upload.
    void setSetupRetryDelays(int firstMs, int longestMs, int soonMs);
    void setKeyRetryDelays(int firstMs, int longestMs);

    // A run of this user begins.
    void start(int ownUserId);

    // Null while there is no chat device.
    MessengerCrypto *crypto() const { return m_crypto.get(); }
    // Counts device objects, so an answer for a device that was replaced
    // meanwhile is recognised.
    int generation() const { return m_generation; }
    // Set up and bound to the session: messages may go and come.
    bool ready() const { return m_ready; }
    bool settingUp() const { return m_settingUp; }
    QString setupError() const { return m_setupError; }
    // The server refused this device: the user has too many. Removing one
    // (here or elsewhere) lets it in.
    bool refusedForTooMany() const;
    // Ready, but the server holds none of this device's keys: no friend can
    // start a session with it until an upload that is being retried succeeds.
    bool keysMissing() const;
    // A failed set-up waits before it is tried again.
    bool waitingToRetry() const { return m_setupTimer.isActive(); }
    // This user's devices as the settings list them.
    QVariantList ownDevices() const { return m_ownDevices; }

    // Sets the device up unless it is ready, on its way or not allowed;
    // after a failed set-up, once the wait has ended.
    void ensure();
    // As ensure(), for what may have changed the server's answer (a chat
    // opened, a device removed): at most a short wait after a failure.
    void ensureSoon();
    // Ends a set-up under way; its answer is dropped and the device stays
    // as it is. The next ensure() tries again.
    void cancel() override;
    // The server no longer knows this device under the session.
    void notBound();
    // Tops up the keys the server hands out when `stock` reports them low;
    // an upload that fails is tried again by itself (KeyPublisher).
    void uploadKeys(const QJsonObject &stock, Done callback);
    void fetchDevices(int userId, Done callback);
    bool devicesFresh(int userId) const;
    // The user's device list changed on the server; the next use fetches it.
    void markStale(int userId) { m_staleUsers.insert(userId); }
    // Listed devices of the user that a message waited for in vain: they
    // have published no keys. Until the user's list changes, the next
    // messages do not wait for them again.
    void markKeyless(int userId, const QStringList &deviceIds);
    bool waitedForKeys(int userId, const QString &deviceId) const;
    // This user's list for the settings: while the device is ready, and
    // while the server refuses it for too many devices (so one can be
    // removed from here).
    void loadOwnDevices();
    void removeDevice(const QString &deviceId);

    // Seals the device state now and writes it on the device file's writer
    // thread, after every device write queued before; `done` learns on this
    // thread whether it is on disk.
    // While the receiver holds messages that are not on disk, the save
    // waits until they are (and `done` with it; a stop drops it).
    void save(Done done = {});
    // Writes at once; for the receiver, whose own write carries what waited.
    void write(Done done);
    // The receiver may have let go of its messages: the saves that waited
    // go now, unless it still holds some.
    void writeWaitingSaves();

    // The user may not chat here: the keys and the history on this computer
    // go, also what an earlier run left on disk.
    void forget();
    // The run ends: the device file's writes finish, the last state is
    // written when `keepState`, and the device is let go. Answers still in
    // flight are dropped.
    void stop(bool keepState);

Q_SIGNALS:
    // ready(), settingUp() or setupError() changed.
    void stateChanged();
    void ownDevicesChanged();
    // The device is set up; what waited for it may go.
    void becameReady();
    void historyOpened();
    // The server registered this device anew (it had forgotten it): the
    // inbox numbers its items from the start again.
    void registeredAnew();
    // The server wants the age confirmed before the device is set up.
    void ageRequired();
    // A device list was fetched and checked. `gained` and `changed` hold
    // only when the list was known before.
    void devicesListed(int userId, bool hasDevices, bool gained, bool changed);
    // This device was removed from another computer: the chat stops here,
    // and its history stays until the next start.
    void removedElsewhere();
    // This computer's device had been removed on another computer (found at
    // its registration, not while it ran here): a new device replaced it and
    // the chat files with these peers were deleted with the old one. Comes
    // once the new device's history is open.
    void removedHistoryDeleted(const QList<int> &peers);
    // The device and its files are gone; what the receiver holds is about it.
    void wiped();
    // The server answered a removal asked for with removeDevice().
    void removalAnswered(bool ok);

private:
    QString storageDir() const { return storageDirOf(m_ownUserId); }
    bool load(bool fresh);
    void attempt();
    void registerDevice(int retry);
    // The registration failed for good in this attempt.
    void setupFailed(const QString &code);
    void writeDevice(Done done);
    void wipe();
    void newDevice();
    void dropDevice();
    void endRemovedElsewhere();

    MessengerHistory *m_history;
    Wiring m_wiring;
    std::unique_ptr<MessengerCrypto> m_crypto;
    OrderedWriter *m_writer = nullptr;
    // Device saves asked for while the receiver held messages.
    QList<Done> m_waitingSaves;
    int m_ownUserId = 0;
    int m_generation = 0;
    int m_round = 0;    // counts stops
    int m_setupRun = 0; // counts cancelled set-ups
    bool m_ready = false;
    bool m_settingUp = false;
    QString m_setupError;
    KeyPublisher *m_keys = nullptr;
    RetryDelay m_setupDelay{kFirstSetupRetryMs, kLongestSetupRetryMs};
    int m_soonRetryMs = kSoonSetupRetryMs;
    // Runs while a failed set-up waits; an ensure() meanwhile is kept for
    // its end.
    QTimer m_setupTimer;
    bool m_setupWanted = false;
    bool m_listWhenReady = false;
    // The device was set up in this run; a revocation now means another
    // computer removed it.
    bool m_readyThisRun = false;
    bool m_removedElsewhere = false;
    bool m_removingThisDevice = false;
    QVariantList m_ownDevices;
    // The chats of a device found removed, until the new history is open.
    QList<int> m_chatsOfRemovedDevice;
    QHash<int, qint64> m_fetchedAt; // monotonic ms
    QSet<int> m_staleUsers;
    QHash<int, QSet<QString>> m_keyless;
};
