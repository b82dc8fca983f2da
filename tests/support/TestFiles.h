#pragma once

#include <QByteArray>
#include <QString>

// Whole files in and out of a test's folders.

// The file's bytes; "<missing>" when it cannot be read, so that a missing
// file never compares equal to an empty one.
QByteArray readFile(const QString &path);

// Writes bytes to path, replacing what was there and making the folders on
// the way. A file that cannot be written whole fails the running test.
void writeFile(const QString &path, const QByteArray &bytes);

// What a kill leaves is the folder as it is at that moment: a copy of its
// files (hidden ones included) into to, taken while nothing moves in it.
bool copyFolder(const QString &from, const QString &to);
