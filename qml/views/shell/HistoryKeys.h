#pragma once

#include <QKeySequence>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The key sequences of the navigation history: Alt+Left / Alt+Right plus the
// platform's own Back / Forward keys. Each sequence appears once: on Linux
// the platform's Back is Alt+Left too, and two shortcuts on one key are
// ambiguous, so neither would fire.
class HistoryKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList back READ back CONSTANT)
    Q_PROPERTY(QStringList forward READ forward CONSTANT)

public:
    explicit HistoryKeys(QObject *parent = nullptr);

    QStringList back() const;
    QStringList forward() const;

    // `first`, then every binding of `key` that differs from those before it,
    // in portable text.
    static QStringList uniqueSequences(const QKeySequence &first, QKeySequence::StandardKey key);
};
