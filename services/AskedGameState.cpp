/*
 * Checks that a game folder still is what the player was shown before an answer acts on it, and
 * words the refusal when it is not. nameOf turns a folder into the same names the page stores in
 * state, holds compares that name and the installed version, and changedText builds the message
 * from the answer and the folder's present state. All three read the GameFolder they are given and
 * change nothing.
 */
#include "services/AskedGameState.h"

#include <QCoreApplication>

QString AskedGameState::nameOf(const GameFolder &folder)
{
    // Asked before state(), because such a folder has the state UninstallUnfinished, as
    // changedText shows. Without this line a stopped removal of leftovers would go by the same
    // name as a stopped uninstall, and holds could not tell them apart.
    if (folder.isLeftoversRemovalUnfinished())
        return QStringLiteral("removeFilesUnfinished");
    const QString name = GameFolder::stateName(folder.state());
    return name.isEmpty() ? QStringLiteral("notInstalled") : name;
}

bool AskedGameState::holds(const GameFolder &folder) const
{
    if (!isSet())
        return true;
    // The state must match whether or not a version is known. Asked on "removeFilesUnfinished", a
    // folder that has since become "notInstalled" fails here, before any version is looked at.
    if (nameOf(folder) != state)
        return false;
    // Another version is another installation: uninstalling, updating or
    // checking v1.0 is not what was asked of v1.1.
    return !folder.isInstalled() || folder.markerVersion() == version;
}

QString AskedGameState::changedText(Answer answer, const GameFolder &folder)
{
    const char *context = "AskedGameState";
    QString done;
    // There is no default branch here or in the switch below: a new Answer or State needs its own
    // case, or its half of the message stays empty.
    switch (answer) {
    case Answer::Uninstall:
        done = QCoreApplication::translate(
            context, "Nothing was deleted: the game changed since the page showed it.");
        break;
    case Answer::Install:
        done = QCoreApplication::translate(
            context, "Nothing was installed: the game changed since the page showed it.");
        break;
    case Answer::Update:
        done = QCoreApplication::translate(
            context, "Nothing was updated: the game changed since the page showed it.");
        break;
    case Answer::Verify:
        done = QCoreApplication::translate(
            context, "Nothing was checked: the game changed since the page showed it.");
        break;
    }
    const QString version = folder.markerVersion();
    QString now;
    switch (folder.state()) {
    case GameFolder::State::Installed:
        // A marker without a version gets the shorter sentence, so the player never reads an empty
        // "(v)".
        now = version.isEmpty()
                  ? QCoreApplication::translate(context, "It is installed now.")
                  : QCoreApplication::translate(context, "It is installed now (v%1).").arg(version);
        break;
    case GameFolder::State::UpdateUnfinished:
        now = version.isEmpty()
                  ? QCoreApplication::translate(context,
                                                "It is installed now, but an update of it did "
                                                "not finish.")
                  : QCoreApplication::translate(context,
                                                "It is installed now (v%1), but an update of it "
                                                "did not finish.")
                        .arg(version);
        break;
    case GameFolder::State::InstallUnfinished:
        now = QCoreApplication::translate(context,
                                          "An installation of it did not finish: some of its "
                                          "files are there, but it is not installed.");
        break;
    case GameFolder::State::UninstallUnfinished:
        now = folder.isLeftoversRemovalUnfinished()
                  ? QCoreApplication::translate(context, "Removing the files that an unfinished "
                                                         "installation of it left did not finish.")
                  : QCoreApplication::translate(
                        context, "An uninstall of it did not finish: part of its files "
                                 "are still there.");
        break;
    case GameFolder::State::NotInstalled:
        now = QCoreApplication::translate(context, "It is not installed now.");
        break;
    }
    return done + QLatin1Char(' ') + now;
}
