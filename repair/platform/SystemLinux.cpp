#include "repair/platform/System.h"

#include <unistd.h>

#include <cerrno>

#include <cstdlib>

namespace repair {

EnvLookup systemEnvironment()
{
    return [](const char *name) -> std::optional<std::string> {
        if (const char *value = std::getenv(name))
            return std::string(value);
        return std::nullopt;
    };
}

std::string programFolder()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || std::size_t(n) >= sizeof buffer)
        return {};
    std::string path(buffer, std::size_t(n));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void writeLogLine(const std::string &line)
{
    const std::string whole = "RerideDudaRuvedidiRepair: " + line + "\n";
    std::size_t done = 0;
    while (done < whole.size()) {
        const ssize_t n = write(STDERR_FILENO, whole.data() + done, whole.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

} // namespace repair
