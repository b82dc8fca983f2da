/*
 * Builds the installer's command line from the found installation and hands it, with the open file
 * descriptor, to the process starter, turning a non-zero start code into a message in the user's
 * language.
 */
#include "repair/InstallerStart.h"

#include "repair/HttpGet.h"

#include <sys/stat.h>

namespace repair {

std::vector<std::string> installerArguments(const Installation &installation,
                                            const std::string &dataFolder)
{
    std::vector<std::string> args{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                  "/CLOSEAPPLICATIONS",
                                  installation.allUsers ? "/ALLUSERS" : "/CURRENTUSER"};
    // A normalised path ends in "/" only when it is the root. The empty check comes first because
    // back() on an empty string is undefined.
    if (!installation.path.empty() && installation.path.back() != '/')
        args.push_back("/DIR=" + installation.path);
    if (!dataFolder.empty())
        args.push_back("/LOG=" + dataFolder + "/reparatur-setup.log");
    return args;
}

bool startInstaller(int fd, const std::string &path, const Installation &installation,
                    const EnvLookup &env, ProcessStart &starter, std::string &error,
                    Language language)
{
    std::string dataFolder = launcherDataFolder(env);
    struct stat info {};
    // Clearing the name makes installerArguments leave out the log switch; the start itself goes
    // on.
    if (dataFolder.empty() || stat(dataFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        dataFolder.clear();
    const int code = starter.startDetached(fd, path, installerArguments(installation, dataFolder));
    if (code == 0)
        return true;
    error = userError(std::uint32_t(code), language);
    return false;
}

} // namespace repair
