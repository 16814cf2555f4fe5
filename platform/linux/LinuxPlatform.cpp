#include "platform/Platform.h"
#include "platform/linux/SockDiagSocketOwner.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace korvane {

namespace {

// Linux has no counterpart of the workspace's application list or of activation, so those come
// from the simulated desktop; showing a folder opens it in the desktop's file manager.
class LinuxWorkspace final : public SimulatedWorkspace {
public:
    using SimulatedWorkspace::SimulatedWorkspace;

    void revealInFileViewer(const QString &path) override
    {
        SimulatedWorkspace::revealInFileViewer(path);
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty())
            return;
        // The file manager shows the folder itself; a missing folder opens nothing.
        const QFileInfo info(path);
        if (!info.exists())
            return;
        QProcess::startDetached(opener, {QDir::cleanPath(info.absoluteFilePath())});
    }
};

class LinuxAppleScriptRunner final : public AppleScriptRunner {
public:
    AppleScriptResult run(const QString &) override
    {
        return AppleScriptResult::failure(QStringLiteral("AppleScript is not available on this system."));
    }
};

// Linux has no Accessibility interface for other applications' windows and no way to post
// events into them, so window control runs against the simulated desktop. KORVANE_SCENE names a
// scene file (docs/control.md) that seeds it with a Lightroom window; every request made of it is
// then echoed to the standard error, so a person can see what a command did.
SimulatedDesktop &desktop()
{
    static SimulatedDesktop instance;
    static const bool seeded = [] {
        const QString scene = qEnvironmentVariable("KORVANE_SCENE");
        if (scene.isEmpty())
            return false;
        if (const auto error = instance.loadSceneFile(scene)) {
            std::fprintf(stderr, "korvane: %s\n", qPrintable(*error));
            return false;
        }
        instance.setLogObserver([](const QString &line) {
            std::fprintf(stderr, "simulated desktop: %s\n", qPrintable(line));
        });
        return true;
    }();
    Q_UNUSED(seeded);
    return instance;
}

} // namespace

namespace platform {

Workspace &workspace()
{
    static LinuxWorkspace instance(desktop());
    return instance;
}

AppleScriptRunner &appleScriptRunner()
{
    static LinuxAppleScriptRunner instance;
    return instance;
}

AccessibilityClient &accessibilityClient()
{
    static SimulatedAccessibilityClient instance(desktop());
    return instance;
}

EventPoster &eventPoster()
{
    static SimulatedEventPoster instance(desktop());
    return instance;
}

ListeningSocketOwner &listeningSocketOwner()
{
    static SockDiagSocketOwner instance;
    return instance;
}

} // namespace platform

} // namespace korvane
