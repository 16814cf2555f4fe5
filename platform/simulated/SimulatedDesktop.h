#pragma once

#include "platform/AccessibilityClient.h"
#include "platform/AppleScriptRunner.h"
#include "platform/EventPoster.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace korvane {

// An in-memory desktop: installed and running applications, which one is in front, the element
// trees of their windows, and a log of everything that was asked of it. Tests script it and read
// the log; on Linux the application uses it where the desktop has no counterpart, seeded from a
// JSON scene file (docs/control.md) so a person can try window commands.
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
    // An application that does not come forward when asked: activation is logged and reported
    // as done, but the frontmost application stays.
    void setActivationIgnored(bool ignored);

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

    // Element trees. Every application gets an element of role "AXApplication" on first use;
    // windows and controls are added below it. "AXChildren" and "AXParent" follow the tree; every
    // other attribute is what the element was given.
    enum class Writes {
        Accept, // a write changes the attribute and reports success
        Refuse, // a write changes nothing and reports failure
        Ignore, // a write reports success but changes nothing (a control that snaps back)
    };
    struct Element {
        QString role{};
        std::optional<QString> subrole{}, title{}, description{}, help{}, placeholder{}, identifier{};
        std::optional<AccessibilityValue> value{};
        std::optional<QPointF> position{};
        std::optional<QSizeF> size{};
        std::optional<bool> focused{};
        QStringList actions{};
        bool pressFails = false;
        Writes writes = Writes::Accept;
        // Further attributes, such as "AXRows" holding elements that are also children.
        QMap<QString, AccessibilityValue> extra{};
    };
    AccessibilityElement applicationElement(qint64 pid);
    // Adds an element as the last child of `parent`; a null element when the parent is unknown.
    AccessibilityElement addElement(const AccessibilityElement &parent, const Element &element);
    std::optional<AccessibilityValue> elementAttribute(const AccessibilityElement &element, const QString &name) const;
    // Sets an attribute as the application itself would: nothing is logged.
    void setElementAttribute(const AccessibilityElement &element, const QString &name, const AccessibilityValue &value);
    // The Accessibility requests of other processes; each write and press is logged. While this
    // process is not trusted they fail, as the platform refuses an untrusted process.
    bool writeElementAttribute(const AccessibilityElement &element, const QString &name, const AccessibilityValue &value);
    std::optional<QStringList> elementActions(const AccessibilityElement &element) const;
    bool performElementAction(const AccessibilityElement &element, const QString &action);

    // Whether this process is trusted for Accessibility (true unless a test says otherwise). A
    // check with the prompt option while untrusted logs "accessibility-prompt".
    void setAccessibilityTrusted(bool trusted);
    bool checkAccessibilityTrust(bool prompt);
    bool isAccessibilityTrusted() const;

    // Synthetic events, in the order posted.
    using PostedEvent = std::variant<KeyboardEvent, MouseEvent>;
    void postEvent(const PostedEvent &event);
    QList<PostedEvent> postedEvents() const;

    // Replaces applications, element trees and installed applications with those of a scene
    // (docs/control.md). Nothing is changed when the scene does not read; the error says why.
    std::optional<QString> loadScene(const QByteArray &json);
    std::optional<QString> loadSceneFile(const QString &path);
    // Called with every new log line (the Linux application echoes them to the terminal).
    void setLogObserver(std::function<void(const QString &)> observer);

    // The log: one line per request, such as "activate 12 options=1", "open /Applications/X.app",
    // "reveal /home/u/folder", "activate-self", "script <first line>", "key-down code=35
    // flags=0x100000", "key-up code=0 flags=0x0 text=U+0065", "mouse-down left 10,20",
    // "ax-set #7 AXValue=0.5", "ax-set #7 AXValue=0.5 refused", "ax-press #7",
    // "ax-press #7 failed", "accessibility-prompt". Elements are named "#" and their id.
    QStringList log() const;
    void clearLog();
    void record(const QString &line);

private:
    struct Node {
        quint64 parent = 0;
        qint64 pid = 0;
        QList<quint64> children;
        QMap<QString, AccessibilityValue> attributes;
        QStringList actions;
        bool pressFails = false;
        Writes writes = Writes::Accept;
    };
    quint64 createNode(quint64 parent, qint64 pid, const Element &element);
    void clearElements();

    mutable QRecursiveMutex m_mutex;
    QHash<quint64, Node> m_nodes;
    QHash<qint64, quint64> m_applicationNodes;
    quint64 m_nextNode = 1;
    bool m_trusted = true;
    QList<PostedEvent> m_events;
    std::function<void(const QString &)> m_logObserver;
    QList<RunningApplication> m_running;
    std::optional<qint64> m_frontmost;
    bool m_activationIgnored = false;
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

class SimulatedAccessibilityClient : public AccessibilityClient {
public:
    explicit SimulatedAccessibilityClient(SimulatedDesktop &desktop) : m_desktop(desktop) {}

    bool isProcessTrusted(bool prompt) override { return m_desktop.checkAccessibilityTrust(prompt); }
    AccessibilityElement applicationElement(qint64 pid) override { return m_desktop.applicationElement(pid); }
    // An untrusted process reads nothing of another application's window.
    std::optional<AccessibilityValue> attribute(const AccessibilityElement &element, const QString &name) override
    {
        if (!m_desktop.isAccessibilityTrusted())
            return std::nullopt;
        return m_desktop.elementAttribute(element, name);
    }
    bool setAttribute(const AccessibilityElement &element, const QString &name, const AccessibilityValue &value) override
    {
        return m_desktop.writeElementAttribute(element, name, value);
    }
    std::optional<QStringList> actionNames(const AccessibilityElement &element) override
    {
        if (!m_desktop.isAccessibilityTrusted())
            return std::nullopt;
        return m_desktop.elementActions(element);
    }
    bool performAction(const AccessibilityElement &element, const QString &action) override
    {
        return m_desktop.performElementAction(element, action);
    }

private:
    SimulatedDesktop &m_desktop;
};

class SimulatedEventPoster : public EventPoster {
public:
    explicit SimulatedEventPoster(SimulatedDesktop &desktop) : m_desktop(desktop) {}

    bool post(const KeyboardEvent &event) override { return m_desktop.postEvent(event), true; }
    bool post(const MouseEvent &event) override { return m_desktop.postEvent(event), true; }

private:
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
