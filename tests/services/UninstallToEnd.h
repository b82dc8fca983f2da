#pragma once

#include "services/GamesService.h"

#include <QSignalSpy>
#include <QString>

// How an uninstall ended: the refusal, or the run's outcome and its text.
struct UninstallEnd {
    QString refusal;
    QString outcome;
    QString message;
};

// Uninstalls the game and waits for the end of the run.
inline UninstallEnd uninstallToEnd(GamesService &service, int gameId)
{
    QSignalSpy ended(&service, &GamesService::uninstallEnded);
    UninstallEnd end;
    end.refusal = service.uninstallGame(gameId);
    if (!end.refusal.isEmpty())
        return end;
    if (ended.isEmpty() && !ended.wait(30000)) {
        end.outcome = QStringLiteral("<no end>");
        return end;
    }
    end.outcome = ended.first().at(1).toString();
    end.message = ended.first().at(2).toString();
    return end;
}
