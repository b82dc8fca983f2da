#pragma once

#include "messenger/CryptoBridge.h"
#include "messenger/DeviceAccount.h"
#include "messenger/HandledItems.h"
#include "messenger/PeerDevices.h"
#include "messenger/RepairTimes.h"
#include "messenger/SecretBuffer.h"
#include "messenger/SessionStore.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

// Everything the messenger keeps secret or must remember about the chat on
// this computer for one signed-in user: the Olm account, this chat device's
// id, the pickle key, the Olm sessions with other devices, the known devices
// whose signatures were checked, the inbox items already handled and the
// times of the last session repairs. All of it lives in one protected file,
// device.bin in the user's messenger folder. Also the message envelopes and
// their franking, and the publication of keys and checking of device lists.
// Each table keeps its own rules (DeviceAccount, SessionStore, PeerDevices,
// HandledItems, RepairTimes); this class ties them to the file and the wire.
//
// A plain class, used by the messenger service on the GUI thread only. It
// saves only when told to (and once when it creates a new device).
class MessengerCrypto {
public:
    using Device = PeerDevices::Device;

    struct EncryptedCopy {
        int userId = 0;
        QString deviceId;
        int type = -1;
        QString body;
    };

    // The caller wipes plaintext (wipeBytes) once it has read it.
    struct DecryptResult {
        bool ok = false;
        QString error;
        QByteArray plaintext;
        bool newSession = false;
    };

    struct OpenedEnvelope {
        bool ok = false;
        QString error;
        QJsonObject payload;
    };

    struct DeviceListCheck {
        QList<Device> devices;
        QStringList added;
        QStringList removed;
        bool wasKnown = false;
        int invalid = 0;
    };

    // How a failed load failed. Definite: the file is foreign, damaged, of an
    // unknown format or its account does not open; it never will, and a new
    // device may replace it. Transient: the file or the protection secret
    // cannot be read now; the file may open later and must be kept.
    enum class LoadFailure { None, Definite, Transient };

    MessengerCrypto(const QString &dir, int userId);
    ~MessengerCrypto();
    MessengerCrypto(const MessengerCrypto &) = delete;
    MessengerCrypto &operator=(const MessengerCrypto &) = delete;

    // Device state and the device file.
    bool load(QString *error = nullptr, LoadFailure *failure = nullptr);
    // Seals the state and writes the device file, on this thread.
    bool save(QString *error = nullptr);
    // The device file's content: the state, protected for this user. The
    // caller wipes it (wipeBytes) once written.
    QByteArray sealedState(QString *error = nullptr) const;
    // Writes what sealedState() gave into the device file in `folder`; may
    // run on any thread.
    static bool writeDeviceFile(const QString &folder, const QByteArray &blob,
                                QString *error = nullptr);
    void forgetAccount();
    void rememberProcessed(qint64 itemId);
    bool isProcessed(qint64 itemId) const;
    // The server's registration of this device, marked by the history key
    // it handed out: item ids count within one registration only. A server
    // that forgot the device registers it anew and numbers its items from
    // the start again, so the handled ids of an earlier registration go.
    // True when they went; a file without a mark (an earlier version) takes
    // the mark and keeps its ids.
    bool bindRegistration(const QString &mark);
    const QString &registration() const { return m_registration; }
    // The mark of the registration that handed out this history key.
    static QString registrationMark(const QByteArray &historyKey);
    bool allowRepair(const QString &deviceId, qint64 nowMs);

    // Registration, key upload and device lists.
    QJsonObject registrationPayload(qint64 sessionId) const;
    QJsonObject keysPayload(int serverCount, bool newFallbackWanted);
    void markKeysPublished();
    DeviceListCheck verifyDevices(int userId, const QJsonArray &list);
    std::optional<Device> findDevice(int userId, const QString &deviceId) const;
    QList<Device> devicesOf(int userId) const;
    bool knowsUser(int userId) const;
    static bool isValidKey(const QString &text);
    static QString deviceSignatureMessage(int userId, const QString &deviceId, const QString &curve,
                                          const QString &ed);
    static QString keySignatureMessage(int userId, const QString &deviceId, const QString &kind,
                                       const QString &keyId, const QString &key);

    // Sessions, envelopes and franking.
    bool hasSession(const Device &device) const;
    bool startSession(const Device &device, const QJsonObject &claimedKey,
                      QString *error = nullptr);
    std::optional<EncryptedCopy> encryptFor(const Device &device, const QByteArray &plaintext,
                                            QString *error = nullptr);
    DecryptResult decrypt(const Device &device, int type, const QString &body);
    // The caller wipes the bytes (wipeBytes) once they are encrypted.
    QByteArray sealEnvelope(const Device &recipient, const QJsonObject &payload) const;
    OpenedEnvelope openEnvelope(const QByteArray &plaintext, const Device &sender,
                                const QString &messageId) const;
    static QByteArray frankingMessage(const QString &messageId, int senderUserId, int peerUserId,
                                      qint64 timeMs, const QString &text);
    static QString hmacBase64(const QByteArray &key, const QByteArray &message);
    static QString newMessageId();

    // Helpers other parts of the messenger call directly.
    static QString toBase64(const QByteArray &bytes);
    static QByteArray fromBase64(const QString &text);
    static QByteArray sealHistory(const QByteArray &key, const QByteArray &plaintext);
    static bool openHistory(const QByteArray &key, const QByteArray &blob, QByteArray *plaintext);
    static QByteArray randomBytes(int count);
    static QString bridgeVersion();
    // AppConfigLocation + "/messenger": the folder that holds one messenger
    // folder per user (named after the user id).
    static QString storageRoot();
    // Removes a user's messenger folder with everything in it, but only
    // when it is that user's own folder directly in storageRoot() and not a
    // link; anything else is left alone and logged. True when it is gone;
    // otherwise error (optional) holds the first reason (errno) something
    // in it stayed.
    static bool removeUserFolder(const QString &dir, int userId, int *error = nullptr);
    // The id of the device whose file lies in dir; empty when there is
    // none or it does not open. Makes no device.
    static QString storedDeviceId(const QString &dir, int userId);
    // Creates the folder and its missing parents for the user only.
    static bool makePrivateFolder(const QString &folder);

    // The state the service reads. Only this class changes it.
    const QString dir;
    const int userId = 0;
    const QString &deviceId() const { return m_deviceId; }

    // The rest of the state, for reading.
    const BridgeAccount *account() const { return m_account.get(); }
    const SecretBuffer &pickleKey() const { return m_account.pickleKey(); }
    bool fallbackPublished() const { return m_account.fallbackPublished(); }
    const SessionStore &sessions() const { return m_sessions; }
    const HandledItems &handledItems() const { return m_handled; }
    const RepairTimes &repairTimes() const { return m_repairs; }

private:
    // Plants session times that a test cannot wait for.
    friend class TestMessengerCrypto;

    QString devicePath() const;
    void reset();
    bool loadFile(QString *error, LoadFailure *failure);

    QString m_deviceId;
    QString m_registration;
    DeviceAccount m_account;
    SessionStore m_sessions;
    PeerDevices m_devices;
    HandledItems m_handled;
    RepairTimes m_repairs;
};
