#include "core/SettingsChanges.h"

void SettingsChanges::changedKey(const QString &key)
{
    m_keys.insert(key);
    // The whole key goes as it is now: its members are part of it.
    m_members.remove(key);
}

void SettingsChanges::changedMember(const QString &key, const QString &member)
{
    if (!m_keys.contains(key))
        m_members[key].insert(member);
}

void SettingsChanges::clear()
{
    m_keys.clear();
    m_members.clear();
}

QJsonObject SettingsChanges::appliedTo(QJsonObject base, const QJsonObject &current) const
{
    for (const QString &key : m_keys) {
        const auto it = current.constFind(key);
        if (it != current.constEnd())
            base.insert(key, it.value());
        else
            base.remove(key);
    }
    for (auto it = m_members.cbegin(); it != m_members.cend(); ++it) {
        const QJsonObject mine = current.value(it.key()).toObject();
        QJsonObject theirs = base.value(it.key()).toObject();
        for (const QString &member : it.value()) {
            const auto value = mine.constFind(member);
            if (value != mine.constEnd())
                theirs.insert(member, value.value());
            else
                theirs.remove(member);
        }
        base.insert(it.key(), theirs);
    }
    return base;
}

void SettingsChanges::dropStanding(const QJsonObject &file, const QJsonObject &current)
{
    // A key missing on both sides stands as well (its removal is on disk).
    m_keys.removeIf([&](const QString &key) { return file.value(key) == current.value(key); });
    for (auto it = m_members.begin(); it != m_members.end();) {
        const QJsonObject mine = current.value(it.key()).toObject();
        const QJsonObject theirs = file.value(it.key()).toObject();
        it.value().removeIf(
            [&](const QString &member) { return theirs.value(member) == mine.value(member); });
        it = it.value().isEmpty() ? m_members.erase(it) : std::next(it);
    }
}
