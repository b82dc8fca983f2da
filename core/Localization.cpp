/*
 * Turns the stored language choice into an effective language and installs the matching
 * translation catalogues. A change, whether set here or read from the configuration, is resolved
 * and applied, then followed by a retranslation of the QML engine and a signal. The initial load
 * skips the retranslation and starts listening to the configuration. The effective language is
 * also kept in one process-wide value behind a mutex, which other threads can read without
 * touching the object.
 */
#include "core/Localization.h"

#include "core/Config.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMutex>
#include <QQmlEngine>
#include <QVariantMap>

namespace {

// Every use must hold languageMutex(). The value is created on first use, so it is ready whatever
// the order of start-up.
QString &currentLanguageValue()
{
    static QString value = QStringLiteral("en");
    return value;
}

// Texts of the download threads read the language too.
QMutex &languageMutex()
{
    static QMutex mutex;
    return mutex;
}

bool isChoice(const QString &value)
{
    return value == QLatin1String("system") || value == QLatin1String("de") ||
           value == QLatin1String("en");
}

} // namespace

Localization::Localization(QObject *parent)
    : QObject(parent)
{
}

Localization::~Localization()
{
    QCoreApplication::removeTranslator(&m_appTranslator);
    QCoreApplication::removeTranslator(&m_qtTranslator);
    QCoreApplication::removeTranslator(&m_qtQuickTranslator);
}

QVariantList Localization::available() const
{
    const auto option = [](const QString &value, const QString &label) {
        return QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
    };
    return {option(QStringLiteral("system"), QStringLiteral("System")),
            option(QStringLiteral("de"), QStringLiteral("Deutsch")),
            option(QStringLiteral("en"), QStringLiteral("English"))};
}

QString Localization::currentLanguage()
{
    const QMutexLocker lock(&languageMutex());
    return currentLanguageValue();
}

QLocale Localization::locale()
{
    return QLocale(currentLanguage());
}

QString Localization::resolveLanguage(const QString &choice)
{
    return resolveLanguage(choice, QLocale::system().uiLanguages());
}

QString Localization::resolveLanguage(const QString &choice, const QStringList &systemLanguages)
{
    const QString normalised = choice.trimmed().toLower();
    if (normalised == QLatin1String("de") || normalised == QLatin1String("en"))
        return normalised;
    // "system" and unknown values come here. The order of the list decides: "fr-FR", "de-AT",
    // "en-US" gives "de", since French is passed over; a list with neither language gives English.
    for (const QString &entry : systemLanguages) {
        if (entry.startsWith(QLatin1String("de"), Qt::CaseInsensitive))
            return QStringLiteral("de");
        if (entry.startsWith(QLatin1String("en"), Qt::CaseInsensitive))
            return QStringLiteral("en");
    }
    return QStringLiteral("en");
}

void Localization::loadFromConfig()
{
    m_language = Config::instance().language();
    applyLanguage(resolveLanguage(m_language));
    Q_EMIT languageChanged();
    // Calling this again adds no second connection.
    connect(&Config::instance(), &Config::configChanged, this, &Localization::followConfig,
            Qt::UniqueConnection);
}

void Localization::followConfig()
{
    const QString chosen = Config::instance().language();
    // A configuration change that leaves the language alone, or that setLanguage() caused itself,
    // ends here.
    if (chosen == m_language)
        return;
    m_language = chosen;
    applyLanguage(resolveLanguage(chosen));
    if (m_engine)
        m_engine->retranslate();
    Q_EMIT languageChanged();
}

void Localization::setLanguage(const QString &language)
{
    const QString normalised = language.trimmed().toLower();
    if (!isChoice(normalised) || normalised == m_language)
        return;
    // Stored before the configuration is written, so that followConfig() finds nothing to do if
    // the write signals a change.
    m_language = normalised;
    // Writes and saves the configuration file when the stored value changes.
    Config::instance().setLanguage(normalised);
    applyLanguage(resolveLanguage(normalised));
    if (m_engine)
        m_engine->retranslate();
    Q_EMIT languageChanged();
}

void Localization::applyLanguage(const QString &effective)
{
    {
        // The lock covers just the assignment, so threads asking for the language do not wait for
        // catalogues to load.
        const QMutexLocker lock(&languageMutex());
        currentLanguageValue() = effective;
    }
    // Going from "system" to "de" on a German system changes the choice but not the result, so the
    // catalogues stay.
    if (effective == m_effectiveLanguage)
        return;

    // English has a catalogue too: it holds only the plural forms, so that
    // "%n hour(s)" reads "1 hour" and "2 hours".
    QCoreApplication::removeTranslator(&m_appTranslator);
    const QString name = QStringLiteral("quarns_") + effective;
    if (m_appTranslator.load(name, QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&m_appTranslator);
    else
        logWarning(QStringLiteral("Translation not found: ") + name);
    loadQtTranslator(effective);

    // Must be set before shareWithEngine(), which reads it.
    m_effectiveLanguage = effective;
    shareWithEngine();
    logInfo(QStringLiteral("Interface language: ") + effective);
}

void Localization::setEngine(QQmlEngine *engine)
{
    // The engine and the language may arrive in either order; whichever comes second passes the
    // language on. The engine is not owned, so it must stay alive while it is set here.
    m_engine = engine;
    shareWithEngine();
}

void Localization::shareWithEngine()
{
    // Views read the language as Qt.uiLanguage, for dates among others.
    if (m_engine && !m_effectiveLanguage.isEmpty())
        m_engine->setUiLanguage(m_effectiveLanguage);
}

void Localization::loadQtTranslator(const QString &effective)
{
    QCoreApplication::removeTranslator(&m_qtTranslator);
    QCoreApplication::removeTranslator(&m_qtQuickTranslator);
    // Qt's own texts are written in English, so there is nothing to load.
    if (effective == QLatin1String("en"))
        return;
    const QStringList folders = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    // The launcher's own folder is tried before Qt's, and the first that loads wins. When neither
    // does, those texts stay in English without a warning.
    const auto load = [&folders](QTranslator &translator, const QString &name) {
        for (const QString &folder : folders) {
            if (translator.load(name, folder)) {
                QCoreApplication::installTranslator(&translator);
                return;
            }
        }
    };
    load(m_qtTranslator, QStringLiteral("qtbase_") + effective);
    load(m_qtQuickTranslator, QStringLiteral("qtdeclarative_") + effective);
}
