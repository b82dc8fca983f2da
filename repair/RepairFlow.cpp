/*
 * Carries one repair through from the installation lookup to the started installer, leaving at the
 * first step that fails or is declined. Each request gets a Run from runFor, is executed by
 * RepairDialogs::runWithProgress, and leaves its error text, file path and expected hash in that
 * Run. A version that cannot be fetched leads to a second request for the channel's current one,
 * after a second question. Only the state Ready reaches the final check, where a single descriptor
 * serves for hashing, changing the mode and starting.
 */
#include "repair/RepairFlow.h"

#include "repair/Installation.h"
#include "repair/InstallerStart.h"
#include "repair/JsonReader.h"
#include "repair/platform/System.h"
#include "repair/Sha256.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace repair {
namespace {

// The Run is handed on by pointer and not deleted in this flow, since a cancelled worker may still
// be using it when runWithProgress returns. The language is set twice because the HTTP options
// carry their own copy, which the assignment of context.http has just overwritten.
Run *runFor(const RepairContext &context, const std::string &url)
{
    Run *run = &newRun();
    run->url = url;
    run->downloadDir = downloadFolder(context.env);
    run->http = context.http;
    run->http.language = context.language;
    run->language = context.language;
    run->sizeCap = context.sizeCap;
    return run;
}

} // namespace

