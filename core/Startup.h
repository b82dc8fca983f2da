#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// Pieces of the start-up sequence that run before the application object
// exists or that tests exercise on their own.

// Value to give QT_SCALE_FACTOR, or an empty array when it stays untouched:
// a set QT_SCALE_FACTOR always wins, then VEV_UI_SCALE (0.5..4), then the
// "ui_scale" setting (read only when needed; 0 means "auto").
QByteArray chooseScaleFactor(const QByteArray &qtScaleFactor, const QByteArray &vevUiScale,
                             const std::function<double()> &readSetting);

// Steps 2 and 3 of the start: keeps and removes QT_SCALE_FACTOR_ROUNDING_POLICY,
// selects the pass-through rounding and sets QT_SCALE_FACTOR when a scale was
// chosen. Returns the rounding policy the environment had.
QByteArray prepareScaleEnvironment();

// The rounding policy warning, empty when none is due.
QString roundingPolicyWarning(const QByteArray &savedPolicy);

// The "UI scale factor: ..." line.
QString uiScaleLogLine(const QByteArray &qtScaleFactor);

bool hasAutostartFlag(const QStringList &arguments);

// Runs `work` once `window` says it has shown its first frame (its
// `firstFrameShown` property, which also covers a hidden window and one that
// never draws), from the event loop, so that it does not delay that frame.
// Runs it at once when there is no window or the frame is already shown.
void afterFirstFrame(QObject *window, const std::function<void()> &work);
