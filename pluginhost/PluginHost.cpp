#include "pluginhost/PluginHost.h"

#include "pluginhost/PluginRuntime.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace korvane::pluginhost {

PluginHost::PluginHost(Clock &clock, HostCatalog catalog, LineSink out, LineSink err, QObject *parent)
    : QObject(parent), m_clock(clock), m_catalog(std::move(catalog)), m_out(std::move(out)), m_err(std::move(err))
{
}

PluginHost::~PluginHost() = default;

QString PluginHost::modulesFolder(const QString &home)
{
    return QDir(home).filePath(QStringLiteral("Library/Application Support/Adobe/Lightroom/Modules"));
}

QStringList PluginHost::installedPlugins(const QString &home)
{
    const QDir modules(modulesFolder(home));
    QStringList folders;
    const QStringList names = modules.entryList({QStringLiteral("*.lrplugin")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names)
        folders << modules.filePath(name);
    return folders;
}

bool PluginHost::loadPlugin(const QString &folder, QString *error)
{
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("no plug-in folder %1").arg(folder);
        return false;
    }
    auto runtime = std::make_unique<PluginRuntime>(*this, m_clock, folder);
    PluginRuntime *plugin = runtime.get();
    m_plugins.push_back(std::move(runtime));
    if (!plugin->load(error)) {
        m_plugins.pop_back();
        return false;
    }
    print(QStringLiteral("plug-in: %1 (%2) from %3").arg(plugin->name(), plugin->identifier(), plugin->folder()));
    for (const PluginRuntime::MenuItem &item : plugin->menuItems())
        print(QStringLiteral("menu item: %1 (%2 > Plug-in Extras)").arg(item.title, item.menu));
    return true;
}

bool PluginHost::chooseMenuItem(const QString &title, QString *error)
{
    for (const auto &plugin : m_plugins) {
        for (const PluginRuntime::MenuItem &item : plugin->menuItems()) {
            if (item.title == title)
                return plugin->runMenuItem(item, error);
        }
    }
    *error = QStringLiteral("no menu item titled %1").arg(title);
    return false;
}

bool PluginHost::selectPhoto(const QString &photo, QString *error)
{
    bool isNumber = false;
    const qint64 id = photo.toLongLong(&isNumber);
    const HostPhoto *found = isNumber ? m_catalog.photoById(id) : m_catalog.photoByPath(photo);
    if (!found) {
        *error = QStringLiteral("no photo %1 in the catalog").arg(photo);
        return false;
    }
    m_catalog.setSelection(found->localIdentifier, {});
    catalogChanged();
    return true;
}

bool PluginHost::handleControlLine(const QString &rawLine)
{
    const QString line = rawLine.trimmed();
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    const QString command = space < 0 ? line : line.left(space);
    const QString argument = space < 0 ? QString() : line.mid(space + 1).trimmed();
    QString error;
    if (command.isEmpty()) {
        return true;
    } else if (command == QLatin1String("quit")) {
        print(QStringLiteral("ok: quit"));
        return false;
    } else if (command == QLatin1String("catalog")) {
        // One line: the written form keeps a photo per line, and JSON text has no bare line feeds.
        print(QStringLiteral("catalog-json: ") + QString::fromUtf8(m_catalog.toJson().replace('\n', "")));
        return true;
    } else if (command == QLatin1String("menu")) {
        if (chooseMenuItem(argument, &error))
            print(QStringLiteral("ok: menu %1").arg(argument));
        else
            print(QStringLiteral("error: %1").arg(error));
        return true;
    } else if (command == QLatin1String("select")) {
        if (selectPhoto(argument, &error))
            print(QStringLiteral("ok: select %1").arg(argument));
        else
            print(QStringLiteral("error: %1").arg(error));
        return true;
    } else if (command == QLatin1String("help")) {
        print(QStringLiteral("commands: menu TITLE | select ID-OR-PATH | catalog | quit"));
        return true;
    }
    print(QStringLiteral("error: unknown command %1 (try help)").arg(command));
    return true;
}

void PluginHost::catalogChanged()
{
    QString error;
    if (!m_catalog.save(&error))
        warn(error);
}

void PluginHost::showDialog(const DialogRecord &dialog)
{
    m_dialogs << dialog;
    const QJsonObject object{{QStringLiteral("plugin"), dialog.plugin},
                             {QStringLiteral("message"), dialog.message},
                             {QStringLiteral("info"), dialog.info},
                             {QStringLiteral("style"), dialog.style}};
    print(QStringLiteral("dialog: ") + QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void PluginHost::reportListening(const QString &plugin, quint16 port)
{
    print(QStringLiteral("listening: 127.0.0.1:%1 (%2)").arg(port).arg(plugin));
}

} // namespace korvane::pluginhost
