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
            if (!m_activationIgnored)
                m_frontmost = pid;
            return true;
        }
    }
    return false;
}

void SimulatedDesktop::setActivationIgnored(bool ignored)
{
    QMutexLocker lock(&m_mutex);
    m_activationIgnored = ignored;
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
    m_events.clear();
}

void SimulatedDesktop::record(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    m_log.append(line);
    if (m_logObserver)
        m_logObserver(line);
}

void SimulatedDesktop::setLogObserver(std::function<void(const QString &)> observer)
{
    QMutexLocker lock(&m_mutex);
    m_logObserver = std::move(observer);
}

namespace {

QString elementName(quint64 id)
{
    return QLatin1Char('#') + QString::number(id);
}

QString describe(const AccessibilityValue &value)
{
    struct Visitor {
        QString operator()(const QString &text) const { return text; }
        QString operator()(double number) const { return QString::number(number, 'g', 15); }
        QString operator()(bool flag) const { return flag ? QStringLiteral("true") : QStringLiteral("false"); }
        QString operator()(const QPointF &p) const { return QString::number(p.x()) + QLatin1Char(',') + QString::number(p.y()); }
        QString operator()(const QSizeF &s) const { return QString::number(s.width()) + QLatin1Char('x') + QString::number(s.height()); }
        QString operator()(const AccessibilityElement &e) const { return elementName(e.id()); }
        QString operator()(const QList<AccessibilityElement> &list) const
        {
            QStringList names;
            for (const auto &e : list)
                names.append(elementName(e.id()));
            return QLatin1Char('[') + names.join(QLatin1Char(' ')) + QLatin1Char(']');
        }
    };
    return std::visit(Visitor{}, value);
}

QString describe(const KeyboardEvent &event)
{
    QString line = QStringLiteral("%1 code=%2 flags=0x%3")
                       .arg(event.keyDown ? QStringLiteral("key-down") : QStringLiteral("key-up"))
                       .arg(event.keyCode)
                       .arg(event.flags, 0, 16);
    if (!event.unicodeText.isEmpty()) {
        QStringList units;
        for (const QChar unit : event.unicodeText)
            units.append(QStringLiteral("U+%1").arg(unit.unicode(), 4, 16, QLatin1Char('0')).toUpper());
        line += QStringLiteral(" text=") + units.join(QLatin1Char(' '));
    }
    return line;
}

QString describe(const MouseEvent &event)
{
    return QStringLiteral("%1 left %2,%3")
        .arg(event.type == MouseEvent::Type::LeftDown ? QStringLiteral("mouse-down") : QStringLiteral("mouse-up"))
        .arg(event.location.x())
        .arg(event.location.y());
}

} // namespace

quint64 SimulatedDesktop::createNode(quint64 parent, qint64 pid, const Element &element)
{
    Node node;
    node.parent = parent;
    node.pid = pid;
    node.actions = element.actions;
    node.pressFails = element.pressFails;
    node.writes = element.writes;
    node.attributes = element.extra;
    node.attributes.insert(QStringLiteral("AXRole"), element.role);
    const auto put = [&node](const char *name, const auto &value) {
        if (value)
            node.attributes.insert(QString::fromLatin1(name), *value);
    };
    put("AXSubrole", element.subrole);
    put("AXTitle", element.title);
    put("AXDescription", element.description);
    put("AXHelp", element.help);
    put("AXPlaceholderValue", element.placeholder);
    put("AXIdentifier", element.identifier);
    put("AXValue", element.value);
    put("AXPosition", element.position);
    put("AXSize", element.size);
    put("AXFocused", element.focused);
    const quint64 id = m_nextNode++;
    m_nodes.insert(id, node);
    if (parent != 0)
        m_nodes[parent].children.append(id);
    return id;
}

