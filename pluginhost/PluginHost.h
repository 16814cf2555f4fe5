#pragma once

#include "async/Clock.h"
#include "pluginhost/HostCatalog.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvane::pluginhost {

class PluginRuntime;

struct DialogRecord {
    QString plugin;
    QString message;
    QString info;
    QString style;
};

// Stands in for Lightroom Classic: loads .lrplugin folders, offers their menu items, owns the one
// catalog that every plug-in sees, records dialogs and answers the control commands that a person
// or a test types on standard input.
class PluginHost : public QObject {
    Q_OBJECT
public:
    using LineSink = std::function<void(const QString &)>;

    PluginHost(Clock &clock, HostCatalog catalog, LineSink out, LineSink err, QObject *parent = nullptr);
    ~PluginHost() override;

    // The Modules folder below a home folder, where Lightroom Classic finds its plug-ins.
    static QString modulesFolder(const QString &home);
    // Every .lrplugin folder in the Modules folder, in name order.
    static QStringList installedPlugins(const QString &home);

    // Loads one plug-in folder: reads Info.lua and runs its init script.
    bool loadPlugin(const QString &folder, QString *error);
    const std::vector<std::unique_ptr<PluginRuntime>> &plugins() const { return m_plugins; }

    // Runs the first menu item with this title, in the order the plug-ins were loaded.
    bool chooseMenuItem(const QString &title, QString *error);
    // Makes one photo, named by local identifier or path, the active and only selected photo.
    bool selectPhoto(const QString &photo, QString *error);

    // One control command line: "menu TITLE", "select ID|PATH", "catalog", "quit", "help".
    // Returns false when the host should quit.
    bool handleControlLine(const QString &line);

    HostCatalog &catalog() { return m_catalog; }

    // Makes every socket that a plug-in binds listen on this port instead of the one it asks for,
    // so that tests and benchmarks on a shared machine need not take the plug-in's fixed port.
    void setListenPort(std::optional<quint16> port) { m_listenPort = port; }
    std::optional<quint16> listenPort() const { return m_listenPort; }
    QList<DialogRecord> dialogs() const { return m_dialogs; }

    // For the plug-ins' SDK calls.
    void catalogChanged();
    void showDialog(const DialogRecord &dialog);
    void reportListening(const QString &plugin, quint16 port);
    void print(const QString &line) { m_out(line); }
    void warn(const QString &line) { m_err(line); }

private:
    Clock &m_clock;
    HostCatalog m_catalog;
    LineSink m_out;
    LineSink m_err;
    std::vector<std::unique_ptr<PluginRuntime>> m_plugins;
    QList<DialogRecord> m_dialogs;
    std::optional<quint16> m_listenPort;
};

} // namespace korvane::pluginhost
