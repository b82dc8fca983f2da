#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QQmlEngine;
class QTranslator;

// What a QML test may ask of its runner, exposed as the context property
// `qmlTest`: the interface language, the clipboard and a place for artefacts.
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

private:
    QPointer<QQmlEngine> m_engine;
    QTranslator *m_translator = nullptr;
};
