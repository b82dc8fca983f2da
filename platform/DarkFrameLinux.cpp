/*
 * Leaves the window untouched; the parameter is unnamed because nothing reads it.
 */
#include "platform/DarkFrame.h"

void applyDarkWindowFrame(QWindow *)
{
}
