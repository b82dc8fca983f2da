#include "ChatDevices.h"
#include "TestEnvironment.h"

#include "core/StoredCredentials.h"
#include "messenger/CryptoBridge.h"
#include "messenger/MessengerConstants.h"
#include "platform/DataProtection.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ChatDevices;

namespace {

void writeDeviceFile(const QString &folder, const QJsonObject &state)
{
    QDir().mkpath(folder);
    QFile file(folder + "/device.bin");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(protectForPurpose(QJsonDocument(state).toJson(QJsonDocument::Compact),
                                 messengerDevicePurpose));
}

QJsonObject readDeviceFile(const QString &folder)
{
    QFile file(folder + "/device.bin");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(unprotectForPurpose(file.readAll(), messengerDevicePurpose))
        .object();
}

} // namespace

class TestMessengerDeviceFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QDir(MessengerCrypto::storageRoot()).removeRecursively();
        QFile::setPermissions(DataProtection::secretFilePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void newDeviceThenReload()
    {
        MessengerCrypto first(folderFor(7), 7);
        QVERIFY(first.deviceId().isEmpty());
        QString error;
        MessengerCrypto::LoadFailure failure = MessengerCrypto::LoadFailure::Definite;
        QVERIFY(first.load(&error, &failure));
        QCOMPARE(failure, MessengerCrypto::LoadFailure::None);
        QVERIFY(QRegularExpression("^[0-9A-F]{20}$").match(first.deviceId()).hasMatch());
        QCOMPARE(first.pickleKey().size(), 32);
        QVERIFY(first.account());
        const QString path = folderFor(7) + "/device.bin";
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        const QJsonObject stored = readDeviceFile(folderFor(7));
        QCOMPARE(stored.value("v").toInt(), 1);
        QCOMPARE(stored.value("user_id").toInt(), 7);
        QCOMPARE(stored.value("pickle_key").toString().size(), 43);

        MessengerCrypto second(folderFor(7), 7);
        QVERIFY(second.load(&error));
        QCOMPARE(second.deviceId(), first.deviceId());
        QCOMPARE(deviceOf(second), deviceOf(first));
        QCOMPARE(second.pickleKey().view(), first.pickleKey().view());
    }

    void stateSurvivesSaveAndLoad()
    {
        auto crypto = create(7);
        auto five = create(5);
        crypto->verifyDevices(9, QJsonArray()); // known, no devices
        crypto->verifyDevices(5, QJsonArray{listEntry(*five)});
        crypto->rememberProcessed(11);
        crypto->rememberProcessed(12);
        crypto->allowRepair("DEV5", 5000000);
        crypto->markKeysPublished();
        QVERIFY(crypto->save());

        MessengerCrypto again(folderFor(7), 7);
        QVERIFY(again.load());
        QVERIFY(again.knowsUser(9));
        QVERIFY(again.devicesOf(9).isEmpty());
        QCOMPARE(again.findDevice(5, five->deviceId()), deviceOf(*five));
        QVERIFY(!again.findDevice(5, "DEV6"));
        QCOMPARE(again.handledItems().ids(), QList<qint64>({11, 12}));
        QVERIFY(again.isProcessed(12));
        QCOMPARE(again.repairTimes().last("DEV5"), qint64(5000000));
        QVERIFY(again.fallbackPublished());
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("definite");
        const QString foreign = "device.bin belongs to another user account or computer";
        const QString format = "device.bin has an unknown format or belongs to another user";
        QTest::newRow("other user") << "user8" << format << true;
        QTest::newRow("version 2") << "v2" << format << true;
        QTest::newRow("no version") << "nov" << format << true;
        QTest::newRow("not json") << "garbage" << format << true;
        QTest::newRow("empty file") << "empty" << foreign << true;
        QTest::newRow("truncated") << "truncated" << foreign << true;
        QTest::newRow("other purpose") << "purpose" << foreign << true;
        QTest::newRow("protection secret replaced") << "newsecret" << foreign << true;
        QTest::newRow("wrong pickle key") << "picklekey"
                                          << "account: BAD_ACCOUNT_KEY" << true;
        QTest::newRow("31-byte pickle key") << "shortkey"
                                            << "account: pickle key must be 32 bytes" << true;
        QTest::newRow("no device id") << "nodevice"
                                      << "account: " << true;
        QTest::newRow("file unreadable") << "filedir"
                                         << "cannot read " << false;
        QTest::newRow("secret shared with group") << "secretmode"
                                                  << "cannot read the protection secret" << false;
        QTest::newRow("secret not a file") << "secretdir"
                                           << "cannot read the protection secret" << false;
    }

    // Definite failures will never open; transient ones keep the file for
    // a later attempt.
    void refusedFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QFETCH(bool, definite);
        auto original = create(7);
        const QString folder = folderFor(7);
        const QString path = folder + "/device.bin";
        const QString secret = DataProtection::secretFilePath();
        QJsonObject state = readDeviceFile(folder);
        QFile file(path);
        QByteArray secretBytes;
        if (kind == "user8") {
            state["user_id"] = 8;
            writeDeviceFile(folder, state);
        } else if (kind == "v2" || kind == "nov") {
            if (kind == "v2")
                state["v"] = 2;
            else
                state.remove("v");
            writeDeviceFile(folder, state);
        } else if (kind == "garbage") {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(protectForPurpose("not json", messengerDevicePurpose));
        } else if (kind == "empty") {
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == "truncated") {
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.resize(file.size() / 2);
        } else if (kind == "purpose") {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(protectForPurpose(QJsonDocument(state).toJson(), messengerChatPurpose));
        } else if (kind == "newsecret") {
            QVERIFY(QFile::remove(secret));
        } else if (kind == "picklekey") {
            state["pickle_key"] = MessengerCrypto::toBase64(QByteArray(32, 'k'));
            writeDeviceFile(folder, state);
        } else if (kind == "shortkey") {
            state["pickle_key"] = MessengerCrypto::toBase64(QByteArray(31, 'k'));
            writeDeviceFile(folder, state);
        } else if (kind == "nodevice") {
            state.remove("device_id");
            writeDeviceFile(folder, state);
        } else if (kind == "filedir") {
            QVERIFY(QFile::rename(path, path + ".keep"));
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "secretmode") {
            QVERIFY(QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup));
        } else if (kind == "secretdir") {
            QFile secretFile(secret);
            QVERIFY(secretFile.open(QIODevice::ReadOnly));
            secretBytes = secretFile.readAll();
            secretFile.close();
            QVERIFY(QFile::remove(secret));
            QVERIFY(QDir().mkpath(secret));
        }
        file.close();

        MessengerCrypto crypto(folder, 7);
        QString text;
        MessengerCrypto::LoadFailure failure = MessengerCrypto::LoadFailure::None;
        QVERIFY(!crypto.load(&text, &failure));
        QVERIFY2(text.startsWith(error), qPrintable(text));
        QCOMPARE(failure, definite ? MessengerCrypto::LoadFailure::Definite
                                   : MessengerCrypto::LoadFailure::Transient);
        QVERIFY(!crypto.account());
        QVERIFY(!crypto.save());

        if (!definite) {
            // Put right, the same file opens with the same device.
            if (kind == "filedir") {
                QVERIFY(QDir(path).removeRecursively());
                QVERIFY(QFile::rename(path + ".keep", path));
            } else if (kind == "secretmode") {
                QVERIFY(QFile::setPermissions(secret,
                                              QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            } else if (kind == "secretdir") {
                QVERIFY(QDir(secret).removeRecursively());
                QFile secretFile(secret);
                QVERIFY(secretFile.open(QIODevice::WriteOnly));
                secretFile.write(secretBytes);
                secretFile.close();
                QVERIFY(QFile::setPermissions(secret,
                                              QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            }
            QVERIFY(crypto.load(&text));
            QCOMPARE(crypto.deviceId(), original->deviceId());
        }
    }

    // Everything a stored file holds comes back out as it was: more sessions
    // for one key than a new one would leave, in their order, ids in their
    // handling order, a known user without devices, repair times.
    void storedFileIsWrittenBackAsItWas()
    {
        auto alice = create(1);
        auto bob = create(2);
        introduce(*alice, *bob);
        QVERIFY(alice->startSession(deviceOf(*bob), claimKey(*bob)));
        alice->allowRepair(bob->deviceId(), 1700000000000);
        QVERIFY(alice->save());
        QJsonObject state = readDeviceFile(folderFor(1));
        const QJsonObject session = state["sessions"].toArray().first().toObject();
        QJsonArray sessions;
        for (int i = 0; i < 7; ++i) {
            QJsonObject entry = session;
            entry["last_used"] = 1700000000000.0 + (i * 37 % 7);
            entry["created"] = 1600000000000.0 + i;
            sessions.append(entry);
        }
        state["sessions"] = sessions;
        state["known_users"] = QJsonArray{2, 9};
        state["processed"] = QJsonArray{30, 10, 20};
        state["fallback_published"] = true;
        writeDeviceFile(folderFor(1), state);

        MessengerCrypto again(folderFor(1), 1);
        QVERIFY(again.load());
        QVERIFY(again.knowsUser(9));
        QCOMPARE(again.sessions().count(deviceOf(*bob).curve), std::size_t(7));
        QVERIFY(again.save());
        QJsonObject written = readDeviceFile(folderFor(1));
        QJsonArray users = written["known_users"].toArray();
        if (users.size() == 2 && users[0].toInt() == 9)
            written["known_users"] = QJsonArray{users[1], users[0]};
        QCOMPARE(written, state);
    }

    void damagedSessionIsDropped()
    {
        auto alice = create(1);
        auto bob = create(2);
        introduce(*alice, *bob);
        auto carol = create(3);
        introduce(*alice, *carol);
        QVERIFY(alice->startSession(deviceOf(*bob), claimKey(*bob)));
        QVERIFY(alice->startSession(deviceOf(*carol), claimKey(*carol)));
        QVERIFY(alice->save());
        QJsonObject state = readDeviceFile(folderFor(1));
        QJsonArray sessions = state["sessions"].toArray();
        QCOMPARE(sessions.size(), 2);
        QJsonObject damaged = sessions[0].toObject();
        damaged["pickle"] = damaged["pickle"].toString().left(30);
        sessions[0] = damaged;
        state["sessions"] = sessions;
        writeDeviceFile(folderFor(1), state);

        MessengerCrypto again(folderFor(1), 1);
        QVERIFY(again.load());
        QCOMPARE(again.sessions().size(), std::size_t(1));
        QCOMPARE(CryptoBridge::ed25519Key(again.account()), deviceOf(*alice).ed);
    }

    void processedIds()
    {
        auto crypto = create(7);
        QJsonObject state = readDeviceFile(folderFor(7));
        QJsonArray ids;
        for (int i = 1; i <= 1200; ++i)
            ids.append(i);
        state["processed"] = ids;
        writeDeviceFile(folderFor(7), state);
        MessengerCrypto again(folderFor(7), 7);
        QVERIFY(again.load());
        QCOMPARE(again.handledItems().ids().size(), 1200);
        again.rememberProcessed(5); // already there: nothing moves
        QCOMPARE(again.handledItems().ids().size(), 1200);
        QCOMPARE(again.handledItems().ids().first(), qint64(1));
        again.rememberProcessed(5000);
        QCOMPARE(again.handledItems().ids().size(), 1000);
        QCOMPARE(again.handledItems().ids().first(), qint64(202));
        QCOMPARE(again.handledItems().ids().last(), qint64(5000));
        QVERIFY(!again.isProcessed(201));
        QVERIFY(again.isProcessed(202));
    }

    // Handled item ids belong to the registration they came under. A file
    // of an earlier version has no mark: it takes the first and keeps its
    // ids. Another registration (the server forgot the device and numbers
    // its items anew) forgets them; the same one again keeps them.
    void handledIdsBelongToTheirRegistration()
    {
        auto crypto = create(7);
        crypto->rememberProcessed(1);
        crypto->rememberProcessed(2);
        QVERIFY(crypto->save());
        QVERIFY(!readDeviceFile(folderFor(7)).contains("registration"));

        const QString first = MessengerCrypto::registrationMark(QByteArray(32, 'a'));
        const QString second = MessengerCrypto::registrationMark(QByteArray(32, 'b'));
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        QVERIFY(!first.contains(QString::fromLatin1(QByteArray(32, 'a').toBase64())));

        MessengerCrypto again(folderFor(7), 7);
        QVERIFY(again.load());
        QVERIFY(!again.bindRegistration(first));
        QVERIFY(again.isProcessed(1));
        QVERIFY(again.save());
        QCOMPARE(readDeviceFile(folderFor(7)).value("registration").toString(), first);

        MessengerCrypto reloaded(folderFor(7), 7);
        QVERIFY(reloaded.load());
        QCOMPARE(reloaded.registration(), first);
        QVERIFY(!reloaded.bindRegistration(first));
        QVERIFY(reloaded.isProcessed(2));
        QVERIFY(reloaded.bindRegistration(second));
        QVERIFY(!reloaded.isProcessed(1));
        QVERIFY(!reloaded.isProcessed(2));
        QVERIFY(reloaded.handledItems().ids().isEmpty());
        reloaded.rememberProcessed(1);
        QVERIFY(reloaded.save());

        MessengerCrypto last(folderFor(7), 7);
        QVERIFY(last.load());
        QCOMPARE(last.registration(), second);
        QCOMPARE(last.handledItems().ids(), QList<qint64>{1});
    }

    void allowRepair()
    {
        MessengerCrypto crypto(folderFor(7), 7);
        const qint64 t = 1700000000000;
        QVERIFY(crypto.allowRepair("A", t));
        QVERIFY(!crypto.allowRepair("A", t + 3599999));
        QVERIFY(crypto.allowRepair("B", t + 1));
        QVERIFY(crypto.allowRepair("A", t + 3600000));
        QVERIFY(!crypto.allowRepair("A", t + 3600001));
    }

    void saveWithoutAccount()
    {
        MessengerCrypto crypto(folderFor(7), 7);
        QString error = "untouched";
        QVERIFY(!crypto.save(&error));
        QCOMPARE(error, QString("untouched"));
        QVERIFY(!QFile::exists(folderFor(7) + "/device.bin"));
    }

    // A save that cannot protect or write leaves the last good file.
    void failedSaveKeepsOldFile()
    {
        auto crypto = create(7);
        crypto->rememberProcessed(1);
        QVERIFY(crypto->save());
        const QString secret = DataProtection::secretFilePath();

        crypto->rememberProcessed(2);
        QVERIFY(QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadOther));
        QString error;
        QVERIFY(!crypto->save(&error));
        QCOMPARE(error, QString("DPAPI failed"));
        QVERIFY(QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        // A file that can only be written in part (a size limit, as on a
        // full disk): the child's save fails and the old file stays.
        for (int i = 100; i < 400; ++i)
            crypto->rememberProcessed(i);
        const qint64 size = QFileInfo(folderFor(7) + "/device.bin").size();
        const pid_t child = fork();
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{rlim_t(size), rlim_t(size)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(2);
            QString childError;
            const bool saved = crypto->save(&childError);
            _exit(!saved && childError == "cannot write " + folderFor(7) + "/device.bin" ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        MessengerCrypto again(folderFor(7), 7);
        QVERIFY(again.load());
        QCOMPARE(again.handledItems().ids(), QList<qint64>({1}));
        const QStringList left = QDir(folderFor(7)).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList({"device.bin"}));
    }

    void forgetAccountRemovesTheUsersFolder()
    {
        auto crypto = create(7);
        QDir().mkpath(folderFor(7) + "/chats");
        QFile chat(folderFor(7) + "/chats/9.bin");
        QVERIFY(chat.open(QIODevice::WriteOnly));
        chat.close();
        auto other = create(8);
        crypto->forgetAccount();
        QVERIFY(!crypto->account());
        QVERIFY(crypto->deviceId().isEmpty());
        QVERIFY(crypto->pickleKey().isEmpty());
        QVERIFY(!QFileInfo::exists(folderFor(7)));
        QVERIFY(QFileInfo::exists(folderFor(8) + "/device.bin"));
    }

    void forgetAccountGuard_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder of another user id") << "otherid";
        QTest::newRow("outside the messenger folder") << "outside";
        QTest::newRow("the messenger folder itself") << "root";
        QTest::newRow("link to a folder") << "link";
        QTest::newRow("climbs out with ..") << "dotdot";
    }

    void forgetAccountGuard()
    {
        QFETCH(QString, kind);
        const QString victim = TestEnvironment::root() + "/precious/7";
        QDir().mkpath(victim);
        QFile keep(victim + "/keep.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        QDir().mkpath(MessengerCrypto::storageRoot());
        QString dir;
        if (kind == "otherid") {
            dir = folderFor(8);
            create(8);
        } else if (kind == "outside") {
            dir = victim;
        } else if (kind == "root") {
            dir = MessengerCrypto::storageRoot();
            create(8);
        } else if (kind == "link") {
            dir = folderFor(7);
            QVERIFY(QFile::link(victim, dir));
        } else if (kind == "dotdot") {
            dir = MessengerCrypto::storageRoot() + "/../../../precious/7";
        }
        MessengerCrypto crypto(dir, 7);
        crypto.forgetAccount();
        QVERIFY(QFileInfo::exists(victim + "/keep.txt"));
        if (kind == "otherid" || kind == "root")
            QVERIFY(QFileInfo::exists(folderFor(8) + "/device.bin"));
        QDir(TestEnvironment::root() + "/precious").removeRecursively();
        QFile::remove(folderFor(7));
    }

    void wrappersCheckThePickleKey()
    {
        auto account = CryptoBridge::newAccount();
        QVERIFY(CryptoBridge::pickleAccount(account.get(), QByteArray(31, 'k')).empty());
        const SecretString pickle = CryptoBridge::pickleAccount(account.get(), QByteArray(32, 'k'));
        QVERIFY(!pickle.empty());
        QString error;
        QVERIFY(!CryptoBridge::unpickleAccount(pickle, QByteArray(31, 'k'), &error));
        QCOMPARE(error, QString("pickle key must be 32 bytes"));
        QVERIFY(!CryptoBridge::unpickleSession(pickle, QByteArray(33, 'k'), &error));
        QCOMPARE(error, QString("pickle key must be 32 bytes"));
        QVERIFY(CryptoBridge::unpickleAccount(pickle, QByteArray(32, 'k'), &error));
    }
};

QUARNS_TEST_MAIN(TestMessengerDeviceFile)
#include "tst_messengerdevicefile.moc"
