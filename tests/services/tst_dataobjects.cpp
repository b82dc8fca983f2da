/*
 * Checks four data object classes, working almost wholly through Qt's meta-object system. A shared
 * helper walks the properties a class declares itself, so a new property is covered without a new
 * test as long as the helper can vary its type. The other slots pin default values, the order of
 * the properties, construction from the meta-object and the refusal to be created by name in QML.
 * Every slot builds its own objects, so no state passes between slots.
 */
#include "TestEnvironment.h"

#include "services/Friend.h"
#include "services/Game.h"
#include "services/NewsItem.h"
#include "services/User.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

class TestDataObjects : public QObject {
    Q_OBJECT

    // Every property of the object: writing the held value is silent, a new
    // value announces itself exactly once and reads back.
    static void checkEveryProperty(QObject &object)
    {
        const QMetaObject *meta = object.metaObject();
        // The signal is named as text because QObject itself has no changed() member to point at.
        QSignalSpy changed(&object, SIGNAL(changed()));
        // Starting at propertyOffset() leaves out the inherited objectName, whose notify signal
        // has another name and would fail the check below.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            QVERIFY2(property.hasNotifySignal(), property.name());
            QCOMPARE(property.notifySignal().name(), QByteArray("changed"));

            const QVariant held = property.read(&object);
            // The spy keeps counting across properties, so it is emptied to make the counts below
            // belong to this property alone.
            changed.clear();
            QVERIFY(property.write(&object, held));
            QCOMPARE(changed.count(), 0);

            QVariant other;
            switch (property.typeId()) {
            case QMetaType::Int:
                other = held.toInt() + 5;
                break;
            case QMetaType::LongLong:
                // 2^40 does not fit in 32 bits: a held 0 stored through an int would come back as
                // 0 and fail the comparison.
                other = held.toLongLong() + (qlonglong(1) << 40);
                break;
            case QMetaType::Bool:
                other = !held.toBool();
                break;
            case QMetaType::QString:
                other = held.toString() + QStringLiteral("x");
                break;
            case QMetaType::QDateTime:
                other = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
                break;
            default:
                // A property of a type not listed stops here with its name, so a new type needs
                // its own case giving a value that differs from the held one.
                QFAIL(property.name());
            }
            QVERIFY(property.write(&object, other));
            QCOMPARE(changed.count(), 1);
            QCOMPARE(property.read(&object), other);
            QVERIFY(property.write(&object, other));
            QCOMPARE(changed.count(), 1);
        }
    }

private Q_SLOTS:
    void defaults()
    {
        Game game;
        QCOMPARE(game.version(), QStringLiteral("1.0.0"));
        QCOMPARE(game.id(), 0);
        QVERIFY(!game.installed());
        QVERIFY(game.installedVersion().isEmpty());

        Friend entry;
        QCOMPARE(entry.status(), QStringLiteral("offline"));
        QCOMPARE(entry.friendshipStatus(), QStringLiteral("pending"));
        QVERIFY(!entry.muted());

        User user;
        QCOMPARE(user.status(), QStringLiteral("offline"));

        NewsItem news;
        QVERIFY(!news.publishedAt().isValid());
        // Stricter than the check above: a date-time with an invalid date but a set time is
        // invalid yet not null.
        QVERIFY(news.publishedAt().isNull());
    }

    void propertiesNotifyOnlyRealChanges()
    {
        Game game;
        // A failed check inside the helper returns from the helper only, so the remaining objects
        // are still tested.
        checkEveryProperty(game);
        Friend entry;
        checkEveryProperty(entry);
        User user;
        checkEveryProperty(user);
        NewsItem news;
        checkEveryProperty(news);
    }

    void propertyOrderAndCount()
    {
        auto names = [](const QMetaObject &meta) {
            QStringList out;
            for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
                out << QString::fromLatin1(meta.property(i).name());
            return out;
        };
        QCOMPARE(names(Game::staticMetaObject),
                 QStringList({"id", "title", "slug", "description", "coverImageUrl",
                              "bannerImageUrl", "version", "installSizeBytes", "executablePath",
                              "installed", "installedVersion"}));
        QCOMPARE(names(Friend::staticMetaObject),
                 QStringList({"id", "userId", "username", "friendId", "status", "avatarUrl",
                              "currentGameId", "currentGameName", "friendshipStatus", "muted"}));
        QCOMPARE(names(User::staticMetaObject),
                 QStringList({"id", "username", "email", "friendId", "status", "avatarUrl",
                              "currentGameId"}));
        QCOMPARE(
            names(NewsItem::staticMetaObject),
            QStringList({"id", "title", "content", "imageUrl", "author", "publishedAt", "gameId"}));
    }

    // Known to the meta-type system: an object can be made from the type alone.
    void constructibleThroughMetaObject()
    {
        QObject parent;
        // newInstance() finds only constructors marked Q_INVOKABLE and returns null when none
        // matches, which the next line catches before made is dereferenced.
        QObject *made = Friend::staticMetaObject.newInstance(Q_ARG(QObject *, &parent));
        QVERIFY(qobject_cast<Friend *>(made));
        QCOMPARE(made->parent(), &parent);
    }

    // The views read these objects but can never declare one.
    void notCreatableByName()
    {
        QQmlEngine engine;
        for (const char *type : {"Game", "Friend", "User", "NewsItem"}) {
            QQmlComponent component(&engine);
            component.setData(QByteArray("import QtQml\n") + type + " {}\n", QUrl());
            QVERIFY2(component.isError(), type);
        }
    }
};

QUARNS_TEST_MAIN(TestDataObjects)
#include "tst_dataobjects.moc"
