#include "TestEnvironment.h"

#include "platform/HeldFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Files a live launcher holds in a folder the user's launchers share, and
// the clean-up that takes only what nobody holds.
class TestHeldFile : public QObject {
    Q_OBJECT

    static bool write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private Q_SLOTS:
    // A hold makes the file, keeps it from a clean-up and from a second
    // holder, follows it through a rename and ends with the object.
    void holdKeepsTheFileFromOthers()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("game_7_data.pak");
        auto held = HeldFile::hold(path);
        QVERIFY(held);
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(isHeld(path));
        QVERIFY(held->isAt(path));

        HeldFile::Refusal refusal = HeldFile::Refusal::None;
        QVERIFY(!HeldFile::hold(path, &refusal));
        QCOMPARE(refusal, HeldFile::Refusal::Elsewhere);
        QCOMPARE(removeUnlessHeld(path), LeftoverRemoval::Held);
        QVERIFY(QFileInfo::exists(path));

        const QString checking = folder.filePath("game_7_1_1.checking");
        QVERIFY(QFile::rename(path, checking));
        QVERIFY(!held->isAt(path));
        QVERIFY(held->isAt(checking));
        QCOMPARE(removeUnlessHeld(checking), LeftoverRemoval::Held);

        held.reset();
        QVERIFY(!isHeld(checking));
        QCOMPARE(removeUnlessHeld(checking), LeftoverRemoval::Removed);
        QVERIFY(!QFileInfo::exists(checking));
        QCOMPARE(removeUnlessHeld(checking), LeftoverRemoval::Missing);
    }

    // A file held by another process (the launcher in another session) is
    // held for this one too, until that process ends.
    void heldByAnotherProcess()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("game_7_data.pak");
        QVERIFY(write(path, "part"));
        QProcess holder;
        holder.start("flock", {"--nonblock", "--close", path, "sh", "-c", "echo held; exec cat"});
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
        HeldFile::Refusal refusal = HeldFile::Refusal::None;
        QVERIFY(!HeldFile::hold(path, &refusal));
        QCOMPARE(refusal, HeldFile::Refusal::Elsewhere);
        QCOMPARE(removeUnlessHeld(path), LeftoverRemoval::Held);
        holder.kill();
        QVERIFY(holder.waitForFinished(20000));
        QVERIFY(!isHeld(path));
        QVERIFY(HeldFile::hold(path));
    }

    // A game (any program) started while a file is held does not hold it
    // on once the launcher lets go.
    void startedProgramDoesNotInheritTheHold()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("game_7_data.pak");
        auto held = HeldFile::hold(path);
        QVERIFY(held);
        QProcess game;
        game.start("sh", {"-c", "echo started; exec cat"});
        QVERIFY(game.waitForReadyRead(20000));
        held.reset();
        QVERIFY(!isHeld(path));
        QCOMPARE(removeUnlessHeld(path), LeftoverRemoval::Removed);
        game.closeWriteChannel();
        QVERIFY(game.waitForFinished(20000));
    }

    // Nothing is held or removed through a link, and what it names stays.
    void linksAreNeverFollowed()
    {
        QTemporaryDir folder;
        QTemporaryDir outside;
        const QString target = outside.filePath("precious");
        QVERIFY(write(target, "keep"));
        const QString link = folder.filePath("game_7_link");
        QVERIFY(QFile::link(target, link));
        HeldFile::Refusal refusal = HeldFile::Refusal::None;
        QVERIFY(!HeldFile::hold(link, &refusal));
        QCOMPARE(refusal, HeldFile::Refusal::Failed);
        QCOMPARE(removeUnlessHeld(link), LeftoverRemoval::Missing);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo(target).isFile());
        const QString dir = folder.filePath("game_7_dir");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(!HeldFile::hold(dir, &refusal));
        QCOMPARE(refusal, HeldFile::Refusal::Failed);
        QCOMPARE(removeUnlessHeld(dir), LeftoverRemoval::Missing);
        QVERIFY(QFileInfo(dir).isDir());
    }
};

QUARNS_TEST_MAIN(TestHeldFile)
#include "tst_heldfile.moc"
