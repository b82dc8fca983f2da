#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The signed-in user's level and experience, the achievements of the profile
// being viewed, and the banners, titles and frames with the current choice.
// Titles and descriptions come from the server in the interface language.
class ProgressService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QVariantList achievements READ achievements NOTIFY achievementsChanged)
    Q_PROPERTY(QVariantList banners READ banners NOTIFY bannersChanged)
    Q_PROPERTY(QString selectedBanner READ selectedBanner NOTIFY bannersChanged)
    Q_PROPERTY(QVariantList titles READ titles NOTIFY cosmeticsChanged)
    Q_PROPERTY(QVariantList frames READ frames NOTIFY cosmeticsChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY cosmeticsChanged)
    Q_PROPERTY(QString selectedFrame READ selectedFrame NOTIFY cosmeticsChanged)

public:
    explicit ProgressService(QObject *parent = nullptr);
    ~ProgressService() override;

    QVariantMap progress() const { return m_progress; }
    QVariantList achievements() const { return m_achievements; }
    QVariantList banners() const { return m_banners; }
    QString selectedBanner() const { return m_selectedBanner; }
    QVariantList titles() const { return m_titles; }
    QVariantList frames() const { return m_frames; }
    QString selectedTitle() const { return m_selectedTitle; }
    QString selectedFrame() const { return m_selectedFrame; }

    Q_INVOKABLE void fetchProgress();
    Q_INVOKABLE void fetchAchievements(int userId);
    Q_INVOKABLE void fetchBanners();
    Q_INVOKABLE void chooseBanner(const QString &key);
    Q_INVOKABLE void fetchCosmetics(const QString &kind);
    Q_INVOKABLE void chooseCosmetic(const QString &kind, const QString &key);

    // "?lang=" and the effective interface language, worked out anew each time.
    static QString languageSuffix();
    static QVariantMap progressFromReply(const QJsonObject &progress);

public Q_SLOTS:
    void clear();

Q_SIGNALS:
    void progressChanged();
    void achievementsChanged();
    void bannersChanged();
    void cosmeticsChanged();
    void error(const QString &message);
    // The server stored a choice of the own profile: "banner", "title" or
    // "frame". Emitted before the list of that kind is fetched again.
    void choiceSaved(const QString &kind);

private:
    using Handler = std::function<void(bool, const QJsonObject &)>;
    // Runs the handler only while the same account is signed in.
    Handler current(Handler handler);

    QVariantMap m_progress;
    QVariantList m_achievements;
    QVariantList m_banners;
    QVariantList m_titles;
    QVariantList m_frames;
    QString m_selectedTitle;
    QString m_selectedFrame;
    QString m_selectedBanner;
    // Raised at sign-out; replies to requests of an earlier value are dropped.
    quint64 m_generation = 0;
    // The profile whose achievements were asked for last.
    int m_achievementsUser = 0;
};
