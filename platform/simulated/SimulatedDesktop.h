#pragma once

#include "platform/AppleScriptRunner.h"
#include "platform/Workspace.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace korvane {

// An in-memory desktop: installed and running applications, which one is in front, and a log of
// everything that was asked of it. Tests script it and read the log; on Linux the application
// uses it where the desktop has no counterpart.
class SimulatedDesktop {
public:
    struct InstalledApplication {
        QString path;
        QString bundleIdentifier;
        QString name;
    };

    // Applications
    qint64 launch(const QString &name, const QString &bundleIdentifier, bool frontmost = true);
    void addRunning(const RunningApplication &app, bool frontmost = false);
    void quit(qint64 pid);
    void setFrontmost(std::optional<qint64> pid);
    std::optional<RunningApplication> frontmost() const;
    QList<RunningApplication> running() const;
    bool activate(qint64 pid, ActivationOptions options);

    void install(const InstalledApplication &app);
    std::optional<QString> pathFor(const QString &bundleIdentifier) const;
    // Opening an installed application launches it (or brings it forward); `openError`, when set,
    // makes every open fail with that description.
    std::optional<QString> open(const QString &path);
    void setOpenError(std::optional<QString> error);

    // Scripts: the handler decides each script's result; without one every script fails.
    using ScriptHandler = std::function<AppleScriptResult(const QString &source)>;
    void setScriptHandler(ScriptHandler handler);
    AppleScriptResult runScript(const QString &source);
    QStringList scriptsRun() const;

    // The log: one line per request, such as "activate 12 options=1", "open /Applications/X.app",
    // "reveal /home/u/folder", "activate-self", "script <first line>".
    QStringList log() const;
    void clearLog();
    void record(const QString &line);

private:
    mutable QRecursiveMutex m_mutex;
    QList<RunningApplication> m_running;
    std::optional<qint64> m_frontmost;
    QList<InstalledApplication> m_installed;
    std::optional<QString> m_openError;
    ScriptHandler m_scriptHandler;
    QStringList m_scripts;
    QStringList m_log;
    qint64 m_nextPid = 1000;
};

class SimulatedWorkspace : public Workspace {
public:
    explicit SimulatedWorkspace(SimulatedDesktop &desktop) : m_desktop(desktop) {}

    std::optional<RunningApplication> frontmostApplication() const override;
    QList<RunningApplication> runningApplications() const override;
    bool activateApplication(qint64 pid, ActivationOptions options) override;
    std::optional<QString> applicationPath(const QString &bundleIdentifier) const override;
    Task<std::optional<QString>> openApplication(QString path) override;
    void revealInFileViewer(const QString &path) override;
    void activateSelf() override;

protected:
    SimulatedDesktop &m_desktop;
};

class SimulatedAppleScriptRunner : public AppleScriptRunner {
public:
    explicit SimulatedAppleScriptRunner(SimulatedDesktop &desktop) : m_desktop(desktop) {}
    AppleScriptResult run(const QString &source) override { return m_desktop.runScript(source); }

private:
    SimulatedDesktop &m_desktop;
};

} // namespace korvane
