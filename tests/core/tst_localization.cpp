/*
 * Follows a language choice from the settings to the texts shown. The choice and the system's
 * language list are resolved to de or en, the matching catalogues are installed, the choice is
 * saved through Config, and the QML engine and listeners are told. Config and the installed
 * translators belong to the whole process, so tests share them: init() resets the settings, and
 * each test that reads texts sets the language it needs. Saving and noticing outside changes
 * happen beside the caller, so tests wait before they compare.
 */
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "core/Localization.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QQmlEngine>
#include <QSignalSpy>

// The language choice, its resolution, the installed catalogues and what
// the rest of the launcher sees of it.
class TestLocalization : public QObject {
    Q_OBJECT

    static QString channelLostText()
    {
        // Looked up anew on each call, so it shows the catalogue installed at that moment. Context
        // and source text must match the catalogue entry exactly; otherwise translate() returns
        // the English source.
        return QCoreApplication::translate("WebSocketClient",
                                           "Connection lost. Trying again every minute.");
    }
    static QString frameworkCancel()
    {
        // A text from Qt's base catalogue, which shows that the framework's own texts switch along
        // with the launcher's.
        return QCoreApplication::translate("QPlatformTheme", "Cancel");
    }
    // A text of Qt Quick's own dialogs.
    static QString frameworkQuickSize()
    {
        return QCoreApplication::translate("FontDialogContent", "Size");
    }
    static QString configFile() { return Config::configFilePath(); }

private Q_SLOTS:
    void init()
    {
        // Runs before each test and each data row. The saved file goes before the load, so a
        // language saved by the previous test cannot be read back.
        QFile::remove(configFile());
        Config::instance().load(":/config/launcher_config.json");
    }

