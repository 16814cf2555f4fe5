// korvane: the desktop assistant's window.
//
// The whole command line is "--open-section chat" or "--create-note TEXT": the two shortcuts
// of the system. A second korvane hands its shortcut to the one already running and ends.

#include "app/AppWindowActivation.h"
#include "app/KorvaneApp.h"
#include "app/intents/IntentBus.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QStringList>

#include <algorithm>

int main(int argc, char *argv[])
{
    // The command line is read as given, before Qt sees it: Qt would take a note such as
    // "-reverse" or "--style=x" for one of its own options, act on it and remove it. Qt gets
    // only the program's name; its settings come from the environment (QT_QPA_PLATFORM etc.).
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    int qtArgumentCount = std::min(argc, 1);
    QApplication application(qtArgumentCount, argv);
    korvane::KorvaneApp::configure(application);

    korvane::intents::IntentBus intents;
    if (const std::optional<int> exitCode = intents.start(arguments))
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
