// Reading a scene file into the simulated desktop: the applications that run, which one is in
// front, their windows' element trees, and the applications that are installed.
#include "platform/simulated/SimulatedDesktop.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace korvane {

namespace {

constexpr qint64 kMaxSceneBytes = 4 * 1024 * 1024;
// Deeper trees than any real window; the bound keeps a malformed file from exhausting the stack.
constexpr int kMaxDepth = 64;

struct SceneElement {
    SimulatedDesktop::Element element;
    QList<SceneElement> children;
};

struct SceneApplication {
    QString name;
    QString bundleIdentifier;
    bool frontmost = false;
    QList<SceneElement> windows;
};

struct SceneError {
    QString message;
};

std::optional<QString> optionalString(const QJsonObject &object, const char *key, const QString &where)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw SceneError{QStringLiteral("%1: \"%2\" must be a string").arg(where, QLatin1String(key))};
    return value.toString();
}

std::optional<QPointF> pair(const QJsonObject &object, const char *key, const QString &where)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2 || !array.at(0).isDouble() || !array.at(1).isDouble())
        throw SceneError{QStringLiteral("%1: \"%2\" must be an array of two numbers").arg(where, QLatin1String(key))};
    return QPointF(array.at(0).toDouble(), array.at(1).toDouble());
}

SceneElement readElement(const QJsonValue &json, const QString &where, int depth)
{
    if (depth > kMaxDepth)
        throw SceneError{QStringLiteral("%1: elements nest deeper than %2 levels").arg(where).arg(kMaxDepth)};
    if (!json.isObject())
        throw SceneError{QStringLiteral("%1: an element must be an object").arg(where)};
    const QJsonObject object = json.toObject();
    SceneElement scene;
    SimulatedDesktop::Element &e = scene.element;
    const auto role = optionalString(object, "role", where);
    if (!role || role->isEmpty())
        throw SceneError{QStringLiteral("%1: an element needs a \"role\"").arg(where)};
    e.role = *role;
    e.subrole = optionalString(object, "subrole", where);
    e.title = optionalString(object, "title", where);
    e.description = optionalString(object, "description", where);
    e.help = optionalString(object, "help", where);
    e.placeholder = optionalString(object, "placeholder", where);
    e.identifier = optionalString(object, "identifier", where);

    const QJsonValue value = object.value(QLatin1String("value"));
    if (value.isString())
        e.value = value.toString();
    else if (value.isDouble())
        e.value = value.toDouble();
    else if (value.isBool())
        e.value = value.toBool();
    else if (!value.isUndefined() && !value.isNull())
        throw SceneError{QStringLiteral("%1: \"value\" must be a string, a number or a Boolean").arg(where)};

    e.position = pair(object, "position", where);
    if (const auto size = pair(object, "size", where))
        e.size = QSizeF(size->x(), size->y());
    const QJsonValue focused = object.value(QLatin1String("focused"));
    if (focused.isBool())
        e.focused = focused.toBool();
    else if (!focused.isUndefined())
        throw SceneError{QStringLiteral("%1: \"focused\" must be true or false").arg(where)};

    for (const QJsonValue action : object.value(QLatin1String("actions")).toArray()) {
        if (!action.isString())
            throw SceneError{QStringLiteral("%1: \"actions\" must hold strings").arg(where)};
        e.actions.append(action.toString());
    }
    e.pressFails = object.value(QLatin1String("pressFails")).toBool(false);
    const QString writes = object.value(QLatin1String("writes")).toString(QStringLiteral("accept"));
    if (writes == QLatin1String("accept"))
        e.writes = SimulatedDesktop::Writes::Accept;
    else if (writes == QLatin1String("refuse"))
        e.writes = SimulatedDesktop::Writes::Refuse;
    else if (writes == QLatin1String("ignore"))
        e.writes = SimulatedDesktop::Writes::Ignore;
    else
        throw SceneError{QStringLiteral("%1: \"writes\" must be accept, refuse or ignore").arg(where)};

    const QJsonArray children = object.value(QLatin1String("children")).toArray();
    for (qsizetype i = 0; i < children.size(); ++i)
        scene.children.append(readElement(children.at(i), QStringLiteral("%1 > %2").arg(where).arg(i), depth + 1));
    return scene;
}

void addTree(SimulatedDesktop &desktop, const AccessibilityElement &parent, const SceneElement &scene)
{
    const AccessibilityElement element = desktop.addElement(parent, scene.element);
    for (const SceneElement &child : scene.children)
        addTree(desktop, element, child);
}

} // namespace

std::optional<QString> SimulatedDesktop::loadScene(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("the scene is not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
    if (!document.isObject())
        return QStringLiteral("the scene must be a JSON object");
    const QJsonObject root = document.object();

    QList<SceneApplication> applications;
    QList<InstalledApplication> installed;
    bool trusted = true;
    try {
        const QJsonValue trust = root.value(QLatin1String("accessibilityTrusted"));
        if (!trust.isUndefined() && !trust.isBool())
            throw SceneError{QStringLiteral("\"accessibilityTrusted\" must be true or false")};
        trusted = trust.toBool(true);

        const QJsonArray apps = root.value(QLatin1String("applications")).toArray();
        for (qsizetype i = 0; i < apps.size(); ++i) {
            const QString where = QStringLiteral("applications > %1").arg(i);
            const QJsonObject object = apps.at(i).toObject();
            SceneApplication app;
            app.name = optionalString(object, "name", where).value_or(QString());
            app.bundleIdentifier = optionalString(object, "bundleIdentifier", where).value_or(QString());
            if (app.name.isEmpty())
                throw SceneError{QStringLiteral("%1: an application needs a \"name\"").arg(where)};
            app.frontmost = object.value(QLatin1String("frontmost")).toBool(false);
            const QJsonArray windows = object.value(QLatin1String("windows")).toArray();
            for (qsizetype w = 0; w < windows.size(); ++w)
                app.windows.append(readElement(windows.at(w), QStringLiteral("%1 > windows > %2").arg(where).arg(w), 1));
            applications.append(app);
        }

        const QJsonArray bundles = root.value(QLatin1String("installed")).toArray();
        for (qsizetype i = 0; i < bundles.size(); ++i) {
            const QString where = QStringLiteral("installed > %1").arg(i);
            const QJsonObject object = bundles.at(i).toObject();
            InstalledApplication app{optionalString(object, "path", where).value_or(QString()),
                                     optionalString(object, "bundleIdentifier", where).value_or(QString()),
                                     optionalString(object, "name", where).value_or(QString())};
            if (app.path.isEmpty() || app.bundleIdentifier.isEmpty())
                throw SceneError{QStringLiteral("%1: an installed application needs \"path\" and \"bundleIdentifier\"").arg(where)};
            installed.append(app);
        }
    } catch (const SceneError &error) {
        return error.message;
    }

    QMutexLocker lock(&m_mutex);
    m_running.clear();
    m_frontmost.reset();
    clearElements();
    m_installed = installed;
    m_trusted = trusted;
    for (const SceneApplication &app : applications) {
        const qint64 pid = launch(app.name, app.bundleIdentifier, app.frontmost);
        const AccessibilityElement root = applicationElement(pid);
        for (const SceneElement &window : app.windows)
            addTree(*this, root, window);
    }
    return std::nullopt;
}

std::optional<QString> SimulatedDesktop::loadSceneFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the scene file %1: %2").arg(path, file.errorString());
    if (file.size() > kMaxSceneBytes)
        return QStringLiteral("the scene file %1 is larger than 4 MiB").arg(path);
    return loadScene(file.read(kMaxSceneBytes + 1));
}

} // namespace korvane
