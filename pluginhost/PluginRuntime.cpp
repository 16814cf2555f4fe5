#include "pluginhost/PluginRuntime.h"

#include "pluginhost/LuaSupport.h"
#include "pluginhost/PluginHost.h"
#include "pluginhost/ReceiveSocket.h"
#include "pluginhost/SdkPrelude.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvane::pluginhost {

namespace {

// Registry keys (addresses of these objects) for what the host keeps inside each Lua state.
char kRuntimeKey;
char kYieldMarker;
char kCatalogKey;
char kPhotoMetaKey;
char kPhotoCacheKey;
char kFolderMetaKey;
char kPresetMetaKey;
char kPresetCacheKey;
char kSocketMetaKey;

const QSet<QString> &moduleNames()
{
    static const QSet<QString> names = {
        QStringLiteral("library"), QStringLiteral("develop"), QStringLiteral("map"), QStringLiteral("book"),
        QStringLiteral("slideshow"), QStringLiteral("print"), QStringLiteral("web"),
    };
    return names;
}

void pushRegistry(lua_State *L, const char *key)
{
    lua_pushlightuserdata(L, const_cast<char *>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Leaves a new table in the registry under `key` (popped from the stack).
void newRegistryTable(lua_State *L, const char *key)
{
    lua_pushlightuserdata(L, const_cast<char *>(key));
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// A metatable whose __index holds the given methods, stored in the registry under `key`.
void newMethodTable(lua_State *L, const char *key, std::initializer_list<std::pair<const char *, lua_CFunction>> methods)
{
    lua_pushlightuserdata(L, const_cast<char *>(key));
    lua_newtable(L);
    lua_newtable(L);
    for (const auto &[name, function] : methods) {
        lua_pushcfunction(L, function);
        lua_setfield(L, -2, name);
    }
    lua_setfield(L, -2, "__index");
    lua_rawset(L, LUA_REGISTRYINDEX);
}

bool hasMetatable(lua_State *L, int index, const char *key)
{
    if (!lua_getmetatable(L, index))
        return false;
    pushRegistry(L, key);
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

// The text of a Lua error value, for messages.
QString errorText(lua_State *L, int index)
{
    return luaToString(L, index);
}

// The text with which a call listed in the catalog's "failingCalls" raises.
QString failureText(const char *call)
{
    return QStringLiteral("%1 failed (it is listed in the catalog's failingCalls)").arg(QString::fromLatin1(call));
}

// Whether the catalog lists `call` in its "failingCalls", where a call goes by its bare name:
// "catalog:getTargetPhotos" as "getTargetPhotos".
bool isFailing(const HostCatalog &catalog, const char *call)
{
    const char *separator = std::strpbrk(call, ":.");
    return catalog.isFailing(separator ? separator + 1 : call);
}

// For use inside `protect`: throws what a listed call raises.
void throwIfFailing(const HostCatalog &catalog, const char *call)
{
    if (isFailing(catalog, call))
        throw LuaError(failureText(call));
}

// For use outside `protect`: raises it. lua_error jumps out of the caller's frame, so no C++ object
// may be alive there.
void raiseIfFailing(lua_State *L, const HostCatalog &catalog, const char *call)
{
    if (isFailing(catalog, call)) {
        pushString(L, failureText(call));
        lua_error(L);
    }
}

// LOC("$$$/Some/Key=Text") gives "Text", as Lightroom does for a string it has no translation of.
int l_loc(lua_State *L)
{
    size_t length = 0;
    const char *text = luaL_checklstring(L, 1, &length);
    const char *equals = static_cast<const char *>(memchr(text, '=', length));
    if (length >= 3 && text[0] == '$' && text[1] == '$' && text[2] == '$' && equals)
        lua_pushlstring(L, equals + 1, length - size_t(equals + 1 - text));
    else
        lua_pushvalue(L, 1);
    return 1;
}

} // namespace

PluginRuntime::PluginRuntime(PluginHost &host, Clock &clock, QString folder, QObject *parent)
    : QObject(parent), m_host(host), m_clock(clock), m_folder(QDir(folder).absolutePath())
{
    m_L = luaL_newstate();
    luaL_openlibs(m_L);
    lua_pushlightuserdata(m_L, &kRuntimeKey);
    lua_pushlightuserdata(m_L, this);
    lua_rawset(m_L, LUA_REGISTRYINDEX);
}

PluginRuntime::~PluginRuntime()
{
    for (auto &[id, timer] : m_sleeping)
        m_clock.cancel(timer);
    m_sleeping.clear();
    for (auto &[id, entry] : m_sockets) {
        entry.socket->close();
        delete entry.socket;
    }
    m_sockets.clear();
    lua_close(m_L);
}

PluginRuntime &PluginRuntime::of(lua_State *L)
{
    lua_pushlightuserdata(L, &kRuntimeKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto *runtime = static_cast<PluginRuntime *>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *runtime;
}

bool PluginRuntime::runFile(const QString &file, int results, QString *error)
{
    const QByteArray path = QFile::encodeName(QDir(m_folder).filePath(file));
    if (luaL_loadfile(m_L, path.constData()) != 0 || lua_pcall(m_L, 0, results, 0) != 0) {
        *error = errorText(m_L, -1);
        lua_pop(m_L, 1);
        return false;
    }
    return true;
}

bool PluginRuntime::load(QString *error)
{
    if (!QFileInfo(QDir(m_folder).filePath(QStringLiteral("Info.lua"))).isFile()) {
        *error = QStringLiteral("%1 holds no Info.lua").arg(m_folder);
        return false;
    }
    installHostFunctions();
    QString problem;
    if (!runFile(QStringLiteral("Info.lua"), 1, &problem)) {
        *error = QStringLiteral("Info.lua of %1 failed: %2").arg(m_folder, problem);
        return false;
    }
    readManifest(&problem);
    if (!problem.isEmpty()) {
        *error = QStringLiteral("Info.lua of %1: %2").arg(m_folder, problem);
        return false;
    }

    lua_newtable(m_L);
    pushString(m_L, m_folder);
    lua_setfield(m_L, -2, "path");
    pushString(m_L, m_identifier);
    lua_setfield(m_L, -2, "id");
    lua_pushboolean(m_L, 1);
    lua_setfield(m_L, -2, "enabled");
    lua_setglobal(m_L, "_PLUGIN");

    if (!m_initScript.isEmpty() && !runFile(m_initScript, 0, &problem)) {
        *error = QStringLiteral("%1 of %2 failed: %3").arg(m_initScript, m_name, problem);
        return false;
    }
    return true;
}

void PluginRuntime::readManifest(QString *error)
{
    // The manifest's table is on the stack top.
    if (!lua_istable(m_L, -1)) {
        lua_pop(m_L, 1);
        *error = QStringLiteral("it must return a table");
        return;
    }
    // Raw reads: a metatable on the manifest cannot raise through this C++ code.
    auto field = [this](const char *name) {
        lua_pushstring(m_L, name);
        lua_rawget(m_L, -2);
        QString value = lua_type(m_L, -1) == LUA_TSTRING ? QString::fromUtf8(lua_tostring(m_L, -1)) : QString();
        lua_pop(m_L, 1);
        return value;
    };
    m_identifier = field("LrToolkitIdentifier");
    m_name = field("LrPluginName");
    m_initScript = field("LrInitPlugin");
    if (m_identifier.isEmpty()) {
        lua_pop(m_L, 1);
        *error = QStringLiteral("LrToolkitIdentifier is missing");
        return;
    }
    if (m_name.isEmpty())
        m_name = m_identifier;
    const std::pair<const char *, QString> places[] = {{"LrLibraryMenuItems", QStringLiteral("Library")},
                                                        {"LrExportMenuItems", QStringLiteral("File")}};
    for (const auto &[place, menu] : places) {
        lua_pushstring(m_L, place);
        lua_rawget(m_L, -2);
        if (lua_istable(m_L, -1)) {
            // Either one item or a list of items.
            lua_pushliteral(m_L, "title");
            lua_rawget(m_L, -2);
            const bool single = !lua_isnil(m_L, -1);
            lua_pop(m_L, 1);
            const int count = single ? 1 : int(lua_objlen(m_L, -1));
            for (int i = 1; i <= count; ++i) {
                if (!single)
                    lua_rawgeti(m_L, -1, i);
                if (lua_istable(m_L, -1)) {
                    MenuItem item{field("title"), field("file"), menu};
                    if (!item.title.isEmpty() && !item.file.isEmpty())
                        m_menuItems << item;
                }
                if (!single)
                    lua_pop(m_L, 1);
            }
        }
        lua_pop(m_L, 1);
    }
    lua_pop(m_L, 1);
}

bool PluginRuntime::runMenuItem(const MenuItem &item, QString *error)
{
    QString problem;
    if (!runFile(item.file, 0, &problem)) {
        *error = QStringLiteral("menu item %1 of %2 failed: %3").arg(item.title, m_name, problem);
        return false;
    }
    return true;
}

void PluginRuntime::installHostFunctions()
{
    lua_State *L = m_L;
    lua_pushcfunction(L, l_loc);
    lua_setglobal(L, "LOC");

    newRegistryTable(L, &kPhotoCacheKey);
    newRegistryTable(L, &kPresetCacheKey);
    newMethodTable(L, &kPhotoMetaKey,
                   {{"getRawMetadata", l_getRawMetadata},
                    {"getFormattedMetadata", l_getFormattedMetadata},
                    {"setRawMetadata", l_setRawMetadata},
                    {"getDevelopSettings", l_getDevelopSettings},
                    {"applyDevelopSettings", l_applyDevelopSettings},
                    {"applyDevelopPreset", l_applyDevelopPreset}});
    newMethodTable(L, &kFolderMetaKey, {{"getName", l_folderGetName}, {"getDevelopPresets", l_folderGetDevelopPresets}});
    newMethodTable(L, &kPresetMetaKey, {{"getName", l_presetGetName}, {"getUuid", l_presetGetUuid}});
    newMethodTable(L, &kSocketMetaKey, {{"close", l_socketClose}, {"reconnect", l_socketReconnect}, {"send", l_socketSend}});

    // The catalog: one table whose methods are the catalog's calls.
    lua_pushlightuserdata(L, &kCatalogKey);
    lua_newtable(L);
    const std::pair<const char *, lua_CFunction> catalogMethods[] = {
        {"withReadAccessDo", l_withReadAccessDo}, {"withWriteAccessDo", l_withWriteAccessDo},
        {"getTargetPhoto", l_getTargetPhoto},     {"getTargetPhotos", l_getTargetPhotos},
        {"findPhotoByPath", l_findPhotoByPath},   {"getAllPhotos", l_getAllPhotos},
        {"addPhoto", l_addPhoto},                 {"setSelectedPhotos", l_setSelectedPhotos},
    };
    for (const auto &[name, function] : catalogMethods) {
        lua_pushcfunction(L, function);
        lua_setfield(L, -2, name);
    }
    lua_rawset(L, LUA_REGISTRYINDEX);

    if (luaL_loadbuffer(L, sdkPrelude(), strlen(sdkPrelude()), "=sdk") != 0)
        qFatal("the SDK prelude does not compile: %s", lua_tostring(L, -1));
    lua_newtable(L);
    const std::pair<const char *, lua_CFunction> hostFunctions[] = {
        {"startAsyncTask", l_startAsyncTask},
        {"sleep", l_sleep},
        {"yield", l_yield},
        {"canYield", l_canYield},
        {"awaitWriteAccess", l_awaitWriteAccess},
        {"reportError", l_reportError},
        {"bindSocket", l_bindSocket},
        {"standardizePath", l_standardizePath},
        {"fileExists", l_fileExists},
        {"readFile", l_readFile},
        {"listDirectory", l_listDirectory},
        {"activeCatalog", l_activeCatalog},
        {"developPresetFolders", l_developPresetFolders},
        {"getCurrentModuleName", l_getCurrentModuleName},
        {"switchToModule", l_switchToModule},
        {"message", l_message},
        {"currentTime", l_currentTime},
    };
    for (const auto &[name, function] : hostFunctions) {
        lua_pushcfunction(L, function);
        lua_setfield(L, -2, name);
    }
    if (lua_pcall(L, 1, 0, 0) != 0)
        qFatal("the SDK prelude failed: %s", lua_tostring(L, -1));
}

// Tasks -----------------------------------------------------------------------------------------

void PluginRuntime::startTask(lua_State *L, int functionIndex, const QString &name)
{
    lua_State *thread = lua_newthread(L);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, functionIndex);
    lua_xmove(L, thread, 1);
    const quint64 id = m_nextTask++;
    m_tasks.emplace(id, Task{ref, thread, name});
    // Lightroom runs a new task later, never inside the call that started it.
    queueResume(id);
}

void PluginRuntime::queueResume(quint64 id)
{
    QMetaObject::invokeMethod(this, [this, id]() { resumeTask(id); }, Qt::QueuedConnection);
}

void PluginRuntime::resumeTask(quint64 id)
{
    const auto it = m_tasks.find(id);
    if (it == m_tasks.end())
        return;
    lua_State *thread = it->second.thread;
    m_currentTask = id;
    const int status = lua_resume(thread, 0);
    m_currentTask = 0;
    if (status == LUA_YIELD) {
        double seconds = 0;
        if (lua_gettop(thread) >= 2 && lua_touserdata(thread, 1) == &kYieldMarker)
            seconds = lua_tonumber(thread, 2);
        lua_settop(thread, 0);
        if (seconds > 0) {
            const auto delay = Milliseconds(qint64(std::llround(seconds * 1000.0)));
            m_sleeping[id] = m_clock.schedule(delay, [this, id]() {
                m_sleeping.erase(id);
                resumeTask(id);
            });
        } else {
            queueResume(id);
        }
        return;
    }
    if (status != 0) {
        const QString name = it->second.name.isEmpty() ? QStringLiteral("task") : QStringLiteral("task %1").arg(it->second.name);
        m_host.warn(QStringLiteral("plug-in error in %1 of %2: %3").arg(name, m_name, errorText(thread, -1)));
    }
    luaL_unref(m_L, LUA_REGISTRYINDEX, it->second.ref);
    m_tasks.erase(it);
}

int PluginRuntime::l_startAsyncTask(lua_State *L)
{
    return protect(L, [&]() {
        if (lua_type(L, 1) != LUA_TFUNCTION)
            throw LuaError(QStringLiteral("LrTasks.startAsyncTask: argument 1 must be a function"));
        const QString name = lua_type(L, 2) == LUA_TSTRING ? QString::fromUtf8(lua_tostring(L, 2)) : QString();
        of(L).startTask(L, 1, name);
        return 0;
    });
}

int PluginRuntime::l_sleep(lua_State *L)
{
    const double seconds = lua_isnumber(L, 1) ? lua_tonumber(L, 1) : 0;
    if (!of(L).canYield())
        return luaL_error(L, "LrTasks.sleep: yielding is not allowed here (only inside an asynchronous task, "
                             "outside catalog access and socket handlers)");
    lua_settop(L, 0);
    lua_pushlightuserdata(L, &kYieldMarker);
    lua_pushnumber(L, std::isfinite(seconds) && seconds > 0 ? seconds : 0);
    return lua_yield(L, 2);
}

int PluginRuntime::l_yield(lua_State *L)
{
    if (!of(L).canYield())
        return luaL_error(L, "LrTasks.yield: yielding is not allowed here (only inside an asynchronous task, "
                             "outside catalog access and socket handlers)");
    lua_settop(L, 0);
    lua_pushlightuserdata(L, &kYieldMarker);
    lua_pushnumber(L, 0);
    return lua_yield(L, 2);
}

// The yield with which a write access waits its turn for the catalog, as Lightroom's does. Lua 5.1
// cannot yield across a C call, so under a plain pcall (or inside a catalog access) Lua itself
// raises "attempt to yield across metamethod/C-call boundary", as it does in Lightroom: only
// LrTasks.pcall can wrap a write access.
int PluginRuntime::l_awaitWriteAccess(lua_State *L)
{
    if (of(L).m_currentTask == 0)
        return luaL_error(L, "catalog:withWriteAccessDo: must be called from within an asynchronous task");
    lua_settop(L, 0);
    lua_pushlightuserdata(L, &kYieldMarker);
    lua_pushnumber(L, 0);
    return lua_yield(L, 2);
}

int PluginRuntime::l_canYield(lua_State *L)
{
    lua_pushboolean(L, of(L).canYield());
    return 1;
}

int PluginRuntime::l_reportError(lua_State *L)
{
    PluginRuntime &self = of(L);
    self.m_host.warn(QStringLiteral("plug-in error in %1 of %2: %3").arg(luaToString(L, 1), self.m_name, luaToString(L, 2)));
    return 0;
}

// Sockets ---------------------------------------------------------------------------------------

int PluginRuntime::l_bindSocket(lua_State *L)
{
    return protect(L, [&]() {
        PluginRuntime &self = of(L);
        tableArg(L, 1, "LrSocket.bind");
        lua_getfield(L, 1, "mode");
        const QString mode = lua_type(L, -1) == LUA_TSTRING ? QString::fromUtf8(lua_tostring(L, -1)) : QString();
        lua_pop(L, 1);
        if (mode != QLatin1String("receive"))
            throw LuaError(QStringLiteral("LrSocket.bind: this host offers only mode \"receive\""));
        lua_getfield(L, 1, "port");
        const double port = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : -1;
        lua_pop(L, 1);
        if (!(port >= 0 && port <= 65535) || std::floor(port) != port)
            throw LuaError(QStringLiteral("LrSocket.bind: port must be a whole number from 0 to 65535"));
        lua_getfield(L, 1, "timeout");
        Milliseconds timeout = kDefaultSocketTimeout;
        if (lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) > 0)
            timeout = Milliseconds(qint64(std::llround(lua_tonumber(L, -1) * 1000.0)));
        lua_pop(L, 1);

        const int id = self.m_nextSocket++;
        SocketEntry entry;
        lua_pushvalue(L, 1);
        entry.paramsRef = luaL_ref(L, LUA_REGISTRYINDEX);
        auto *handle = static_cast<int *>(lua_newuserdata(L, sizeof(int)));
        *handle = id;
        pushRegistry(L, &kSocketMetaKey);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        entry.userdataRef = luaL_ref(L, LUA_REGISTRYINDEX);

        ReceiveSocket::Handlers handlers;
        handlers.connected = [&self, id]() { self.callSocketHandler(id, "onConnected", nullptr, nullptr); };
        handlers.message = [&self, id](const QByteArray &line) { self.callSocketHandler(id, "onMessage", &line, nullptr); };
        handlers.closed = [&self, id]() { self.callSocketHandler(id, "onClosed", nullptr, nullptr); };
        handlers.error = [&self, id](const QString &error) { self.callSocketHandler(id, "onError", nullptr, &error); };
        handlers.discarded = [&self](qsizetype bytes) {
            self.m_host.warn(QStringLiteral("%1: dropped %2 bytes that a client sent without a final line feed")
                                 .arg(self.m_name).arg(bytes));
        };
        const quint16 listenPort = self.m_host.listenPort().value_or(quint16(port));
        entry.socket = new ReceiveSocket(self.m_clock, listenPort, timeout, std::move(handlers));
        self.m_sockets.emplace(id, entry);
        QString error;
        if (entry.socket->listen(&error)) {
            self.m_host.reportListening(self.m_name, entry.socket->port());
            QMetaObject::invokeMethod(&self, [&self, id]() { self.callSocketHandler(id, "onConnecting", nullptr, nullptr); },
                                      Qt::QueuedConnection);
        } else {
            self.m_host.warn(QStringLiteral("%1: %2").arg(self.m_name, error));
        }
        return 1;
    });
}

void PluginRuntime::callSocketHandler(int socketId, const char *handler, const QByteArray *message, const QString *text)
{
    const auto it = m_sockets.find(socketId);
    if (it == m_sockets.end())
        return;
    lua_State *L = m_L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, it->second.paramsRef);
    lua_pushstring(L, handler); // read raw: this runs outside any protected call
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_pop(L, 1);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, it->second.userdataRef);
    int arguments = 1;
    if (message) {
        lua_pushlstring(L, message->constData(), size_t(message->size()));
        ++arguments;
    } else if (text) {
        pushString(L, *text);
        ++arguments;
    } else if (qstrcmp(handler, "onConnected") == 0 || qstrcmp(handler, "onConnecting") == 0) {
        lua_pushnumber(L, it->second.socket->port());
        ++arguments;
    }
    // Socket handlers run outside any task, so they cannot yield, as in Lightroom.
    if (lua_pcall(L, arguments, 0, 0) != 0) {
        m_host.warn(QStringLiteral("plug-in error in %1 of %2: %3").arg(QString::fromUtf8(handler), m_name, errorText(L, -1)));
        lua_pop(L, 1);
    }
}

namespace {

int socketId(lua_State *L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA || !hasMetatable(L, 1, &kSocketMetaKey))
        return luaL_error(L, "socket methods must be called on a socket, with ':'");
    return *static_cast<int *>(lua_touserdata(L, 1));
}

} // namespace

