#pragma once

class QWindow;

// Asks the window system for the dark window frame. The desktop theme decides
// the frame on Linux, so this does nothing there; it stays a hook so that the
// calling code keeps one place for it.
void applyDarkWindowFrame(QWindow *window);
