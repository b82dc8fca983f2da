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
