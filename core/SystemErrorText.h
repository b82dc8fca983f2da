#pragma once

#include <QString>

// A system error (errno) in the launcher's own words and language, for a
// sentence the user reads ("Settings could not be saved (…: no
// permission)"): the common causes by name (a full disk, the session's
// file-size limit, no permission, a read-only disk, a folder in the way, not
// found, a read or write fault, no connection, timed out), any other by its
// number. The system's own text,
// which is English whatever the launcher's language, belongs in the log.
QString systemErrorText(int errorNumber);
