#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QVariantList>

class QQmlEngine;

// The interface language: the user's choice ("system", "de", "en"), the
// effective language it resolves to ("de" or "en"), and the installed
// translation catalogues (the launcher's own and the framework's).
class Localization : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString effectiveLanguage READ effectiveLanguage NOTIFY languageChanged)
    Q_PROPERTY(QVariantList available READ available CONSTANT)

public:
    explicit Localization(QObject *parent = nullptr);
    ~Localization() override;

    QString language() const { return m_language; }
    void setLanguage(const QString &language);
    QString effectiveLanguage() const { return m_effectiveLanguage; }
    // {"value", "label"} for "system", "de", "en".
    QVariantList available() const;

    // The engine whose translated texts are re-evaluated on a change.
    // It also learns the effective language as its `uiLanguage`.
    void setEngine(QQmlEngine *engine);
    // Applies the configured choice; run once before the first view exists.
    // From then on a choice read into the settings (made in the user's
    // launcher of another session) applies here too.
    void loadFromConfig();

    static QString resolveLanguage(const QString &choice);
    // The rule itself, for a given list of system interface languages.
    static QString resolveLanguage(const QString &choice, const QStringList &systemLanguages);
    // The effective language the API client sends: "en" until one is applied.
    static QString currentLanguage();
    // That language's locale: how numbers and sizes read in texts for the
    // player. Any thread.
    static QLocale locale();

Q_SIGNALS:
    void languageChanged();

private:
    void followConfig();
    void applyLanguage(const QString &effective);
    void loadQtTranslator(const QString &effective);
    void shareWithEngine();

    QQmlEngine *m_engine = nullptr;
    QTranslator m_appTranslator;
    // Qt's own texts: the widgets and dialogs (qtbase) and Qt Quick's
    // controls and dialogs (qtdeclarative).
    QTranslator m_qtTranslator;
    QTranslator m_qtQuickTranslator;
    QString m_language = QStringLiteral("system");
    QString m_effectiveLanguage;
};
