#pragma once

#include <QString>

#include <functional>

// Fatal start-up notices (a message box on other systems). The default shows
// the text on stderr; callers also put it into the log. Tests install their
// own handler to record what would have been shown.
void showAlert(const QString &caption, const QString &text);

using AlertHandler = std::function<void(const QString &caption, const QString &text)>;
// Replaces the handler; an empty handler restores the default.
void setAlertHandler(AlertHandler handler);
