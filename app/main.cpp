// korvane: the desktop assistant's window.
//
// The whole command line is "--open-section chat" or "--create-note TEXT": the two shortcuts
// of the system. A second korvane hands its shortcut to the one already running and ends.

#include "app/AppWindowActivation.h"
#include "app/KorvaneApp.h"
#include "app/intents/IntentBus.h"
#include "platform/Platform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    korvane::KorvaneApp::configure(application);

    korvane::intents::IntentBus intents;
    if (const std::optional<int> exitCode = intents.start(application.arguments()))
        return *exitCode;

    korvane::KorvaneApp app;
    app.launch();
    // A shortcut run from outside brings the window to the front, on top of landing in the
    // conversation.
    korvane::AppWindowActivation activation(korvane::platform::workspace());
    QObject::connect(&intents, &korvane::intents::IntentBus::activationRequested, &app,
                     [&activation] { activation.activateAppWindows(); });
    return application.exec();
}