AccessibilityElement SimulatedDesktop::applicationElement(qint64 pid)
{
    QMutexLocker lock(&m_mutex);
    if (const auto found = m_applicationNodes.constFind(pid); found != m_applicationNodes.constEnd())
        return AccessibilityElement(*found);
    for (const auto &app : m_running) {
        if (app.pid != pid)
            continue;
        Element root;
        root.role = QStringLiteral("AXApplication");
        root.title = app.localizedName;
        const quint64 id = createNode(0, pid, root);
        m_applicationNodes.insert(pid, id);
        return AccessibilityElement(id);
    }
    return {};
}

AccessibilityElement SimulatedDesktop::addElement(const AccessibilityElement &parent, const Element &element)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_nodes.constFind(parent.id());
    if (found == m_nodes.constEnd())
        return {};
    return AccessibilityElement(createNode(parent.id(), found->pid, element));
}

std::optional<AccessibilityValue> SimulatedDesktop::elementAttribute(const AccessibilityElement &element,
                                                                     const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_nodes.constFind(element.id());
    if (found == m_nodes.constEnd())
        return std::nullopt;
    if (name == QLatin1String("AXChildren")) {
        QList<AccessibilityElement> children;
        for (const quint64 child : found->children)
            children.append(AccessibilityElement(child));
        return children;
    }
    if (name == QLatin1String("AXParent")) {
        if (found->parent == 0)
            return std::nullopt;
        return AccessibilityElement(found->parent);
    }
    const auto attribute = found->attributes.constFind(name);
    if (attribute == found->attributes.constEnd())
        return std::nullopt;
    return *attribute;
}

void SimulatedDesktop::setElementAttribute(const AccessibilityElement &element, const QString &name,
                                           const AccessibilityValue &value)
{
    QMutexLocker lock(&m_mutex);
    if (const auto found = m_nodes.find(element.id()); found != m_nodes.end())
        found->attributes.insert(name, value);
}

bool SimulatedDesktop::writeElementAttribute(const AccessibilityElement &element, const QString &name,
                                             const AccessibilityValue &value)
{
    QMutexLocker lock(&m_mutex);
    const QString line = QStringLiteral("ax-set %1 %2=%3").arg(elementName(element.id()), name, describe(value));
    const auto found = m_nodes.find(element.id());
    if (!m_trusted || found == m_nodes.end() || found->writes == Writes::Refuse) {
        record(line + QStringLiteral(" refused"));
        return false;
    }
    record(line);
    if (found->writes == Writes::Accept)
        found->attributes.insert(name, value);
    return true;
}

std::optional<QStringList> SimulatedDesktop::elementActions(const AccessibilityElement &element) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_nodes.constFind(element.id());
    if (found == m_nodes.constEnd())
        return std::nullopt;
    return found->actions;
}

bool SimulatedDesktop::performElementAction(const AccessibilityElement &element, const QString &action)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_nodes.constFind(element.id());
    const bool performed =
        m_trusted && found != m_nodes.constEnd() && !found->pressFails && found->actions.contains(action);
    const QString verb = action == QLatin1String("AXPress") ? QStringLiteral("ax-press") : QStringLiteral("ax-action ") + action;
    record(QStringLiteral("%1 %2%3").arg(verb, elementName(element.id()), performed ? QString() : QStringLiteral(" failed")));
    return performed;
}

void SimulatedDesktop::clearElements()
{
    m_nodes.clear();
    m_applicationNodes.clear();
}

void SimulatedDesktop::setAccessibilityTrusted(bool trusted)
{
    QMutexLocker lock(&m_mutex);
    m_trusted = trusted;
}

bool SimulatedDesktop::checkAccessibilityTrust(bool prompt)
{
    QMutexLocker lock(&m_mutex);
    if (!m_trusted && prompt)
        record(QStringLiteral("accessibility-prompt"));
    return m_trusted;
}

bool SimulatedDesktop::isAccessibilityTrusted() const
{
    QMutexLocker lock(&m_mutex);
    return m_trusted;
}

void SimulatedDesktop::postEvent(const PostedEvent &event)
{
    QMutexLocker lock(&m_mutex);
    m_events.append(event);
    record(std::visit([](const auto &e) { return describe(e); }, event));
}

QList<SimulatedDesktop::PostedEvent> SimulatedDesktop::postedEvents() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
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
