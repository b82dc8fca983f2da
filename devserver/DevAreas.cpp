#include "devserver/DevServer.h"

// Every area of the stand-in, in the order their routes are tried.
void installAreas(DevServer &server)
{
    Q_UNUSED(server);
}
