/*
 * Builds one fixed list of names on the first call and returns the same list to each later caller.
 */
#include "core/ContextProperties.h"

const QStringList &contextPropertyNames()
{
    // Static, because a reference is returned: it stays valid after the call, and callers share
    // the list without building it again.
    static const QStringList names{
        QStringLiteral("sessionManager"),    QStringLiteral("apiClient"),
        QStringLiteral("appConfig"),         QStringLiteral("wsClient"),
        QStringLiteral("authService"),       QStringLiteral("friendsService"),
        QStringLiteral("categoriesService"), QStringLiteral("gamesService"),
        QStringLiteral("gameUpdater"),       QStringLiteral("newsService"),
        QStringLiteral("autoUpdater"),       QStringLiteral("autostart"),
        QStringLiteral("supportService"),    QStringLiteral("inboxService"),
        QStringLiteral("messengerService"),  QStringLiteral("profileService"),
        QStringLiteral("progressService"),   QStringLiteral("safeUrl"),
        QStringLiteral("startHidden"),       QStringLiteral("localization"),
    };
    return names;
}
