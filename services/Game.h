/*
 * Holds one game's data as a QObject whose properties can be read, written and watched through the
 * meta-object system, QML bindings included. Getters return the stored members directly, while the
 * setters report through a single signal, so one change makes bindings on every property look
 * again. Nothing here loads, saves or validates: a new object has just its defaults until someone
 * sets it.
 */
#pragma once

#include <QObject>
#include <QString>

// One game as named properties. The services hand games to the views as JSON
// records; this type exists for code that wants an object instead.
class Game : public QObject {
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString slug READ slug WRITE setSlug NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString coverImageUrl READ coverImageUrl WRITE setCoverImageUrl NOTIFY changed)
    Q_PROPERTY(QString bannerImageUrl READ bannerImageUrl WRITE setBannerImageUrl NOTIFY changed)
    Q_PROPERTY(QString version READ version WRITE setVersion NOTIFY changed)
    Q_PROPERTY(
        qlonglong installSizeBytes READ installSizeBytes WRITE setInstallSizeBytes NOTIFY changed)
    Q_PROPERTY(QString executablePath READ executablePath WRITE setExecutablePath NOTIFY changed)
    Q_PROPERTY(bool installed READ installed WRITE setInstalled NOTIFY changed)
    Q_PROPERTY(
        QString installedVersion READ installedVersion WRITE setInstalledVersion NOTIFY changed)

public:
    // Q_INVOKABLE lets the meta-object system construct the class, as QMetaObject::newInstance()
    // does. A game given a parent is deleted with it.
    Q_INVOKABLE explicit Game(QObject *parent = nullptr);
    ~Game() override;

    int id() const { return m_id; }
    QString title() const { return m_title; }
    QString slug() const { return m_slug; }
    QString description() const { return m_description; }
    QString coverImageUrl() const { return m_coverImageUrl; }
    QString bannerImageUrl() const { return m_bannerImageUrl; }
    QString version() const { return m_version; }
    qlonglong installSizeBytes() const { return m_installSizeBytes; }
    QString executablePath() const { return m_executablePath; }
    bool installed() const { return m_installed; }
    QString installedVersion() const { return m_installedVersion; }

    void setId(int value);
    void setTitle(const QString &value);
    void setSlug(const QString &value);
    void setDescription(const QString &value);
    void setCoverImageUrl(const QString &value);
    void setBannerImageUrl(const QString &value);
    void setVersion(const QString &value);
    void setInstallSizeBytes(qlonglong value);
    void setExecutablePath(const QString &value);
    void setInstalled(bool value);
    void setInstalledVersion(const QString &value);

Q_SIGNALS:
    // Carries no value, so a receiver reads back the getters it cares about.
    void changed();

private:
    int m_id = 0;
    QString m_title;
    QString m_slug;
    QString m_description;
    QString m_coverImageUrl;
    QString m_bannerImageUrl;
    // Unlike the other texts this one does not start empty: a game whose version was never set
    // reads as 1.0.0, while its installedVersion reads as empty.
    QString m_version = QStringLiteral("1.0.0");
    // 64 bits, as a 32-bit int ends just below 2 GiB.
    qlonglong m_installSizeBytes = 0;
    QString m_executablePath;
    bool m_installed = false;
    QString m_installedVersion;
};
