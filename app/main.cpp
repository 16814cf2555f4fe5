// korvane: the desktop assistant's window.

#include "app/AppIntentCommandLine.h"
#include "app/KorvaneApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    korvane::KorvaneApp::configure(application);

    // System shortcuts arrive as command-line options.
    if (const std::optional<int> exitCode = korvane::runAppIntentCommandLine(application.arguments()))
        return *exitCode;

    korvane::KorvaneApp app;
    app.launch();
    return application.exec();
}
