#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>

class QQmlEngine;
class QTranslator;
class RecordingNotifications;

// What a QML test may ask of its runner, exposed as the context property
// `qmlTest`: the interface language, the clipboard, a place for artefacts,
// a look into the shown folder picker, and the desktop's notifications,
// which in every QML test go to a recording double, never to a desktop.
class QmlTestHelper : public QObject {
    Q_OBJECT

public:
    explicit QmlTestHelper(QObject *parent = nullptr);
    ~QmlTestHelper() override;

    void setEngine(QQmlEngine *engine);

    // "de" installs the launcher's German catalogue, "en" removes it; the
    // engine retranslates every qsTr binding at once and takes the language
    // as its `uiLanguage`, as the launcher's localization does. False for
    // any other language or a catalogue that cannot be loaded.
    Q_INVOKABLE bool setLanguage(const QString &language);

    // Stands in for the system's locale ("de_DE", "en_US"): what QML reads
    // as Qt.locale() and what dates formatted without a locale follow.
    Q_INVOKABLE void setSystemLocale(const QString &name) const;

    Q_INVOKABLE QString clipboardText() const;
    Q_INVOKABLE void setClipboardText(const QString &text) const;

    // An absolute path for a file the test leaves for people to look at
    // (screenshots): <build folder>/test-artifacts/<fileName>, folder created.
    Q_INVOKABLE QString artifactPath(const QString &fileName) const;

    Q_INVOKABLE bool makeFolder(const QString &path) const;
    // Every path at or below folder reads as on a drive that runs no
    // program ("noexec"); "" restores the file systems' own answer.
    Q_INVOKABLE void pretendNoExecDrive(const QString &folder) const;
    // Writes a file with its folders (a file of the user's).
    Q_INVOKABLE bool writeTextFile(const QString &path, const QString &text) const;
    Q_INVOKABLE QString readTextFile(const QString &path) const;

    // The folder picker of Qt's widget fallback while one is shown (empty
    // texts when none or more than one is): the folder it shows and the
    // name typed into it; typing puts a name there as a user would.
    Q_INVOKABLE QString shownFolderPickerFolder() const;
    Q_INVOKABLE QString shownFolderPickerTypedText() const;
    Q_INVOKABLE bool typeIntoShownFolderPicker(const QString &text) const;

    // The notices shown through the desktop's notifications, in order, as
    // maps of title, text, timeoutMs and tag; a click on one as the desktop
    // reports it.
    Q_INVOKABLE QVariantList desktopNotices() const;
    Q_INVOKABLE void clearDesktopNotices();
    Q_INVOKABLE void clickDesktopNotice(int tag);

private:
    std::unique_ptr<RecordingNotifications> m_notifications;
    QPointer<QQmlEngine> m_engine;
    QTranslator *m_translator = nullptr;
};
