#pragma once

// The dialogs of a desktop session, shown by zenity (looked up on PATH when
// the tool starts); the message-box fallback asks on the terminal, or gives
// each dialog's safe answer when there is nobody to ask.

#include "repair/platform/Dialogs.h"
#include "repair/RepairTexts.h"

#include <memory>
#include <string>

namespace repair {

// The first executable "zenity" in PATH; empty when there is none.
std::string findOnPath(const std::string &program, const EnvLookup &env);

class ZenityDialogs : public Dialogs {
public:
    explicit ZenityDialogs(std::string zenity)
        : m_zenity(std::move(zenity))
    {
    }
    bool askConfirmation(const std::string &title, const std::string &instruction,
                         const std::string &content, const std::string &button,
                         const std::string &cancel) override;
    void showMessage(const std::string &title, const std::string &instruction,
                     const std::string &content) override;
    std::unique_ptr<ProgressView> openProgress(const std::string &title,
                                               const std::string &instruction,
                                               const std::string &text) override;

private:
    std::string m_zenity;
};

// Message boxes on a terminal: the text on the output, a yes/no question on
// the input. Without a terminal nobody can answer: confirmations count as
// declined and messages go to the output only. No progress dialog; the
// request then runs without one.
class TerminalDialogs : public Dialogs {
public:
    TerminalDialogs(int input, int output, bool interactive, Language language)
        : m_input(input)
        , m_output(output)
        , m_interactive(interactive)
        , m_language(language)
    {
    }
    bool askConfirmation(const std::string &title, const std::string &instruction,
                         const std::string &content, const std::string &button,
                         const std::string &cancel) override;
    void showMessage(const std::string &title, const std::string &instruction,
                     const std::string &content) override;
    std::unique_ptr<ProgressView> openProgress(const std::string &, const std::string &,
                                               const std::string &) override
    {
        return nullptr;
    }

private:
    void print(const std::string &text);

    int m_input;
    int m_output;
    bool m_interactive;
    Language m_language;
};

// zenity when it is on PATH and a display is set, else the terminal
// (interactive when standard input and error are terminals).
std::unique_ptr<Dialogs> desktopDialogs(const EnvLookup &env, Language language);

} // namespace repair
