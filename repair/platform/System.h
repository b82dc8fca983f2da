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

} // namespace repair