int runRepair(const RepairContext &context)
{
    const Language lang = context.language;
    RepairDialogs dialogs(*context.dialogs, lang, context.threadStart);
    const std::string failed = pick(lang, "Repair not possible", "Reparatur nicht möglich");

    // Comes before any request, so the partial files it finds do not belong to a download of this
    // run.
    deleteLeftovers(context.env);

    const std::optional<Installation> installation =
        findInstallation(context.toolFolder, context.env);
    // Without a matching desktop entry there is neither a version to request nor a folder to
    // install into, so the flow ends before any question is asked.
    if (!installation) {
        dialogs.showMessage(
            pick(lang, "No installation found", "Keine Installation gefunden"),
            (lang == Language::German ? "In diesem Ordner ist " + std::string(kLauncherName) +
                                            " nicht als installiert eingetragen:\n"
                                      : std::string(kLauncherName) +
                                            " is not registered as installed in this folder:\n") +
                context.toolFolder +
                // The installed desktop entry carries the tool as its action.
                pick(lang,
                     "\n\nThe repair tool only works from the installation folder. Easiest: "
                     "right-click ",
                     "\n\nDas Reparaturwerkzeug arbeitet nur aus dem Installationsordner heraus. "
                     "Am einfachsten: im Anwendungsmenü der Arbeitsumgebung mit der rechten "
                     "Maustaste auf ") +
                kLauncherName +
                pick(lang,
                     " in your desktop's application menu and choose \"Repair launcher\". If it "
                     "is not listed there, download and install the launcher again from ",
                     " klicken und „Launcher reparieren“ wählen. Fehlt der Eintrag dort, den "
                     "Launcher neu von ") +
                kWebSite + pick(lang, ".", " herunterladen und installieren."));
        return 2;
    }

    // Without libcurl nothing can be downloaded: said before the user is
    // asked, in place of the loader's refusal to start the tool at all.
    std::string libraryError;
    if (!context.openNetworkLibrary(&libraryError)) {
        writeLogLine(std::string(kCurlFileName) + " could not be loaded: " + libraryError);
        dialogs.showMessage(failed, curlMissingText(lang));
        return 2;
    }

    if (!dialogs.askConfirmation(
            pick(lang, "Repair the launcher?", "Launcher reparieren?"),
            "Version " + installation->version +
                pick(lang,
                     " will be downloaded again and installed over the existing installation:\n",
                     " wird neu heruntergeladen und über die vorhandene Installation gespielt:\n") +
                installation->path +
                pick(lang,
                     "\n\nEvery program file is replaced. Settings, login and installed games "
                     "are kept. A running launcher is closed and started again afterwards.",
                     "\n\nJede Programmdatei wird dabei ersetzt. Einstellungen, Anmeldung und "
                     "installierte Spiele bleiben erhalten. Ein laufender Launcher wird beendet "
                     "und danach neu gestartet."),
            pick(lang, "Repair", "Reparieren")))
        return 1;

    // Needs no error branch, as missing or malformed settings come back as defaults. The API
    // address has no trailing "/", which is why the paths appended below begin with one.
    const LauncherSettings settings = readConfig(context.env);
    const bool plain = isPlainVersion(installation->version);

    Run *run = runFor(context,
                      settings.apiUrl + "/api/launcher/manifest?version=" + installation->version);
    // NotFound is the starting value so that an installed version which is not plain skips the
    // first request and goes straight to the offer of the current version. The address built with
    // such a version just above is then never requested.
    std::int32_t state = NotFound;
    if (plain)
        state = dialogs.runWithProgress(*run);

    if (state == NotFound) {
        if (!dialogs.askConfirmation(
                pick(lang, "This version is not available", "Diese Version ist nicht verfügbar"),
                "Version " + installation->version +
                    pick(lang,
                         " is not available for download. Install the current version instead? "
                         "That is an update rather than a plain repair.",
                         " steht nicht zum Herunterladen bereit. Stattdessen die aktuelle "
                         "Version installieren? Das ist dann eine Aktualisierung, keine reine "
                         "Reparatur."),
                pick(lang, "Install current version", "Aktuelle Version installieren")))
            return 1;
        // From here on run points to the second request, so the results read further down belong
        // to whichever request ran last. This one names the channel instead of a version.
        run =
            runFor(context, settings.apiUrl + "/api/launcher/manifest?channel=" + settings.channel);
        // A version that is not plain is not passed on, since comparing versions number by number
        // works only on digits and dots.
        if (plain)
            run->installedVersion = installation->version;
        state = dialogs.runWithProgress(*run);
    }

    std::string error, installerPath, expectedHash;
    {
        // The strings are copied under the lock because a worker that was cancelled but has not
        // finished yet may still write to them.
        std::lock_guard lock(run->mutex);
        error = run->error;
        installerPath = run->installerPath;
        expectedHash = run->expectedHash;
    }

    // Stopping was the user's own choice, so no message follows. This has to come before the test
    // for Ready, which would otherwise show an error dialog for it.
    if (state == Cancelled)
        return 1;
    // Reached only after the second request, because a NotFound from the first one has already led
    // to the question above.
    if (state == NotFound) {
        dialogs.showMessage(failed,
                            pick(lang, "No launcher version is published for this channel.",
                                 "Für diesen Kanal ist keine Launcher-Version veröffentlicht."));
        return 2;
    }
    // Any other outcome that is not Ready is reported with the text the request left in its Run.
    if (state != Ready) {
        dialogs.showMessage(failed, error);
        return 2;
    }

    // The file is opened once: the bytes that are hashed here are the bytes
    // that start, whatever happens to the name in between.
    const int fd = open(installerPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const std::string digest = fd >= 0 ? sha256OfOpenFile(fd) : std::string();
    struct stat info {};
    const bool regular = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // The order matters: the digest must have the form of a SHA-256 value before it is compared,
    // so equality alone is not enough, and fchmod runs only after the hash has matched, so a file
    // with another content is not made executable here. fchmod works on the descriptor and
    // therefore changes the file that was hashed, not whatever the name now refers to. A failed
    // open or mode change takes the same exit as a wrong hash.
    if (!regular || !isSha256Hex(digest) || digest != expectedHash || fchmod(fd, 0700) != 0) {
        if (fd >= 0)
            close(fd);
        unlink(installerPath.c_str());
        dialogs.showMessage(failed, pick(lang,
                                         "The downloaded file changed after it was checked and "
                                         "was deleted.",
                                         "Die heruntergeladene Datei hat sich seit der Prüfung "
                                         "verändert und wurde gelöscht."));
        return 2;
    }
    std::string startError;
    // The descriptor has to stay open until this call returns, because the installer is started
    // through it; it is closed afterwards whether or not the start succeeded.
    const bool started = startInstaller(fd, installerPath, *installation, context.env,
                                        *context.starter, startError, lang);
    close(fd);
    if (!started) {
        dialogs.showMessage(failed, pick(lang, "The installer could not be started:\n",
                                         "Das Installationsprogramm ließ sich nicht starten:\n") +
                                        startError);
        return 2;
    }
    // Means only that the installer was started; its own result is not awaited.
    return 0;
}

} // namespace repair
