// The stand-in for the OpenAI Realtime API that scripts/screenshots points korvane at, so that a
// voice session can be shown recording without a network: a loopback WebSocket server that
// greets every connection with "session.created" and then only listens. It prints its base URL
// on the first line of its standard output and runs until its standard input closes.
#include "tests/support/RealtimeServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    korvane::test::RealtimeServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "screenshot-realtime-server: cannot listen on the loopback interface\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(server.baseUrl().toString()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
