#pragma once

// Starts a program from an open file, detached: the started program is not
// a child of the tool and outlives it. Starting from the descriptor (not the
// path) means the file that was checked is the file that runs.

#include <string>
#include <vector>

namespace repair {

class ProcessStart {
public:
    virtual ~ProcessStart() = default;
    // 0 when the program started, else the system's error code. arguments
    // excludes the program name, which is given separately.
    virtual int startDetached(int fd, const std::string &programName,
                              const std::vector<std::string> &arguments) = 0;
};

// fork, a new session, fork again, fexecve: the tool waits only for the
// start, never for the program.
class LinuxProcessStart : public ProcessStart {
public:
    int startDetached(int fd, const std::string &programName,
                      const std::vector<std::string> &arguments) override;
};

} // namespace repair
