#include "repair/Installation.h"
#include "repair/platform/DesktopDialogs.h"
#include "repair/platform/ProcessStart.h"
#include "repair/platform/System.h"
#include "repair/RepairFlow.h"

#include <csignal>

// RerideDudaRuvedidiRepair: reinstalls the launcher over its own
// installation. Takes no arguments; the exit code is the outcome.
int main(int, char **)
{
    // A dialog or a server that goes away must not end the tool by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Nor a file-size limit: a write past it fails and is reported. Caught,
    // not ignored, so the installer it starts gets the default back.
    struct sigaction onSizeLimit {};
    onSizeLimit.sa_handler = [](int) {};
    ::sigaction(SIGXFSZ, &onSizeLimit, nullptr);

    repair::RepairContext context;
    context.env = repair::systemEnvironment();
    context.language = repair::launcherLanguage(context.env);
    context.toolFolder = repair::programFolder();
    const std::unique_ptr<repair::Dialogs> dialogs =
        repair::desktopDialogs(context.env, context.language);
    repair::LinuxProcessStart starter;
    context.dialogs = dialogs.get();
    context.starter = &starter;
    return repair::runRepair(context);
}
