#pragma once

// The process's own facts: its environment and the folder of its program
// file.

#include "repair/RepairTexts.h"

#include <string>

namespace repair {

// Reads the process environment.
EnvLookup systemEnvironment();

// The folder of the running program file (without trailing "/"); empty when
// the system does not say.
std::string programFolder();

// One line of the tool's log, its standard error: what the user is told in
// other words (the system's own error texts), and why. Never fails.
void writeLogLine(const std::string &line);

} // namespace repair
