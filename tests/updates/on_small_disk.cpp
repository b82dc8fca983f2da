// Runs a program on a small file system of its own, or beside another that
// does: the user's launchers in two sessions, each a process of its own, on
// one small disk.
//
//   on_small_disk mount FOLDER BYTES PROGRAM [ARGUMENTS...]
//       mounts a file system of BYTES over FOLDER (which must exist), seen
//       by this process alone, and runs PROGRAM in its place;
//   on_small_disk join PID PROGRAM [ARGUMENTS...]
//       sees what the process PID (one started with "mount") mounted, and
//       runs PROGRAM in its place.
//
// Exits with 125 when it cannot be done here (the caller skips), 2 on bad
// arguments or when PROGRAM cannot be run.

#include "PrivateMount.h"

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 4)
        return 2;
    const QByteArray how = argv[1];
    char **program = nullptr;
    bool ready = false;
    if (how == "mount" && argc >= 5) {
        const QByteArray size = "size=" + QByteArray(argv[3]);
        ready = mountPrivateFileSystem(QString::fromLocal8Bit(argv[2]), 0, size.constData());
        program = argv + 4;
    } else if (how == "join") {
        ready = joinPrivateMountsOf(QByteArray(argv[2]).toLongLong());
        program = argv + 3;
    } else {
        return 2;
    }
    if (!ready) {
        std::fprintf(stderr, "on_small_disk: no file system of its own can be mounted here\n");
        return kNoPrivateMount;
    }
    ::execv(program[0], program);
    std::perror("on_small_disk");
    return 2;
}
