#pragma once

#include "TestEnvironment.h"

#include "core/Config.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A games folder of a test's own: the launcher's install path points into a
// new temporary folder, and no game keeps a folder an earlier test chose
// (the saved configuration outlives a test function).
class GamesFolder {
public:
    GamesFolder()
        : m_root(TestEnvironment::root() + QStringLiteral("/gamesXXXXXX"))
        , m_games(m_root.path() + QStringLiteral("/Games"))
    {
        QDir().mkpath(m_games);
        Config::instance().setInstallPath(m_games);
        for (int id = 1; id <= 10; ++id)
            Config::instance().setGameInstallDir(id, QString());
    }

    // The temporary folder the games folder is in, for places beside it.
    QString root() const { return m_root.path(); }
    // The launcher's games folder.
    QString games() const { return m_games; }
    QString gameDir(int id) const { return m_games + QStringLiteral("/game_%1").arg(id); }

private:
    QTemporaryDir m_root;
    QString m_games;
};
