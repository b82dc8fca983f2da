#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Points the launcher's log at a fresh file for the lifetime of the object
// and reads back what was written.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    QString path() const;
    // The message texts (without time and level) of every line so far.
    QStringList messages() const;
    // Whole lines as written.
    QStringList lines() const;
    bool contains(const QString &message) const;
    int count(const QString &message) const;
    void clear();

private:
    QTemporaryDir m_dir;
    QString m_previous;
};
