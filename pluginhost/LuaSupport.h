#pragma once

#include <lua.hpp>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <exception>
#include <string>

namespace korvane::pluginhost {

// A Lua error raised by host code. Lua 5.1 reports errors with longjmp, which would skip the
// destructors of C++ objects, so host functions throw this instead and `protect` turns it into a
// Lua error once every C++ object of the call is gone.
class LuaError : public std::exception {
public:
    explicit LuaError(const QString &message) : m_message(message.toStdString()) {}
    const char *what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Runs the body of a C function for Lua; a LuaError (or any std::exception) becomes a Lua error.
template <typename Body>
int protect(lua_State *L, Body &&body)
{
    try {
        return body();
    } catch (const std::exception &error) {
        lua_pushstring(L, error.what());
    }
    // Only a caught error gets here; it is raised once the exception object is gone.
    return lua_error(L);
}

// Argument readers that throw LuaError instead of raising, for use inside `protect`.
QString stringArg(lua_State *L, int index, const char *function);
QByteArray bytesArg(lua_State *L, int index, const char *function);
double numberArg(lua_State *L, int index, const char *function);
void tableArg(lua_State *L, int index, const char *function);

// Converts between Lua values and JSON: tables with keys 1..n become arrays, other tables
// objects; functions and userdata are refused.
void pushJson(lua_State *L, const QJsonValue &value);
QJsonValue toJson(lua_State *L, int index, const char *function);

// The text of the value at `index` as Lua's tostring would give it.
QString luaToString(lua_State *L, int index);

// Pushes a QString as UTF-8.
void pushString(lua_State *L, const QString &text);

} // namespace korvane::pluginhost
