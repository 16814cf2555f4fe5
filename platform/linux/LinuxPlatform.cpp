#include "platform/Platform.h"
#include "platform/simulated/SimulatedDesktop.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

SimulatedDesktop &desktop()
{
    static SimulatedDesktop instance;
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

} // namespace platform

} // namespace korvane
