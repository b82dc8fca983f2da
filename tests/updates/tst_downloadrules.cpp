#include "TestEnvironment.h"

#include "updates/DiskClaim.h"
#include "updates/DiskClaimFiles.h"
#include "updates/DownloadRules.h"
#include "updates/FileDigest.h"
#include "updates/FilesAtOnce.h"

#include "platform/HeldFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <dlfcn.h>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>

// The pure rules for download addresses, names and digests.
class TestDownloadRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // OpenSSL costs the window's first frame when linked; it is opened by
    // the first digest. Runs first, before any other test has hashed.
    void openSslIsOpenedByTheFirstDigest()
    {
        const auto loaded = [] {
            void *handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
            if (handle)
                dlclose(handle);
            return handle != nullptr;
        };
        QVERIFY(!loaded());
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QVERIFY(!sha256Hex(empty).isEmpty());
        QVERIFY(loaded());
    }

    void downloadAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://cdn.example.com/games/7/" << true;
        QTest::newRow("https upper case") << "HTTPS://CDN.example.com/x" << true;
        QTest::newRow("http localhost") << "http://localhost:8080/files/" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:5000/files/" << true;
        QTest::newRow("http elsewhere") << "http://cdn.example.com/games/" << false;
        QTest::newRow("http other loopback") << "http://127.0.0.2/files/" << false;
        QTest::newRow("userinfo trick") << "http://localhost@evil.example/files/" << false;
        QTest::newRow("lookalike host") << "http://localhost.evil.example/" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://cdn.example.com/x" << false;
        QTest::newRow("no host") << "https:///x" << false;
        QTest::newRow("relative") << "/files/x" << false;
        QTest::newRow("empty") << "" << false;
    }
    void downloadAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedDownloadUrl(url), allowed);
    }

    void filePathsAreEncodedPerSegment()
    {
        QCOMPARE(encodeFilePath("Data/My File.pak"), "Data/My%20File.pak");
        QCOMPARE(encodeFilePath("a-b_c.d~e/%/#?/Ä"), "a-b_c.d~e/%25/%23%3F/%C3%84");
    }

    void temporaryNames()
    {
        QCOMPARE(temporaryGameFileName(7, "Data/My File.pak"), "game_7_Data_My File.pak");
        // A name that just fits keeps the usual form.
        const QString fits = QString(255 - 7, 'x');
        QCOMPARE(temporaryGameFileName(7, fits), "game_7_" + fits);
        // Longer ones (in bytes, not characters) become the path's digest.
        const QString wide = QString(100, QChar(0x00e4)) + "/" + QString(100, QChar(0x00f6));
        const QString shortened = temporaryGameFileName(7, wide);
        QVERIFY(shortened.startsWith("game_7_"));
        QCOMPARE(shortened.size(), 7 + 64);
        QVERIFY(shortened.toUtf8().size() <= 255);
        QVERIFY(temporaryGameFileName(7, fits + "y") != temporaryGameFileName(7, fits + "z"));
        QVERIFY(temporaryGameFileName(7, fits + "y") != temporaryGameFileName(8, fits + "y"));
    }

    void plainVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("plain");
        QTest::newRow("numbers") << "1.8.0" << true;
        QTest::newRow("suffix") << "1.8.0-beta_2" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "1.8/../../x" << false;
        QTest::newRow("dots") << ".." << false;
        QTest::newRow("double dot inside") << "1..8" << false;
        QTest::newRow("blank") << "1.8 0" << false;
        QTest::newRow("non-ascii") << QString("1.8") + QChar(0x00e4) << false;
        QTest::newRow("too long") << QString(65, '1') << false;
    }
    void plainVersions()
    {
        QFETCH(QString, version);
        QFETCH(bool, plain);
        QCOMPARE(isPlainVersion(version), plain);
    }

    void leftoversOfAKilledLauncher_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("secondsBeforeStart"); // negative: changed after it
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::newRow("partial game file") << "game_7_data_base.pak" << 60 << "file" << true;
        QTest::newRow("file being checked") << "game_7_12_3.checking" << 60 << "file" << true;
        QTest::newRow("hashed long name") << "game_12_" + QString(64, 'a') << 60 << "file" << true;
        QTest::newRow("written since the start") << "game_7_readme.txt" << -5 << "file" << false;
        QTest::newRow("installer") << "RerideDudaRuvedidiSetup-1.0.0" << 60 << "file" << false;
        // An installer's removal that the end cut short, whatever its
        // version (a newer one is never taken for an installer to keep).
        QTest::newRow("installer being removed")
            << "RerideDudaRuvedidiSetup-9.0.0.removing-3k2m9x" << 60 << "file" << true;
        QTest::newRow("game file being removed")
            << "game_7_data_base.pak.removing-q81z" << 60 << "file" << true;
        QTest::newRow("installer being removed, written since the start")
            << "RerideDudaRuvedidiSetup-9.0.0.removing-3k2m9x" << -5 << "file" << false;
        QTest::newRow("other file being removed")
            << "notes.txt.removing-abc" << 60 << "file" << false;
        QTest::newRow("other file") << "notes.txt" << 60 << "file" << false;
        QTest::newRow("not a game id") << "game_x_data.pak" << 60 << "file" << false;
        QTest::newRow("link named like a game file") << "game_7_link" << 60 << "link" << false;
        QTest::newRow("folder named like a game file") << "game_7_dir" << 60 << "dir" << false;
        // The folder is shared with the user's launchers in other sessions:
        // what a live one holds (a part it may continue, a file it checks)
        // is no leftover, however old.
        QTest::newRow("part held elsewhere")
            << "game_7_data_base.pak" << 3600 << "heldElsewhere" << false;
        QTest::newRow("file being checked elsewhere")
            << "game_7_12_3.checking" << 3600 << "heldElsewhere" << false;
        QTest::newRow("part held here") << "game_7_data_base.pak" << 3600 << "held" << false;
        QTest::newRow("part held by a holder that ended")
            << "game_7_data_base.pak" << 3600 << "heldEnded" << true;
    }
    void leftoversOfAKilledLauncher()
    {
        QFETCH(QString, name);
        QFETCH(int, secondsBeforeStart);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QTemporaryDir folder;
        QTemporaryDir outside;
        const QDateTime start = QDateTime::currentDateTime().addSecs(-600);
        const QString path = folder.filePath(name);
        const QString target = outside.filePath("precious");
        {
            QFile keep(target);
            QVERIFY(keep.open(QIODevice::WriteOnly));
            keep.write("keep");
        }
        if (kind == "link") {
            QVERIFY(QFile::link(target, path));
        } else if (kind == "dir") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("partial");
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(start.addSecs(-secondsBeforeStart),
                                     QFileDevice::FileModificationTime));
        }
        std::unique_ptr<HeldFile> held;
        QProcess holder;
        if (kind == "held") {
            held = HeldFile::hold(path);
            QVERIFY(held);
        } else if (kind.startsWith("heldE")) {
            // Another process, as the launcher in another session.
            holder.start("flock",
                         {"--nonblock", "--close", path, "sh", "-c", "echo held; exec cat"});
            QVERIFY(holder.waitForReadyRead(20000));
            QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
            QVERIFY(isHeld(path));
            if (kind == "heldEnded") {
                holder.closeWriteChannel();
                QVERIFY(holder.waitForFinished(20000));
                QVERIFY(!isHeld(path));
            }
        }
        const auto endHolder = qScopeGuard([&holder] {
            holder.closeWriteChannel();
            holder.waitForFinished(20000);
        });
        const QStringList gone = removeDownloadLeftovers(folder.path(), start);
        QCOMPARE(gone, removed ? QStringList{name} : QStringList());
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
        QVERIFY(QFileInfo::exists(target));
    }

    void digests()
    {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QCOMPARE(sha256Hex(empty),
                 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("abc");
        file.close();
        const QString abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QCOMPARE(sha256OfFile(file.fileName()), abc);
        QVERIFY(fileMatchesSha256(file.fileName(), abc.toUpper()));
        QVERIFY(!fileMatchesSha256(file.fileName(), abc.left(63)));
        QVERIFY(!fileMatchesSha256(file.fileName() + ".missing", abc));
        QCOMPARE(sha256OfFile(file.fileName() + ".missing"), QString());
        QVERIFY(isSha256Hex(abc.toUpper()));
        QVERIFY(!isSha256Hex(abc.left(63) + "g"));
    }

    // Both implementations over the read blocks' edges (1 MiB): the same
    // digests as hashing the bytes at once.
    void bothDigestsAgree_data()
    {
        QTest::addColumn<qsizetype>("size");
        const qsizetype block = 1024 * 1024;
        for (qsizetype size :
             {qsizetype(0), qsizetype(3), block - 1, block, block + 1, 2 * block + 7})
            QTest::addRow("%lld bytes", qlonglong(size)) << size;
    }

    void bothDigestsAgree()
    {
        QFETCH(qsizetype, size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + i / 7) & 0xff);
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        QBuffer first(&bytes);
        first.open(QIODevice::ReadOnly);
        QCOMPARE(sha256Hex(first), expected);
        QBuffer second(&bytes);
        second.open(QIODevice::ReadOnly);
        QCOMPARE(sha256HexWithoutOpenSsl(second), expected);
    }

    // The claims on a disk: each is granted only while the disk keeps the
    // reserve free beyond what all of them still have to write, bytes that
    // landed count in the disk's free space instead, and a file emptied to
    // be written anew may write its bytes once more. Two disks do not
    // share; a disk that cannot tell its space bounds nothing.
    void diskClaimsKeepTheReserveTogether()
    {
        constexpr qint64 kMiB = 1024 * 1024;
        // Disk 1 under "one" with what the test says is free, disk 2 under
        // "two"; "mute" cannot tell. A folder still to be made is looked at
        // where it would be made.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (const char *folder : {"one/games", "one/downloads", "two", "mute/games"})
            QVERIFY(QDir().mkpath(root.filePath(folder)));
        const auto at = [&root](const QString &folder) { return root.filePath(folder); };
        std::atomic<qint64> freeOnOne{DiskClaim::kReserve + 10 * kMiB};
        DiskClaim::setFreeSpaceLook([&](const QString &folder, quint64 *disk, qint64 *free) {
            if (folder.startsWith(at("mute")))
                return false;
            const bool one = folder.startsWith(at("one"));
            *disk = one ? 1 : 2;
            *free = one ? freeOnOne.load() : DiskClaim::kReserve + kMiB;
            return true;
        });
        const auto restore = qScopeGuard([] { DiskClaim::setFreeSpaceLook({}); });

        DiskClaim::Room room = DiskClaim::roomAt(at("one/games/game_7"));
        QVERIFY(room.known);
        QCOMPARE(room.spare(), 10 * kMiB);
        auto first = DiskClaim::make(at("one/games/game_7"), 6 * kMiB);
        QVERIFY(first);
        QCOMPARE(first->outstanding(), 6 * kMiB);
        // What the first still has to write is not to be had.
        QVERIFY(!DiskClaim::make(at("one/downloads"), 5 * kMiB, &room));
        QCOMPARE(room.claimed, 6 * kMiB);
        QCOMPARE(room.spare(), 4 * kMiB);
        QCOMPARE(room.freeForThis(), DiskClaim::kReserve + 4 * kMiB);
        auto second = DiskClaim::make(at("one/downloads"), 4 * kMiB);
        QVERIFY(second);
        QVERIFY(!second->grow(1));
        QCOMPARE(second->outstanding(), 4 * kMiB);

        // Landed bytes leave the claim and the disk's free space alike.
        first->landed(2 * kMiB);
        freeOnOne -= 2 * kMiB;
        QCOMPARE(first->outstanding(), 4 * kMiB);
        QCOMPARE(DiskClaim::roomAt(at("one")).spare(), 0);
        // Emptied to start again, the file writes its bytes once more; the
        // disk has them back.
        first->regained(2 * kMiB);
        freeOnOne += 2 * kMiB;
        QCOMPARE(first->outstanding(), 6 * kMiB);
        QCOMPARE(DiskClaim::roomAt(at("one")).spare(), 0);

        // Another disk, and one that cannot tell, take no part.
        QVERIFY(DiskClaim::make(at("two"), kMiB));
        QVERIFY(!DiskClaim::make(at("two"), kMiB + 1));
        auto mute = DiskClaim::make(at("mute/games"), kMaxBeyondAnyDisk);
        QVERIFY(mute);
        QVERIFY(mute->isUnbounded());
        QVERIFY(mute->grow(kMaxBeyondAnyDisk));
        QVERIFY(!DiskClaim::sameDisk(at("one/games"), at("mute/games")));
        QVERIFY(DiskClaim::sameDisk(at("one/games"), at("one/downloads")));
        QVERIFY(!DiskClaim::sameDisk(at("one/games"), at("two")));

        // A claim that goes gives its share back.
        second.reset();
        QVERIFY(first->grow(4 * kMiB));
        QCOMPARE(DiskClaim::roomAt(at("one")).spare(), 0);
        first.reset();
        QCOMPARE(DiskClaim::roomAt(at("one")).spare(), 10 * kMiB);
    }

    // What a disk holds more at the most while files replace others, some
    // of them at once: what each is larger than the file it replaces, and
    // the largest of what the files in flight share with those.
    void growthAtPeak_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QList<qint64>>("replaced");
        QTest::addColumn<int>("atOnce");
        QTest::addColumn<qint64>("growth");
        QTest::newRow("new files")
            << QList<qint64>{100, 200} << QList<qint64>{0, 0} << 8 << qint64(300);
        QTest::newRow("four damaged files, one at a time")
            << QList<qint64>{51250, 51250, 51250, 51250}
            << QList<qint64>{51250, 51250, 51250, 51250} << 1 << qint64(51250);
        QTest::newRow("four damaged files, two at a time")
            << QList<qint64>{51250, 51250, 51250, 51250}
            << QList<qint64>{51250, 51250, 51250, 51250} << 2 << qint64(102500);
        QTest::newRow("larger and smaller files")
            << QList<qint64>{300, 100, 50} << QList<qint64>{100, 400, 50} << 1 << qint64(300);
        QTest::newRow("the largest shares in flight")
            << QList<qint64>{10, 500, 20, 400} << QList<qint64>{10, 500, 20, 400} << 2
            << qint64(900);
        QTest::newRow("more at once than files")
            << QList<qint64>{10, 20} << QList<qint64>{5, 30} << 8 << qint64(5 + 5 + 20);
        QTest::newRow("files emptied")
            << QList<qint64>{0, 0} << QList<qint64>{100, 100} << 2 << qint64(0);
    }
    void growthAtPeak()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QList<qint64>, replaced);
        QFETCH(int, atOnce);
        QFETCH(qint64, growth);
        QList<DiskClaim::Replacement> files;
        for (qsizetype i = 0; i < sizes.size(); ++i)
            files.append({sizes[i], replaced[i]});
        QCOMPARE(DiskClaim::growthAtPeak(files, atOnce), growth);
    }

    // How many files go at once: as many as each disk holds beside its
    // reserve, the game's disk what the files placed make it hold more, the
    // download folder's, where it is another disk, the parts of the files
    // in flight; fewer where it is tight, and none only where even one at
    // a time does not fit (then what one at a time takes, and which disk
    // lacks it).
    void filesAtOnce_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QList<qint64>>("replaced");
        QTest::addColumn<int>("most");
        QTest::addColumn<qint64>("gameSpare");
        QTest::addColumn<qint64>("partsSpare"); // < 0: the files arrive on the game's disk
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("growth");
        QTest::addColumn<qint64>("parts");
        QTest::addColumn<bool>("partsShort");
        constexpr qint64 k = 1024;
        constexpr qint64 lots = std::numeric_limits<qint64>::max();
        const QList<qint64> damaged{100 * k, 100 * k, 100 * k};
        QTest::newRow("room for all at once")
            << damaged << damaged << 8 << 10 * k * k << -1LL << 8 << 300 * k << 0LL << false;
        QTest::newRow("148 KiB to spare: one 100 KiB file at a time")
            << damaged << damaged << 8 << 148 * k << -1LL << 1 << 100 * k << 0LL << false;
        QTest::newRow("250 KiB to spare: two at a time")
            << damaged << damaged << 8 << 250 * k << -1LL << 2 << 200 * k << 0LL << false;
        QTest::newRow("the largest in flight decide")
            << QList<qint64>{10 * k, 500 * k, 20 * k, 400 * k}
            << QList<qint64>{10 * k, 500 * k, 20 * k, 400 * k} << 4 << 600 * k << -1LL << 1
            << 500 * k << 0LL << false;
        QTest::newRow("a grown file beside a damaged one")
            << QList<qint64>{150 * k, 100 * k} << QList<qint64>{100 * k, 100 * k} << 8 << 200 * k
            << -1LL << 1 << 150 * k << 0LL << false;
        QTest::newRow("not even one at a time")
            << damaged << damaged << 8 << 99 * k << -1LL << 0 << 100 * k << 0LL << false;
        QTest::newRow("new files count whole, however few at once")
            << QList<qint64>{100 * k, 200 * k} << QList<qint64>{0, 0} << 8 << 250 * k << -1LL << 0
            << 300 * k << 0LL << false;
        QTest::newRow("parts on another disk, counted there")
            << damaged << damaged << 8 << lots << 250 * k << 2 << 200 * k << 200 * k << false;
        QTest::newRow("parts on another disk, one at a time")
            << damaged << damaged << 8 << lots << 148 * k << 1 << 100 * k << 100 * k << false;
        QTest::newRow("parts on another disk that holds none")
            << damaged << damaged << 8 << lots << 50 * k << 0 << 100 * k << 100 * k << true;
        QTest::newRow("both disks short: the game's is said")
            << damaged << damaged << 8 << 50 * k << 50 * k << 0 << 100 * k << 100 * k << false;
        QTest::newRow("new files: only those in flight in the download folder")
            << QList<qint64>{100 * k, 200 * k, 300 * k} << QList<qint64>{0, 0, 0} << 8 << lots
            << 350 * k << 1 << 600 * k << 300 * k << false;
        QTest::newRow("tight on both disks: the tighter decides")
            << damaged << damaged << 8 << 320 * k << 220 * k << 2 << 200 * k << 200 * k << false;
        QTest::newRow("disks that cannot tell: all at once")
            << damaged << damaged << 8 << lots << lots << 8 << 300 * k << 300 * k << false;
        QTest::newRow("files emptied") << QList<qint64>{0, 0} << QList<qint64>{100 * k, 100 * k}
                                       << 2 << 0LL << -1LL << 2 << 0LL << 0LL << false;
    }
    void filesAtOnce()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QList<qint64>, replaced);
        QFETCH(int, most);
        QFETCH(qint64, gameSpare);
        QFETCH(qint64, partsSpare);
        QFETCH(int, count);
        QFETCH(qint64, growth);
        QFETCH(qint64, parts);
        QFETCH(bool, partsShort);
        QList<DiskClaim::Replacement> files;
        for (qsizetype i = 0; i < sizes.size(); ++i)
            files.append({sizes[i], replaced[i]});
        const FilesAtOnce plan =
            ::filesAtOnce(files, most, gameSpare,
                          partsSpare < 0 ? std::nullopt : std::optional<qint64>(partsSpare));
        QCOMPARE(plan.count, count);
        QCOMPARE(plan.growth, growth);
        QCOMPARE(plan.parts, parts);
        QCOMPARE(plan.partsShort, partsShort);
        // What the plan counts is what the claim rules count.
        const int atOnce = std::max(count, 1);
        QCOMPARE(plan.growth, DiskClaim::growthAtPeak(files, atOnce));
        if (partsSpare >= 0)
            QCOMPARE(plan.parts, partsAtPeak(files, atOnce));
    }

    // The user's launcher in another session (another process: its claims
    // file, held by it) claimed the disk: what it still has to write is not
    // to be had here either, and it hears of this launcher's claims, more
    // at once and less in steps. A claims file nobody holds (its launcher
    // was killed) counts for nothing and goes.
    void claimsOfTheUsersOtherLaunchersCount()
    {
        constexpr qint64 kMiB = 1024 * 1024;
        QTemporaryDir root;
        QVERIFY(root.isValid());
        DiskClaim::setFreeSpaceLook([&](const QString &, quint64 *disk, qint64 *free) {
            *disk = 1;
            *free = DiskClaim::kReserve + 10 * kMiB;
            return true;
        });
        const auto restore = qScopeGuard([] { DiskClaim::setFreeSpaceLook({}); });
        const QString folder = DiskClaimFiles::defaultFolder();
        QVERIFY(QDir().mkpath(folder));
        const auto otherTells = [](DiskClaimFiles &other, qint64 bytes) {
            QVERIFY(other.takeTurn(1000));
            QVERIFY(other.tell({{1, bytes}}));
            other.endTurn();
        };
        const auto otherSees = [](DiskClaimFiles &other) {
            other.takeTurn(1000);
            const qint64 seen = other.othersOn(1);
            other.endTurn();
            return seen;
        };

        auto other = std::make_unique<DiskClaimFiles>(folder);
        otherTells(*other, 6 * kMiB);
        // Left by a launcher that was killed: nobody holds it.
        QFile dead(folder + "/claims-1-dead");
        QVERIFY(dead.open(QIODevice::WriteOnly));
        QVERIFY(dead.write("1 2097152\n") > 0);
        dead.close();

        DiskClaim::Room room = DiskClaim::roomAt(root.path());
        QCOMPARE(room.claimed, 6 * kMiB);
        QCOMPARE(room.spare(), 4 * kMiB);
        QVERIFY(!QFileInfo::exists(dead.fileName()));
        QVERIFY(!DiskClaim::make(root.path(), 5 * kMiB));
        auto mine = DiskClaim::make(root.path(), 4 * kMiB);
        QVERIFY(mine);
        QCOMPARE(otherSees(*other), 4 * kMiB);
        // Less to write is told in steps.
        mine->landed(kMiB / 2);
        QCOMPARE(otherSees(*other), 4 * kMiB);
        mine->landed(kMiB / 2);
        QCOMPARE(otherSees(*other), 3 * kMiB);
        QVERIFY(!mine->grow(kMiB + 1));

        // The other launcher ended: its claims went with it.
        other.reset();
        QCOMPARE(DiskClaim::roomAt(root.path()).claimed, 3 * kMiB);
        QVERIFY(mine->grow(7 * kMiB));
        auto watcher = std::make_unique<DiskClaimFiles>(folder);
        QCOMPARE(otherSees(*watcher), 10 * kMiB);
        mine.reset();
        QCOMPARE(otherSees(*watcher), 0);
    }

private:
    static constexpr qint64 kMaxBeyondAnyDisk = qint64(1) << 53;
};

QUARNS_TEST_MAIN(TestDownloadRules)
#include "tst_downloadrules.moc"
