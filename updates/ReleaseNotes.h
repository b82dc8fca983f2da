#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantList>

// The release notes of the versions newer than the running one, as the views
// show them: maps with "version", "date" and "lines", in the file's order.
// Lines come from the language's array, or from "en" when that is missing or
// empty; blank lines are dropped, and so are entries without any line.
QVariantList releaseNotesFrom(const QJsonObject &changelog, const QString &runningVersion,
                              const QString &language);
