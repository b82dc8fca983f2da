#include "devserver/AuthArea.h"
#include "devserver/CommunityArea.h"
#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "devserver/GamesArea.h"
#include "devserver/MessengerArea.h"
#include "devserver/SupportArea.h"

// Every area of the stand-in, in the order their routes are tried.
void installAreas(DevServer &server)
{
    // First: its demo accounts are the ones the other areas' demo data uses.
    server.addArea(std::make_unique<AuthArea>());
    server.addArea(std::make_unique<FilesArea>());
    server.addArea(std::make_unique<CommunityArea>());
    // After the community area: it takes game and server titles from here.
    server.addArea(std::make_unique<GamesArea>());
    server.addArea(std::make_unique<SupportArea>());
    server.addArea(std::make_unique<MessengerArea>());
}