    void resolution_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("effective");
        QTest::newRow("de") << "de" << QStringList{"en-US"} << "de";
        // The choice is trimmed and compared without regard to case, and an explicit choice beats
        // the system's list.
        QTest::newRow("EN with blanks") << " EN " << QStringList{"de-DE"} << "en";
        // The list is walked in order and the region is ignored: fr-FR has no catalogue, so de-AT
        // decides.
        QTest::newRow("system fr, de-AT") << "system" << QStringList{"fr-FR", "de-AT"} << "de";
        // Order matters: en-US stands before de, so English wins although German is available.
        QTest::newRow("system fr, en-US, de")
            << "system" << QStringList{"fr", "en-US", "de"} << "en";
        // English is the fallback when no entry matches, and also when the list is empty.
        QTest::newRow("system fr only") << "system" << QStringList{"fr-FR"} << "en";
        QTest::newRow("system empty") << "system" << QStringList{} << "en";
        QTest::newRow("system EN-GB capitals") << "system" << QStringList{"EN-GB", "de"} << "en";
        // An unknown choice is treated like "system", not like English: de-CH makes it German.
        QTest::newRow("unknown choice") << "fr" << QStringList{"de-CH"} << "de";
    }
    void resolution()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, system);
        QFETCH(QString, effective);
        QCOMPARE(Localization::resolveLanguage(choice, system), effective);
    }

    void startsInEnglishAndAppliesTheConfiguredChoice()
    {
        // No earlier test creates a Localization, so this reads the default of a fresh process.
        // Moving the check behind a test that switches to German could break it.
        QCOMPARE(Localization::currentLanguage(), QString("en"));
        Config::instance().setLanguage("de");
        Localization localization;
        // Construction applies nothing: Config already says de, but the choice reads "system" and
        // the effective language is empty until loadFromConfig().
        QCOMPARE(localization.language(), QString("system"));
        QVERIFY(localization.effectiveLanguage().isEmpty());
        LogCapture log;
        QSignalSpy changed(&localization, &Localization::languageChanged);
        localization.loadFromConfig();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(localization.language(), QString("de"));
        QCOMPARE(localization.effectiveLanguage(), QString("de"));
        QCOMPARE(Localization::currentLanguage(), QString("de"));
        // The whole list is compared, so any additional message while loading German fails here.
        QCOMPARE(log.messages(), QStringList{"Interface language: de"});
        QCOMPARE(channelLostText(), QString("Verbindung verloren. Neuer Versuch jede Minute."));
        // Qt's catalogues may not be installed on the machine, so each is checked only if its file
        // exists. The base and Qt Quick catalogues are separate files and are tested separately.
        if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm"))
            QCOMPARE(frameworkCancel(), QString("Abbrechen"));
        if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                          "/qtdeclarative_de.qm"))
            QCOMPARE(frameworkQuickSize(), QString("Größe"));

        // Switching to English removes both catalogues.
        QQmlEngine engine;
        localization.setEngine(&engine);
        log.clear();
        localization.setLanguage("en");
        QCOMPARE(channelLostText(), QString("Connection lost. Trying again every minute."));
        QCOMPARE(frameworkCancel(), QString("Cancel"));
        QCOMPARE(frameworkQuickSize(), QString("Size"));
        QCOMPARE(Localization::currentLanguage(), QString("en"));
        QVERIFY(log.contains("Interface language: en"));
        QCOMPARE(Config::instance().language(), QString("en"));
        // One signal from loadFromConfig() and one from the switch to English.
        QCOMPARE(changed.count(), 2);
    }

    void setLanguageNormalisesAndIgnoresOthers()
    {
        Localization localization;
        localization.loadFromConfig();
        QSignalSpy changed(&localization, &Localization::languageChanged);
        localization.setLanguage("  DE ");
        QCOMPARE(localization.language(), QString("de"));
        QCOMPARE(changed.count(), 1);
        // Saved to the file at once (beside the caller).
        QVERIFY(Config::instance().finishSaving(20000));
        // The wait above matters: init() removed the file, so reading before the save has finished
        // could find nothing.
        QFile file(configFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\"ui_language\": \"de\""));

        // An unsupported language, an empty one and the current choice are each ignored without a
        // signal, and de stays selected.
        for (const QString &ignored : {QString("fr"), QString(), QString("de")})
            localization.setLanguage(ignored);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(localization.language(), QString("de"));
    }

    void sameEffectiveLanguageStillRetranslates()
    {
        Localization localization;
        Config::instance().setLanguage("de");
        localization.loadFromConfig();
        QQmlEngine engine;
        localization.setEngine(&engine);
        // "system" resolves to "de" here: no new catalogue, but the choice is
        // saved and the signal goes out.
        qputenv("LANGUAGE", "de_DE");
        // Whether a changed LANGUAGE reaches the system locale at run time depends on the
        // platform, so the outcome is tested first and the test is skipped where it has no effect.
        const bool systemIsGerman = Localization::resolveLanguage("system") == "de";
        if (!systemIsGerman)
            QSKIP("the system locale cannot be switched to German here");
        // Starts after loadFromConfig(), whose own message would otherwise be found. The missing
        // message is how the test sees that no catalogue was installed again.
        LogCapture log;
        QSignalSpy changed(&localization, &Localization::languageChanged);
        localization.setLanguage("system");
        QCOMPARE(changed.count(), 1);
        QVERIFY(!log.contains("Interface language: de"));
        QCOMPARE(Config::instance().language(), QString("system"));
    }

    void pluralForms_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        // English needs plural entries as well: without them the source would come out as "1
        // hour(s)".
        QTest::newRow("en 1 hour") << "en"
                                   << "SettingsView"
                                   << "%n hour(s)" << 1 << "1 hour";
        QTest::newRow("en 2 hours") << "en"
                                    << "SettingsView"
                                    << "%n hour(s)" << 2 << "2 hours";
        // Zero takes the plural form in English.
        QTest::newRow("en 0 hours") << "en"
                                    << "SettingsView"
                                    << "%n hour(s)" << 0 << "0 hours";
        QTest::newRow("en 7 days") << "en"
                                   << "SettingsView"
                                   << "%n day(s)" << 7 << "7 days";
        // The same source text exists in several contexts, and each context has its own entry to
        // translate.
        QTest::newRow("en 1 day chat") << "en"
                                       << "ChatView"
                                       << "%n day(s)" << 1 << "1 day";
        QTest::newRow("en 1 unread") << "en"
                                     << "NavBar"
                                     << "Friends list (Ctrl+F) - %n unread message(s)" << 1
                                     << "Friends list (Ctrl+F) - 1 unread message";
        QTest::newRow("de 1 Stunde") << "de"
                                     << "SettingsView"
                                     << "%n hour(s)" << 1 << "1 Stunde";
        QTest::newRow("de 168 Stunden") << "de"
                                        << "SettingsView"
                                        << "%n hour(s)" << 168 << "168 Stunden";
        QTest::newRow("de 2 Tage") << "de"
                                   << "ChatView"
                                   << "%n day(s)" << 2 << "2 Tage";
        QTest::newRow("de 1 Tag") << "de"
                                  << "SettingsView"
                                  << "%n day(s)" << 1 << "1 Tag";
    }
    void pluralForms()
    {
        QFETCH(QString, language);
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(int, count);
        QFETCH(QString, expected);
        Localization localization;
        // A new Localization starts with the choice "system", so en and de both count as a change
        // and take effect without loadFromConfig().
        localization.setLanguage(language);
        // The count both selects the plural form and replaces %n: 168 with the German hour text
        // gives "168 Stunden". The temporary byte arrays live until the call has returned its
        // string.
        QCOMPARE(QCoreApplication::translate(context.toUtf8().constData(),
                                             source.toUtf8().constData(), nullptr, count),
                 expected);
    }

    // The user's launcher in another session chose another language: one
    // choice for the user, so it applies here too, to the texts shown; a
    // choice made here afterwards is saved again, also the one this
    // launcher had before.
    void aChoiceMadeInAnotherSessionAppliesHere()
    {
        Config::instance().setLanguage("en");
        Localization localization;
        localization.loadFromConfig();
        QQmlEngine engine;
        localization.setEngine(&engine);
        QCOMPARE(channelLostText(), QString("Connection lost. Trying again every minute."));
        QSignalSpy changed(&localization, &Localization::languageChanged);

        // The save of "en" has to finish first; a write still pending could replace the file
        // edited below and undo the outside change.
        QVERIFY(Config::instance().finishSaving(20000));
        QFile file(configFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The settings are read whole and only the language is replaced, so the other keys keep
        // their values.
        QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
        // The same QFile is opened again further down, which fails on a file that is still open.
        file.close();
        settings.insert("ui_language", "de");
        QVERIFY(writeFileAtomically(configFile(), QJsonDocument(settings).toJson()));
        // The change arrives through the event loop, so this keeps processing events until the
        // language is de or the time runs out. A plain QCOMPARE would look too early.
        QTRY_COMPARE(localization.language(), QString("de"));
        QCOMPARE(localization.effectiveLanguage(), QString("de"));
        QCOMPARE(engine.uiLanguage(), QString("de"));
        QCOMPARE(channelLostText(), QString("Verbindung verloren. Neuer Versuch jede Minute."));
        QCOMPARE(changed.count(), 1);

        // English is also what this process saved last, so a comparison with its own last save
        // would wrongly skip the write. Reading the file again shows that it was written.
        localization.setLanguage("en");
        QCOMPARE(localization.effectiveLanguage(), QString("en"));
        QVERIFY(Config::instance().finishSaving(20000));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("ui_language").toString(),
                 QString("en"));
    }

    // Views read the effective language from the engine, which follows it.
    void engineLearnsTheLanguage()
    {
        QQmlEngine engine;
        Localization localization;
        localization.setLanguage("de");
        // Attached after the choice was made, so setEngine() itself must pass on the current
        // language; the switch below covers a later change.
        localization.setEngine(&engine);
        QCOMPARE(engine.uiLanguage(), QString("de"));
        localization.setLanguage("en");
        QCOMPARE(engine.uiLanguage(), QString("en"));
    }

    // Sizes in the texts for the player read as the interface language
    // writes numbers, as the bars of the views do.
    void sizesInTextsFollowTheLanguage()
    {
        Localization localization;
        localization.setLanguage("de");
        // SI units count in thousands: 4200000 bytes are 4.2 MB, written with a comma in German.
        // In the English case below, 221200 bytes give 221.2 kB with a point.
        QCOMPARE(Localization::locale().formattedDataSize(4200000, 1, QLocale::DataSizeSIFormat),
                 QStringLiteral("4,2 MB"));
        localization.setLanguage("en");
        QCOMPARE(Localization::locale().formattedDataSize(221200, 1, QLocale::DataSizeSIFormat),
                 QStringLiteral("221.2 kB"));
    }

    void availableLanguages()
    {
        Localization localization;
        // With German active the last label is still "English" and not "Englisch": each language
        // is listed under its own name.
        localization.setLanguage("de");
        const QVariantList options = localization.available();
        // QCOMPARE leaves the test on a mismatch, so the loop below cannot index past the end of a
        // shorter list.
        QCOMPARE(options.size(), 3);
        const QStringList expected{"system:System", "de:Deutsch", "en:English"};
        for (int i = 0; i < 3; ++i) {
            const QVariantMap option = options[i].toMap();
            QCOMPARE(option.value("value").toString() + ":" + option.value("label").toString(),
                     expected[i]);
        }
    }
};

QUARNS_TEST_GUI_MAIN(TestLocalization)
#include "tst_localization.moc"
