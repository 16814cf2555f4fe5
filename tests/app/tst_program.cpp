// One run of the program as a user meets it, on a private X server: it starts, shows its window
// at least at the minimum size, installs the plug-in, answers a typed "test lightroom connection"
// through korvane-pluginhost, and quits when the window is closed. The application object is the
// one main() runs, with the real services; the typing comes through the X server (xdotool).

#include "app/ConversationWorkspaceView.h"
#include "app/KorvaneApp.h"
#include "app/MainWindow.h"
#include "app/PromptComposerView.h"
#include "core/model/AppModel.h"
#include "tests/support/PluginHostProcess.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace korvane;
using namespace korvane::test;

namespace {

int g_failures = 0;

bool check(bool condition, const char *what)
{
    std::fprintf(stderr, "%s: %s\n", condition ? "PASS" : "FAIL", what);
    if (!condition)
        ++g_failures;
    return condition;
}

// Runs xdotool against the private display and waits for it, events flowing meanwhile.
bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    (void)QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString lastMessage(const AppModel &model)
{
    return model.messages().isEmpty() ? QString() : model.messages().last().content;
}

void exercise(KorvaneApp &app, PluginHostProcess &host, const QString &home)
{
    MainWindow *window = app.mainWindow();
    if (!check(window && QTest::qWaitForWindowExposed(window, 10000), "the main window appears"))
        return;
    check(window->windowTitle() == QStringLiteral("Korvane"), "its title is Korvane");
    const QSize content = window->contentView()->size();
    check(content.width() >= MainWindow::kMinimumContentSize.width()
              && content.height() >= MainWindow::kMinimumContentSize.height(),
          "its content is at least 1120 by 720");

    const QString plugin = PluginHostProcess::pluginFolder(home);
    // Launching ends, and installs the plug-in, once the window has been drawn.
    (void)QTest::qWaitFor([&] { return QFile::exists(QDir(plugin).filePath(QStringLiteral("bridge_token"))); }, 5000);
    check(QFile::exists(QDir(plugin).filePath(QStringLiteral("Info.lua")))
              && QFile::exists(QDir(plugin).filePath(QStringLiteral("bridge_token"))),
          "the plug-in is installed in the Modules folder");
    if (!check(host.start(), "the plug-in host loads the installed plug-in"))
        return;

    (void)QTest::qWaitFor([window] { return window->isActiveWindow(); }, 5000);
    PromptField *field = window->contentView()->workspace()->composer()->field();
    check(field->hasFocus(), "the prompt field has the keyboard");
    check(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                   QStringLiteral("test lightroom connection")}),
          "xdotool types the prompt");
    (void)QTest::qWaitFor([&] { return app.appModel().promptText() == QStringLiteral("test lightroom connection"); }, 5000);
    check(app.appModel().promptText() == QStringLiteral("test lightroom connection"), "the typed text is the prompt");
    check(xdotool({QStringLiteral("key"), QStringLiteral("Return")}), "xdotool presses Return");
    (void)QTest::qWaitFor([&] { return lastMessage(app.appModel()) == QStringLiteral("Connected to Lightroom Classic plugin."); },
                    20000);
    check(lastMessage(app.appModel()) == QStringLiteral("Connected to Lightroom Classic plugin."),
          "the plug-in host answers the connection test");
    check(field->toPlainText().isEmpty(), "the prompt field is empty again");
}

} // namespace

int main(int argc, char *argv[])
{
    VirtualDisplay display;
    if (!display.start())
        return 1;
    qputenv("DISPLAY", display.name());
    qputenv("QT_QPA_PLATFORM", "xcb");
    TemporaryHome home;
    // No desktop session bus here: name one that is not there, so the window system's accessibility
    // bridge and the shortcuts' single-instance check fail at once instead of having the D-Bus
    // library launch a bus of its own (a fork of this threaded process, which hangs under the
    // address sanitizer).
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-session-bus")));
    // The wake-phrase listener finds no sound server, as on a machine without one; it never
    // reaches a desktop's.
    NoSoundServer noSound;

    QApplication application(argc, argv);
    KorvaneApp::configure(application);
    PluginHostProcess host({.catalogJson = "{}", .home = home.path(), .installPlugin = false, .token = {},
                            .extraArguments = {}, .listenPort = 0});
    int exitCode = -1;
    {
        KorvaneApp app;
        app.launch();
        bool closedByWindow = false;
        QTimer::singleShot(0, &application, [&] {
            exercise(app, host, home.path());
            // Closing the window ends the program; if it does not, the bound below does.
            closedByWindow = app.mainWindow()->close();
            QTimer::singleShot(10000, &application, [] { QCoreApplication::exit(99); });
        });
        exitCode = QApplication::exec();
        check(closedByWindow && exitCode == 0, "closing the window quits the program");
    }
    host.stop();
    std::fprintf(stderr, "%d failure(s)\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
