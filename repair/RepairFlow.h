#pragma once

// The repair from start to exit: check that the tool runs from the folder
// the launcher's installation registered, ask, fetch the installer of the
// installed (or the current) version behind a progress dialog, check it once
// more through the open file and start that same file over the installation.
// Exit codes: 0 the installer was started, 1 declined or cancelled, 2 a
// message was shown.

#include "repair/HttpGet.h"
#include "repair/platform/CurlLibrary.h"
#include "repair/platform/Dialogs.h"
#include "repair/platform/ProcessStart.h"
#include "repair/RepairDialogs.h"
#include "repair/RepairTexts.h"

#include <functional>
#include <string>

namespace repair {

struct RepairContext {
    EnvLookup env;
    std::string toolFolder;
    Language language = Language::English;
    Dialogs *dialogs = nullptr;
    ProcessStart *starter = nullptr;
    // Opens the network library (libcurl); false with the loader's reason
    // when it cannot. Tests put a missing one here.
    std::function<bool(std::string *reason)> openNetworkLibrary = [](std::string *reason) {
        return curlLibrary(reason) != nullptr;
    };
    // Only the tests change these (their CA, shorter stalls).
    HttpOptions http;
    std::int64_t sizeCap = std::int64_t(2) << 30;
    ThreadStart threadStart = startDetachedThread;
};

// The domain of the maker's web site, named in the not-found hint.
inline constexpr const char *kWebSite = "quarns.net";

int runRepair(const RepairContext &context);

} // namespace repair
