#pragma once

// What the tool shows: a confirmation, a message and a progress dialog. The
// flow talks to this interface only; the desktop implementation runs zenity,
// the fallback asks on the terminal, and tests answer from a script.

#include <memory>
#include <string>

namespace repair {

// An open progress dialog. The caller updates it between ticks and closes it
// when the work has ended.
class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void setText(const std::string &text) = 0;
    // Leaves the pulsating mode for good and shows permille (0 to 1000).
    virtual void setPermille(int permille) = 0;
    // Waits for about one tick (200 ms); false once the user has cancelled
    // or closed the dialog.
    virtual bool tick() = 0;
    virtual void close() = 0;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // True only when the user chose the button; Cancel, closing, and a
    // dialog that could not be shown give false.
    virtual bool askConfirmation(const std::string &title, const std::string &instruction,
                                 const std::string &content, const std::string &button,
                                 const std::string &cancel) = 0;
    // An error message; returns when it is closed.
    virtual void showMessage(const std::string &title, const std::string &instruction,
                             const std::string &content) = 0;
    // A pulsating progress dialog with a Cancel button, or null when this
    // backend has none (the work then runs without one).
    virtual std::unique_ptr<ProgressView> openProgress(const std::string &title,
                                                       const std::string &instruction,
                                                       const std::string &text) = 0;
};

} // namespace repair
