#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// One owned game as the library's models keep it: what the search and the
// rows need, and the record as given (a map) or as sent (JSON, made into a
// map only when asked).
struct LibraryGame {
    int id = 0;
    QString title;       // as shown; empty when the record has none
    QString foldedTitle; // compared with the search
    QVariantMap record;
    QJsonObject json;
    bool fromJson = false;

    QVariantMap recordMap() const { return fromJson ? json.toVariantMap() : record; }
};
