#include "platform/simulated/SimulatedDesktop.h"

#include <QMutexLocker>

namespace korvane {

qint64 SimulatedDesktop::launch(const QString &name, const QString &bundleIdentifier, bool frontmost)
{
    QMutexLocker lock(&m_mutex);
    RunningApplication app{m_nextPid++, name, bundleIdentifier};
    addRunning(app, frontmost);
    return app.pid;
}

void SimulatedDesktop::addRunning(const RunningApplication &app, bool frontmost)
{
    QMutexLocker lock(&m_mutex);
    m_running.append(app);
    if (frontmost)
        m_frontmost = app.pid;
}

void SimulatedDesktop::quit(qint64 pid)
{
    QMutexLocker lock(&m_mutex);
    m_running.removeIf([pid](const RunningApplication &a) { return a.pid == pid; });
    if (m_frontmost == pid)
        m_frontmost.reset();
}

void SimulatedDesktop::setFrontmost(std::optional<qint64> pid)
{
    QMutexLocker lock(&m_mutex);
    m_frontmost = pid;
}

std::optional<RunningApplication> SimulatedDesktop::frontmost() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_frontmost)
        return std::nullopt;
    for (const auto &app : m_running) {
        if (app.pid == *m_frontmost)
            return app;
    }
    return std::nullopt;
}

QList<RunningApplication> SimulatedDesktop::running() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

bool SimulatedDesktop::activate(qint64 pid, ActivationOptions options)
{
    QMutexLocker lock(&m_mutex);
    record(QStringLiteral("activate %1 options=%2").arg(pid).arg(options.toInt()));
    for (const auto &app : m_running) {
        if (app.pid == pid) {
            m_frontmost = pid;
            return true;
        }
    }
    return false;
}

void SimulatedDesktop::install(const InstalledApplication &app)
{
    QMutexLocker lock(&m_mutex);
    m_installed.append(app);
}

std::optional<QString> SimulatedDesktop::pathFor(const QString &bundleIdentifier) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto &app : m_installed) {
        if (app.bundleIdentifier == bundleIdentifier)
            return app.path;
    }
    return std::nullopt;
}

std::optional<QString> SimulatedDesktop::open(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    record(QStringLiteral("open %1").arg(path));
    if (m_openError)
        return m_openError;
    for (const auto &app : m_installed) {
        if (app.path != path)
            continue;
        for (const auto &running : m_running) {
            if (running.bundleIdentifier == app.bundleIdentifier) {
                m_frontmost = running.pid;
                return std::nullopt;
            }
        }
        launch(app.name, app.bundleIdentifier, true);
        return std::nullopt;
    }
    return QStringLiteral("The application at %1 could not be found.").arg(path);
}

void SimulatedDesktop::setOpenError(std::optional<QString> error)
{
    QMutexLocker lock(&m_mutex);
    m_openError = std::move(error);
}

void SimulatedDesktop::setScriptHandler(ScriptHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_scriptHandler = std::move(handler);
}

AppleScriptResult SimulatedDesktop::runScript(const QString &source)
{
    ScriptHandler handler;
    {
        QMutexLocker lock(&m_mutex);
        m_scripts.append(source);
        record(QStringLiteral("script %1").arg(source.section(QLatin1Char('\n'), 0, 0)));
        handler = m_scriptHandler;
    }
    if (!handler)
        return AppleScriptResult::failure(QStringLiteral("No script handler in the simulated desktop."));
    return handler(source);
}

QStringList SimulatedDesktop::scriptsRun() const
{
    QMutexLocker lock(&m_mutex);
    return m_scripts;
}

QStringList SimulatedDesktop::log() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

void SimulatedDesktop::clearLog()
{
    QMutexLocker lock(&m_mutex);
    m_log.clear();
    m_scripts.clear();
}

void SimulatedDesktop::record(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    m_log.append(line);
}

std::optional<RunningApplication> SimulatedWorkspace::frontmostApplication() const
{
    return m_desktop.frontmost();
}

QList<RunningApplication> SimulatedWorkspace::runningApplications() const
{
    return m_desktop.running();
}

bool SimulatedWorkspace::activateApplication(qint64 pid, ActivationOptions options)
{
    return m_desktop.activate(pid, options);
}

std::optional<QString> SimulatedWorkspace::applicationPath(const QString &bundleIdentifier) const
{
    return m_desktop.pathFor(bundleIdentifier);
}

Task<std::optional<QString>> SimulatedWorkspace::openApplication(QString path)
{
    co_return m_desktop.open(path);
}

void SimulatedWorkspace::revealInFileViewer(const QString &path)
{
    m_desktop.record(QStringLiteral("reveal %1").arg(path));
}

void SimulatedWorkspace::activateSelf()
{
    m_desktop.record(QStringLiteral("activate-self"));
}

} // namespace korvane
