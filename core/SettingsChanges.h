#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <limits>

// What one launcher changed in the settings since it last wrote them: whole
// keys, and single members of the keys that hold one entry per game or game
// key ("game_install_paths"). Launchers of one user share the settings file;
// a save puts exactly these changes on top of what the file holds at that
// moment, so what another launcher wrote meanwhile stays, down to the
// other games' entries of the same map.
class SettingsChanges {
public:
    // The whole key changed (set or removed) as the launcher's change
    // number `change`; a save carries every change up to its number.
    void changedKey(const QString &key, quint64 change = 0);
    // One member of an object-valued key changed (set or removed).
    void changedMember(const QString &key, const QString &member, quint64 change = 0);

    bool isEmpty() const { return m_keys.isEmpty() && m_members.isEmpty(); }
    void clear();

    // base with the changes put on top, each as current (this launcher's
    // settings in memory) holds it now: a key or member missing there is
    // removed. A member of a key that base holds as something else than an
    // object starts an object of its own.
    QJsonObject appliedTo(QJsonObject base, const QJsonObject &current) const;
    // Forgets the changes that file (as read back from disk after a save
    // that carried the changes up to number savedUpTo) holds as current
    // holds them now: only those are no longer this launcher's alone. A
    // change made after that save stays even where the file happens to
    // hold its value: a save still on its way may write an older one.
    void dropStanding(const QJsonObject &file, const QJsonObject &current,
                      quint64 savedUpTo = std::numeric_limits<quint64>::max());

private:
    // Each with the number of its last change.
    QHash<QString, quint64> m_keys;
    QHash<QString, QHash<QString, quint64>> m_members;
};
