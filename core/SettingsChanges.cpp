/*
 * Records which settings changed, as whole keys or single members, with the number of the latest
 * change but not the value. A key sits in only one of the two maps, since a whole-key change
 * absorbs its members. For a save, appliedTo() takes the values from the current settings; once
 * the file is read back, dropStanding() removes the entries it confirms.
 */
#include "core/SettingsChanges.h"

void SettingsChanges::changedKey(const QString &key, quint64 change)
{
    m_keys.insert(key, change);
    // The whole key goes as it is now: its members are part of it.
    m_members.remove(key);
}

void SettingsChanges::changedMember(const QString &key, const QString &member, quint64 change)
{
    // A key changed whole goes whole, now as of this change.
    if (const auto whole = m_keys.find(key); whole != m_keys.end())
        whole.value() = change;
    else
        m_members[key].insert(member, change);
}

void SettingsChanges::clear()
{
    m_keys.clear();
    m_members.clear();
}

QJsonObject SettingsChanges::appliedTo(QJsonObject base, const QJsonObject &current) const
{
    for (auto changed = m_keys.cbegin(); changed != m_keys.cend(); ++changed) {
        const QString &key = changed.key();
        const auto it = current.constFind(key);
        if (it != current.constEnd())
            base.insert(key, it.value());
        else
            base.remove(key);
    }
    for (auto it = m_members.cbegin(); it != m_members.cend(); ++it) {
        const QJsonObject mine = current.value(it.key()).toObject();
        // Starting from the base's object keeps members that were not changed here. With base
        // {"a":1,"b":2}, current {"a":5} and only "a" recorded, the result is {"a":5,"b":2}.
        QJsonObject theirs = base.value(it.key()).toObject();
        for (auto changed = it.value().cbegin(); changed != it.value().cend(); ++changed) {
            const QString &member = changed.key();
            const auto value = mine.constFind(member);
            if (value != mine.constEnd())
                theirs.insert(member, value.value());
            else
                theirs.remove(member);
        }
        // Written back even when the last member was removed, so the key then stays with an empty
        // object.
        base.insert(it.key(), theirs);
    }
    return base;
}

void SettingsChanges::dropStanding(const QJsonObject &file, const QJsonObject &current,
                                   quint64 savedUpTo)
{
    // A key missing on both sides stands as well (its removal is on disk).
    m_keys.removeIf([&](const auto &key) {
        // Both conditions must hold: with savedUpTo 6, a change numbered 7 stays even if the
        // values are equal, and change 5 stays if they differ.
        return key.value() <= savedUpTo && file.value(key.key()) == current.value(key.key());
    });
    for (auto it = m_members.begin(); it != m_members.end();) {
        const QJsonObject mine = current.value(it.key()).toObject();
        const QJsonObject theirs = file.value(it.key()).toObject();
        it.value().removeIf([&](const auto &member) {
            return member.value() <= savedUpTo &&
                   theirs.value(member.key()) == mine.value(member.key());
        });
        // A key whose members are all gone must leave the map too, or isEmpty() would go on
        // reporting changes.
        it = it.value().isEmpty() ? m_members.erase(it) : std::next(it);
    }
}
