#pragma once

// The last step of a repair: the verified installer runs silently over the
// installation, in its install mode and folder, with its log in the
// launcher's data folder. Every switch is one argument of its own, so no
// folder name can add switches; the tool waits only for the start.

#include "repair/Installation.h"
#include "repair/platform/ProcessStart.h"

#include <string>
#include <vector>

namespace repair {

// "/SILENT" "/SUPPRESSMSGBOXES" "/NORESTART" "/CLOSEAPPLICATIONS", then
// "/ALLUSERS" or "/CURRENTUSER", "/DIR=<path>" (not for an empty path or the
// root) and "/LOG=<dataFolder>/reparatur-setup.log" when dataFolder is not
// empty.
std::vector<std::string> installerArguments(const Installation &installation,
                                            const std::string &dataFolder);

// Starts the installer open at fd (path names it for the installer's own
// view). The log switch is added only while the data folder exists as a
// folder. False with error set to the userError text when it did not start.
bool startInstaller(int fd, const std::string &path, const Installation &installation,
                    const EnvLookup &env, ProcessStart &starter, std::string &error,
                    Language language = Language::English);

} // namespace repair