int PluginRuntime::l_socketClose(lua_State *L)
{
    const int id = socketId(L);
    PluginRuntime &self = of(L);
    const auto it = self.m_sockets.find(id);
    if (it != self.m_sockets.end())
        it->second.socket->close();
    return 0;
}

int PluginRuntime::l_socketReconnect(lua_State *L)
{
    const int id = socketId(L);
    PluginRuntime &self = of(L);
    const auto it = self.m_sockets.find(id);
    if (it != self.m_sockets.end())
        it->second.socket->reconnect();
    return 0;
}

int PluginRuntime::l_socketSend(lua_State *L)
{
    socketId(L);
    return luaL_error(L, "socket:send: a \"receive\" socket cannot send");
}

// Time ------------------------------------------------------------------------------------------

// LrDate.currentTime(): the wall clock, as Lightroom gives it, in seconds (with their fraction)
// since midnight UTC on 1 January 2001. Not the host's virtual clock: a plug-in compares it with
// times that other programs put into what they send.
int PluginRuntime::l_currentTime(lua_State *L)
{
    constexpr double kSecondsFrom1970To2001 = 978307200;
    lua_pushnumber(L, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kSecondsFrom1970To2001);
    return 1;
}

// Files -----------------------------------------------------------------------------------------

int PluginRuntime::l_standardizePath(lua_State *L)
{
    return protect(L, [&]() {
        const QString path = stringArg(L, 1, "LrPathUtils.standardizePath");
        pushString(L, QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
        return 1;
    });
}

int PluginRuntime::l_fileExists(lua_State *L)
{
    return protect(L, [&]() {
        const QFileInfo info(stringArg(L, 1, "LrFileUtils.exists"));
        if (info.isDir())
            lua_pushliteral(L, "directory");
        else if (info.exists())
            lua_pushliteral(L, "file");
        else
            lua_pushboolean(L, 0);
        return 1;
    });
}

int PluginRuntime::l_readFile(lua_State *L)
{
    return protect(L, [&]() {
        QFile file(stringArg(L, 1, "LrFileUtils.readFile"));
        if (!file.open(QIODevice::ReadOnly)) {
            lua_pushnil(L);
            return 1;
        }
        const QByteArray data = file.readAll();
        lua_pushlstring(L, data.constData(), size_t(data.size()));
        return 1;
    });
}

int PluginRuntime::l_listDirectory(lua_State *L)
{
    return protect(L, [&]() {
        const QString path = stringArg(L, 1, "LrFileUtils.directoryEntries");
        const bool filesOnly = lua_toboolean(L, 2);
        QDir dir(path);
        QDir::Filters filters = QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::Files;
        if (!filesOnly)
            filters |= QDir::Dirs;
        const QStringList names = dir.exists() ? dir.entryList(filters, QDir::Name) : QStringList();
        const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        lua_createtable(L, int(names.size()), 0);
        for (int i = 0; i < names.size(); ++i) {
            pushString(L, prefix + names.at(i));
            lua_rawseti(L, -2, i + 1);
        }
        return 1;
    });
}

// Application -----------------------------------------------------------------------------------

int PluginRuntime::l_activeCatalog(lua_State *L)
{
    pushRegistry(L, &kCatalogKey);
    return 1;
}

int PluginRuntime::l_developPresetFolders(lua_State *L)
{
    raiseIfFailing(L, of(L).m_host.catalog(), "LrApplication.developPresetFolders");
    of(L).pushPresetFolders(L);
    return 1;
}

void PluginRuntime::pushPresetFolders(lua_State *L)
{
    const QList<HostPresetFolder> &folders = m_host.catalog().presetFolders();
    lua_createtable(L, int(folders.size()), 0);
    for (int i = 0; i < folders.size(); ++i) {
        lua_newtable(L);
        lua_pushinteger(L, i);
        lua_setfield(L, -2, "_folder");
        pushRegistry(L, &kFolderMetaKey);
        lua_setmetatable(L, -2);
        lua_rawseti(L, -2, i + 1);
    }
}

namespace {

int folderIndex(lua_State *L, int count)
{
    if (lua_type(L, 1) != LUA_TTABLE || !hasMetatable(L, 1, &kFolderMetaKey))
        return luaL_error(L, "preset folder methods must be called on a preset folder, with ':'");
    lua_getfield(L, 1, "_folder");
    const int index = int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    if (index < 0 || index >= count)
        return luaL_error(L, "this preset folder no longer exists");
    return index;
}

} // namespace

int PluginRuntime::l_folderGetName(lua_State *L)
{
    const QList<HostPresetFolder> &folders = of(L).m_host.catalog().presetFolders();
    const int index = folderIndex(L, int(folders.size()));
    pushString(L, folders.at(index).name);
    return 1;
}

int PluginRuntime::l_folderGetDevelopPresets(lua_State *L)
{
    raiseIfFailing(L, of(L).m_host.catalog(), "folder:getDevelopPresets");
    const QList<HostPresetFolder> &folders = of(L).m_host.catalog().presetFolders();
    const int index = folderIndex(L, int(folders.size()));
    const QList<HostPreset> &presets = folders.at(index).presets;
    lua_createtable(L, int(presets.size()), 0);
    pushRegistry(L, &kPresetCacheKey);
    for (int i = 0; i < presets.size(); ++i) {
        // The same preset is always the same Lua object.
        const lua_Integer key = lua_Integer(index) * 1000000 + i;
        lua_pushinteger(L, key);
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushinteger(L, index);
            lua_setfield(L, -2, "_folder");
            lua_pushinteger(L, i);
            lua_setfield(L, -2, "_preset");
            pushRegistry(L, &kPresetMetaKey);
            lua_setmetatable(L, -2);
            lua_pushinteger(L, key);
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_rawseti(L, -3, i + 1);
    }
    lua_pop(L, 1);
    return 1;
}

namespace {

const HostPreset *presetAt(lua_State *L, int index, const QList<HostPresetFolder> &folders)
{
    if (lua_type(L, index) != LUA_TTABLE || !hasMetatable(L, index, &kPresetMetaKey))
        return nullptr;
    lua_getfield(L, index, "_folder");
    lua_getfield(L, index, "_preset");
    const int folder = int(lua_tointeger(L, -2));
    const int preset = int(lua_tointeger(L, -1));
    lua_pop(L, 2);
    if (folder < 0 || folder >= folders.size() || preset < 0 || preset >= folders.at(folder).presets.size())
        return nullptr;
    return &folders.at(folder).presets.at(preset);
}

} // namespace

int PluginRuntime::l_presetGetName(lua_State *L)
{
    const HostPreset *preset = presetAt(L, 1, of(L).m_host.catalog().presetFolders());
    if (!preset)
        return luaL_error(L, "preset methods must be called on a develop preset, with ':'");
    pushString(L, preset->name);
    return 1;
}

int PluginRuntime::l_presetGetUuid(lua_State *L)
{
    const HostPreset *preset = presetAt(L, 1, of(L).m_host.catalog().presetFolders());
    if (!preset)
        return luaL_error(L, "preset methods must be called on a develop preset, with ':'");
    pushString(L, preset->uuid);
    return 1;
}

int PluginRuntime::l_getCurrentModuleName(lua_State *L)
{
    pushString(L, of(L).m_host.catalog().currentModule());
    return 1;
}

int PluginRuntime::l_switchToModule(lua_State *L)
{
    return protect(L, [&]() {
        const QString module = stringArg(L, 1, "LrApplicationView.switchToModule");
        if (!moduleNames().contains(module))
            throw LuaError(QStringLiteral("LrApplicationView.switchToModule: no module named %1").arg(module));
        of(L).m_host.catalog().setCurrentModule(module);
        return 0;
    });
}

int PluginRuntime::l_message(lua_State *L)
{
    return protect(L, [&]() {
        PluginRuntime &self = of(L);
        DialogRecord dialog;
        dialog.plugin = self.m_name;
        dialog.message = lua_isnoneornil(L, 1) ? QString() : luaToString(L, 1);
        dialog.info = lua_isnoneornil(L, 2) ? QString() : luaToString(L, 2);
        dialog.style = lua_type(L, 3) == LUA_TSTRING ? QString::fromUtf8(lua_tostring(L, 3)) : QStringLiteral("info");
        self.m_host.showDialog(dialog);
        return 0;
    });
}

// Catalog ---------------------------------------------------------------------------------------

// Calls the function at `functionIndex` inside a catalog access, where nothing may yield. A write
// access also needs a task and an action name, may not nest, and is undone when the function
// raises; the error is then passed on. Holds no C++ object that a Lua error could skip.
int PluginRuntime::callProtected(lua_State *L, int functionIndex, const char *function, bool write, bool named)
{
    HostCatalog &catalog = m_host.catalog();
    if (write) {
        if (m_currentTask == 0)
            return luaL_error(L, "%s: must be called from within an asynchronous task", function);
        if (catalog.inWrite())
            return luaL_error(L, "%s: a write access is already open", function);
        if (!named)
            return luaL_error(L, "%s: the action needs a name", function);
        catalog.beginWrite();
    }
    lua_pushvalue(L, functionIndex);
    ++m_noYield;
    const int status = lua_pcall(L, 0, 0, 0);
    --m_noYield;
    if (write) {
        // A write that raised leaves the catalog as it was.
        if (catalog.endWrite(status == 0))
            m_host.catalogChanged();
    }
    if (status != 0)
        return lua_error(L);
    if (write)
        lua_pushliteral(L, "executed");
    return write ? 1 : 0;
}

int PluginRuntime::l_withReadAccessDo(lua_State *L)
{
    raiseIfFailing(L, of(L).m_host.catalog(), "catalog:withReadAccessDo");
    const int index = lua_type(L, 2) == LUA_TFUNCTION ? 2 : 3;
    if (lua_type(L, index) != LUA_TFUNCTION)
        return luaL_error(L, "catalog:withReadAccessDo: expects a function");
    return of(L).callProtected(L, index, "catalog:withReadAccessDo", false, false);
}

int PluginRuntime::l_withWriteAccessDo(lua_State *L)
{
    raiseIfFailing(L, of(L).m_host.catalog(), "catalog:withWriteAccessDo");
    if (lua_type(L, 2) != LUA_TSTRING || lua_type(L, 3) != LUA_TFUNCTION)
        return luaL_error(L, "catalog:withWriteAccessDo: expects an action name and a function");
    const bool named = lua_objlen(L, 2) > 0;
    return of(L).callProtected(L, 3, "catalog:withWriteAccessDo", true, named);
}

void PluginRuntime::pushPhoto(lua_State *L, qint64 id)
{
    pushRegistry(L, &kPhotoCacheKey);
    lua_pushnumber(L, double(id));
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushnumber(L, double(id));
        lua_setfield(L, -2, "localIdentifier");
        pushRegistry(L, &kPhotoMetaKey);
        lua_setmetatable(L, -2);
        lua_pushnumber(L, double(id));
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
}

qint64 PluginRuntime::photoArg(lua_State *L, int index, const char *function)
{
    if (lua_type(L, index) != LUA_TTABLE || !hasMetatable(L, index, &kPhotoMetaKey))
        throw LuaError(QStringLiteral("%1: argument %2 must be a photo").arg(QString::fromUtf8(function)).arg(index));
    lua_getfield(L, index, "localIdentifier");
    const qint64 id = qint64(lua_tonumber(L, -1));
    lua_pop(L, 1);
    // The photo must be the catalog's own object, not a table made to look like one.
    pushRegistry(L, &kPhotoCacheKey);
    lua_pushnumber(L, double(id));
    lua_rawget(L, -2);
    const bool genuine = lua_rawequal(L, -1, index);
    lua_pop(L, 2);
    if (!genuine || !m_host.catalog().photoById(id))
        throw LuaError(QStringLiteral("%1: argument %2 is not a photo of this catalog").arg(QString::fromUtf8(function)).arg(index));
    return id;
}

int PluginRuntime::l_getTargetPhoto(lua_State *L)
{
    raiseIfFailing(L, of(L).m_host.catalog(), "catalog:getTargetPhoto");
    PluginRuntime &self = of(L);
    const auto active = self.m_host.catalog().activePhoto();
    if (!active)
        lua_pushnil(L);
    else
        self.pushPhoto(L, *active);
    return 1;
}

int PluginRuntime::l_getTargetPhotos(lua_State *L)
{
    return protect(L, [&]() {
        throwIfFailing(of(L).m_host.catalog(), "catalog:getTargetPhotos");
        PluginRuntime &self = of(L);
        const HostCatalog &catalog = self.m_host.catalog();
        // The selected photos in filmstrip order; with nothing selected, the whole filmstrip.
        const QList<qint64> selected = catalog.selectedPhotos();
        QList<qint64> ids;
        for (const HostPhoto &photo : catalog.photos()) {
            if (selected.isEmpty() || selected.contains(photo.localIdentifier))
                ids << photo.localIdentifier;
        }
        lua_createtable(L, int(ids.size()), 0);
        for (int i = 0; i < ids.size(); ++i) {
            self.pushPhoto(L, ids.at(i));
            lua_rawseti(L, -2, i + 1);
        }
        return 1;
    });
}

int PluginRuntime::l_findPhotoByPath(lua_State *L)
{
    return protect(L, [&]() {
        throwIfFailing(of(L).m_host.catalog(), "catalog:findPhotoByPath");
        PluginRuntime &self = of(L);
        const HostPhoto *photo = self.m_host.catalog().photoByPath(stringArg(L, 2, "catalog:findPhotoByPath"));
        if (photo)
            self.pushPhoto(L, photo->localIdentifier);
        else
            lua_pushnil(L);
        return 1;
    });
}

int PluginRuntime::l_getAllPhotos(lua_State *L)
{
    raiseIfFailing(L, of(L).m_host.catalog(), "catalog:getAllPhotos");
    PluginRuntime &self = of(L);
    const std::vector<HostPhoto> &photos = self.m_host.catalog().photos();
    lua_createtable(L, int(photos.size()), 0);
    for (size_t i = 0; i < photos.size(); ++i) {
        self.pushPhoto(L, photos[i].localIdentifier);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

namespace {

void requireWrite(const HostCatalog &catalog, const char *function)
{
    if (!catalog.inWrite())
        throw LuaError(QStringLiteral("%1: the catalog is not writable here (call it inside catalog:withWriteAccessDo)")
                           .arg(QString::fromUtf8(function)));
}

} // namespace

int PluginRuntime::l_addPhoto(lua_State *L)
{
    return protect(L, [&]() {
        throwIfFailing(of(L).m_host.catalog(), "catalog:addPhoto");
        PluginRuntime &self = of(L);
        HostCatalog &catalog = self.m_host.catalog();
        requireWrite(catalog, "catalog:addPhoto");
        const QString path = stringArg(L, 2, "catalog:addPhoto");
        if (catalog.photoByPath(path))
            throw LuaError(QStringLiteral("catalog:addPhoto: the photo is already in the catalog: %1").arg(path));
        if (!QFileInfo(path).isFile())
            throw LuaError(QStringLiteral("catalog:addPhoto: no file at %1").arg(path));
        if (!HostCatalog::isSupportedPhotoFile(path))
            throw LuaError(QStringLiteral("catalog:addPhoto: not a photo file Lightroom can import: %1").arg(path));
        self.pushPhoto(L, catalog.addPhoto(path).localIdentifier);
        return 1;
    });
}

int PluginRuntime::l_setSelectedPhotos(lua_State *L)
{
    return protect(L, [&]() {
        PluginRuntime &self = of(L);
        const qint64 active = self.photoArg(L, 2, "catalog:setSelectedPhotos");
        QList<qint64> others;
        if (!lua_isnoneornil(L, 3)) {
            tableArg(L, 3, "catalog:setSelectedPhotos");
            const int count = int(lua_objlen(L, 3));
            for (int i = 1; i <= count; ++i) {
                lua_rawgeti(L, 3, i);
                const int top = lua_gettop(L);
                try {
                    others << self.photoArg(L, top, "catalog:setSelectedPhotos");
                } catch (...) {
                    lua_pop(L, 1);
                    throw;
                }
                lua_pop(L, 1);
            }
        }
        self.m_host.catalog().setSelection(active, others);
        self.m_host.catalogChanged();
        return 0;
    });
}

int PluginRuntime::l_getRawMetadata(lua_State *L)
{
    return protect(L, [&]() {
        PluginRuntime &self = of(L);
        const HostPhoto &photo = *self.m_host.catalog().photoById(self.photoArg(L, 1, "photo:getRawMetadata"));
        const QString key = stringArg(L, 2, "photo:getRawMetadata");
        if (key == QLatin1String("path"))
            pushString(L, photo.path);
        else if (key == QLatin1String("rating")) {
            if (photo.rating)
                lua_pushinteger(L, *photo.rating);
            else
                lua_pushnil(L);
        } else if (key == QLatin1String("pickStatus"))
            lua_pushinteger(L, photo.pickStatus);
        else if (key == QLatin1String("localIdentifier"))
            lua_pushnumber(L, double(photo.localIdentifier));
        else
            throw LuaError(QStringLiteral("photo:getRawMetadata: this host does not know the key %1").arg(key));
        return 1;
    });
}

int PluginRuntime::l_getFormattedMetadata(lua_State *L)
{
    return protect(L, [&]() {
        PluginRuntime &self = of(L);
        const HostPhoto &photo = *self.m_host.catalog().photoById(self.photoArg(L, 1, "photo:getFormattedMetadata"));
        const QString key = stringArg(L, 2, "photo:getFormattedMetadata");
        if (key == QLatin1String("fileName"))
            pushString(L, photo.fileName);
        else
            throw LuaError(QStringLiteral("photo:getFormattedMetadata: this host does not know the key %1").arg(key));
        return 1;
    });
}

int PluginRuntime::l_setRawMetadata(lua_State *L)
{
    return protect(L, [&]() {
        throwIfFailing(of(L).m_host.catalog(), "photo:setRawMetadata");
        PluginRuntime &self = of(L);
        HostCatalog &catalog = self.m_host.catalog();
        const qint64 id = self.photoArg(L, 1, "photo:setRawMetadata");
        requireWrite(catalog, "photo:setRawMetadata");
        const QString key = stringArg(L, 2, "photo:setRawMetadata");
        const bool isNil = lua_isnoneornil(L, 3);
        const double value = lua_type(L, 3) == LUA_TNUMBER ? lua_tonumber(L, 3) : NAN;
        const bool whole = std::isfinite(value) && std::floor(value) == value;
        if (key == QLatin1String("rating")) {
            if (!isNil && !(whole && value >= 0 && value <= 5))
                throw LuaError(QStringLiteral("photo:setRawMetadata: a rating must be nil or a whole number from 0 to 5"));
            HostPhoto &photo = catalog.photoForWrite(id);
            photo.rating = isNil ? std::nullopt : std::optional<int>(int(value));
        } else if (key == QLatin1String("pickStatus")) {
            if (!(whole && value >= -1 && value <= 1))
                throw LuaError(QStringLiteral("photo:setRawMetadata: pickStatus must be -1, 0 or 1"));
            catalog.photoForWrite(id).pickStatus = int(value);
        } else {
            throw LuaError(QStringLiteral("photo:setRawMetadata: this host does not know the key %1").arg(key));
        }
        return 0;
    });
}

int PluginRuntime::l_getDevelopSettings(lua_State *L)
{
    return protect(L, [&]() {
        throwIfFailing(of(L).m_host.catalog(), "photo:getDevelopSettings");
        PluginRuntime &self = of(L);
        const HostPhoto &photo = *self.m_host.catalog().photoById(self.photoArg(L, 1, "photo:getDevelopSettings"));
        pushJson(L, photo.developSettings);
        return 1;
    });
}

int PluginRuntime::l_applyDevelopSettings(lua_State *L)
{
    return protect(L, [&]() {
        throwIfFailing(of(L).m_host.catalog(), "photo:applyDevelopSettings");
        PluginRuntime &self = of(L);
        HostCatalog &catalog = self.m_host.catalog();
        const qint64 id = self.photoArg(L, 1, "photo:applyDevelopSettings");
        requireWrite(catalog, "photo:applyDevelopSettings");
        tableArg(L, 2, "photo:applyDevelopSettings");
        const QJsonValue settings = toJson(L, 2, "photo:applyDevelopSettings");
        if (!settings.isObject() && !(settings.isArray() && settings.toArray().isEmpty()))
            throw LuaError(QStringLiteral("photo:applyDevelopSettings: expects a table of setting names and values"));
        const QJsonObject changes = settings.toObject();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (!(it.value().isDouble() || it.value().isString() || it.value().isBool()))
                throw LuaError(QStringLiteral("photo:applyDevelopSettings: the value of %1 must be a number, text or boolean").arg(it.key()));
        }
        HostPhoto &photo = catalog.photoForWrite(id);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            photo.developSettings.insert(it.key(), it.value());
        return 0;
    });
}

int PluginRuntime::l_applyDevelopPreset(lua_State *L)
{
    return protect(L, [&]() {
        throwIfFailing(of(L).m_host.catalog(), "photo:applyDevelopPreset");
        PluginRuntime &self = of(L);
        HostCatalog &catalog = self.m_host.catalog();
        const qint64 id = self.photoArg(L, 1, "photo:applyDevelopPreset");
        requireWrite(catalog, "photo:applyDevelopPreset");
        const HostPreset *preset = presetAt(L, 2, catalog.presetFolders());
        if (!preset)
            throw LuaError(QStringLiteral("photo:applyDevelopPreset: argument 2 must be a develop preset"));
        const QJsonObject settings = preset->settings;
        HostPhoto &photo = catalog.photoForWrite(id);
        for (auto it = settings.begin(); it != settings.end(); ++it)
            photo.developSettings.insert(it.key(), it.value());
        return 0;
    });
}

} // namespace korvane::pluginhost
