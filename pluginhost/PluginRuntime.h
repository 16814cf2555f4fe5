#pragma once

#include "async/Clock.h"

#include <lua.hpp>

#include <QList>
#include <QObject>
#include <QString>

#include <map>

namespace korvane::pluginhost {

class PluginHost;
class ReceiveSocket;

// One loaded plug-in: its own Lua 5.1 state with the SDK stand-ins, a cooperative scheduler for
// its tasks (Lua coroutines resumed from the host's event loop; sleeps go through the Clock), and
// the sockets it has bound.
class PluginRuntime : public QObject {
    Q_OBJECT
public:
    struct MenuItem {
        QString title;
        QString file;
        QString menu; // "Library" or "File", the menus whose Plug-in Extras offer the item
    };

    PluginRuntime(PluginHost &host, Clock &clock, QString folder, QObject *parent = nullptr);
    ~PluginRuntime() override;

    // Reads Info.lua and runs the plug-in's init script. On failure `error` says why.
    bool load(QString *error);
    // Runs a menu item's script; a script that raises is reported in `error`.
    bool runMenuItem(const MenuItem &item, QString *error);

    QString name() const { return m_name; }
    QString identifier() const { return m_identifier; }
    QString folder() const { return m_folder; }
    QList<MenuItem> menuItems() const { return m_menuItems; }

    // Default for a socket bound without a timeout of its own.
    static constexpr Milliseconds kDefaultSocketTimeout{10000};

private:
    struct Task {
        int ref = LUA_NOREF;
        lua_State *thread = nullptr;
        QString name;
    };

    static PluginRuntime &of(lua_State *L);
    bool runFile(const QString &file, int results, QString *error);
    void installHostFunctions();
    void readManifest(QString *error);

    // Tasks
    void startTask(lua_State *L, int functionIndex, const QString &name);
    void resumeTask(quint64 id);
    void queueResume(quint64 id);
    bool canYield() const { return m_currentTask != 0 && m_noYield == 0; }

    // Lua values of the catalog
    void pushPhoto(lua_State *L, qint64 id);
    void pushPresetFolders(lua_State *L);
    qint64 photoArg(lua_State *L, int index, const char *function);
    int callProtected(lua_State *L, int functionIndex, const char *function, bool write, bool named);
    void callSocketHandler(int socketId, const char *handler, const QByteArray *message, const QString *text);

    // Host functions (the `host` table of the prelude and the object methods)
    static int l_startAsyncTask(lua_State *L);
    static int l_sleep(lua_State *L);
    static int l_yield(lua_State *L);
    static int l_canYield(lua_State *L);
    static int l_awaitWriteAccess(lua_State *L);
    static int l_reportError(lua_State *L);
    static int l_bindSocket(lua_State *L);
    static int l_socketClose(lua_State *L);
    static int l_socketReconnect(lua_State *L);
    static int l_socketSend(lua_State *L);
    static int l_currentTime(lua_State *L);
    static int l_standardizePath(lua_State *L);
    static int l_fileExists(lua_State *L);
    static int l_readFile(lua_State *L);
    static int l_listDirectory(lua_State *L);
    static int l_activeCatalog(lua_State *L);
    static int l_developPresetFolders(lua_State *L);
    static int l_getCurrentModuleName(lua_State *L);
    static int l_switchToModule(lua_State *L);
    static int l_message(lua_State *L);
    static int l_withReadAccessDo(lua_State *L);
    static int l_withWriteAccessDo(lua_State *L);
    static int l_getTargetPhoto(lua_State *L);
    static int l_getTargetPhotos(lua_State *L);
    static int l_findPhotoByPath(lua_State *L);
    static int l_getAllPhotos(lua_State *L);
    static int l_addPhoto(lua_State *L);
    static int l_setSelectedPhotos(lua_State *L);
    static int l_getRawMetadata(lua_State *L);
    static int l_getFormattedMetadata(lua_State *L);
    static int l_setRawMetadata(lua_State *L);
    static int l_getDevelopSettings(lua_State *L);
    static int l_applyDevelopSettings(lua_State *L);
    static int l_applyDevelopPreset(lua_State *L);
    static int l_folderGetName(lua_State *L);
    static int l_folderGetDevelopPresets(lua_State *L);
    static int l_presetGetName(lua_State *L);
    static int l_presetGetUuid(lua_State *L);

    PluginHost &m_host;
    Clock &m_clock;
    QString m_folder;
    lua_State *m_L = nullptr;
    QString m_name;
    QString m_identifier;
    QString m_initScript;
    QList<MenuItem> m_menuItems;

    std::map<quint64, Task> m_tasks;
    std::map<quint64, Clock::TimerId> m_sleeping;
    quint64 m_nextTask = 1;
    quint64 m_currentTask = 0;
    int m_noYield = 0;

    struct SocketEntry {
        ReceiveSocket *socket = nullptr;
        int paramsRef = LUA_NOREF;
        int userdataRef = LUA_NOREF;
    };
    std::map<int, SocketEntry> m_sockets;
    int m_nextSocket = 1;
};

} // namespace korvane::pluginhost
