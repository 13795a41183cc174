// A program that routes its exit signals as KelvarHomeEx does, for the
// signal tests. Usage: exit_signal_probe [hang]
// Prints "ready" once the signals are routed and "exiting <signal>" when one
// arrives; then ends with status 0, or with "hang" never ends by itself.

#include "app/shell/ExitSignals.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool hang = argc > 1 && std::strcmp(argv[1], "hang") == 0;
    CExitSignals routed([hang](int signal) {
        std::printf("exiting %d\n", signal);
        std::fflush(stdout);
        while (hang)
            ::pause();
        QCoreApplication::exit(0);
    });
    if (!routed.IsInstalled())
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
