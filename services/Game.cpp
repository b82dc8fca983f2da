/*
 * Each setter passes its field and the new value to assignProperty and emits the shared changed()
 * only when that returns true, so a listener learns that something differs but not which property.
 * Every call signals by itself: filling a game through five setters can emit up to five times,
 * with the object half filled in between.
 */
#include "services/Game.h"

#include "services/AssignProperty.h"

Game::Game(QObject *parent)
    : QObject(parent)
{
}

Game::~Game() = default;

void Game::setId(int value)
{
    if (assignProperty(m_id, value))
        Q_EMIT changed();
}

void Game::setTitle(const QString &value)
{
    if (assignProperty(m_title, value))
        Q_EMIT changed();
}

void Game::setSlug(const QString &value)
{
    if (assignProperty(m_slug, value))
        Q_EMIT changed();
}

void Game::setDescription(const QString &value)
{
    if (assignProperty(m_description, value))
        Q_EMIT changed();
}

void Game::setCoverImageUrl(const QString &value)
{
    if (assignProperty(m_coverImageUrl, value))
        Q_EMIT changed();
}

void Game::setBannerImageUrl(const QString &value)
{
    if (assignProperty(m_bannerImageUrl, value))
        Q_EMIT changed();
}

void Game::setVersion(const QString &value)
{
    if (assignProperty(m_version, value))
        Q_EMIT changed();
}

void Game::setInstallSizeBytes(qlonglong value)
{
    if (assignProperty(m_installSizeBytes, value))
        Q_EMIT changed();
}

void Game::setExecutablePath(const QString &value)
{
    if (assignProperty(m_executablePath, value))
        Q_EMIT changed();
}

// Leaves installedVersion alone: the two are set by separate calls, so a listener may see one
// updated before the other.
void Game::setInstalled(bool value)
{
    if (assignProperty(m_installed, value))
        Q_EMIT changed();
}

void Game::setInstalledVersion(const QString &value)
{
    if (assignProperty(m_installedVersion, value))
        Q_EMIT changed();
}
