#include "pluginhost/LuaSupport.h"

#include <QJsonArray>

#include <cmath>

namespace korvane::pluginhost {

namespace {

[[noreturn]] void badArgument(int index, const char *function, const char *expected, lua_State *L)
{
    throw LuaError(QStringLiteral("%1: argument %2 must be %3, got %4")
                       .arg(QString::fromUtf8(function))
                       .arg(index)
                       .arg(QString::fromUtf8(expected))
                       .arg(QString::fromUtf8(lua_typename(L, lua_type(L, index)))));
}

} // namespace

QByteArray bytesArg(lua_State *L, int index, const char *function)
{
    if (lua_type(L, index) != LUA_TSTRING)
        badArgument(index, function, "a string", L);
    size_t length = 0;
    const char *data = lua_tolstring(L, index, &length);
    return QByteArray(data, qsizetype(length));
}

QString stringArg(lua_State *L, int index, const char *function)
{
    return QString::fromUtf8(bytesArg(L, index, function));
}

double numberArg(lua_State *L, int index, const char *function)
{
    if (lua_type(L, index) != LUA_TNUMBER)
        badArgument(index, function, "a number", L);
    return lua_tonumber(L, index);
}

void tableArg(lua_State *L, int index, const char *function)
{
    if (lua_type(L, index) != LUA_TTABLE)
        badArgument(index, function, "a table", L);
}

void pushString(lua_State *L, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    lua_pushlstring(L, utf8.constData(), size_t(utf8.size()));
}

void pushJson(lua_State *L, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        lua_pushboolean(L, value.toBool());
        return;
    case QJsonValue::Double:
        lua_pushnumber(L, value.toDouble());
        return;
    case QJsonValue::String:
        pushString(L, value.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        lua_createtable(L, int(array.size()), 0);
        for (int i = 0; i < array.size(); ++i) {
            pushJson(L, array.at(i));
            lua_rawseti(L, -2, i + 1);
        }
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        lua_createtable(L, 0, int(object.size()));
        for (auto it = object.begin(); it != object.end(); ++it) {
            pushString(L, it.key());
            pushJson(L, it.value());
            lua_rawset(L, -3);
        }
        return;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        lua_pushnil(L);
        return;
    }
}

QJsonValue toJson(lua_State *L, int index, const char *function)
{
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        return QJsonValue(QJsonValue::Null);
    case LUA_TBOOLEAN:
        return QJsonValue(bool(lua_toboolean(L, index)));
    case LUA_TNUMBER: {
        const double number = lua_tonumber(L, index);
        if (!std::isfinite(number))
            throw LuaError(QStringLiteral("%1: numbers must be finite").arg(QString::fromUtf8(function)));
        return QJsonValue(number);
    }
    case LUA_TSTRING:
        return QJsonValue(QString::fromUtf8(bytesArg(L, index, function)));
    case LUA_TTABLE: {
        const size_t length = lua_objlen(L, index);
        QJsonObject object;
        QJsonArray array;
        size_t count = 0;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            ++count;
            if (lua_type(L, -2) == LUA_TSTRING) {
                const QString key = QString::fromUtf8(lua_tostring(L, -2));
                try {
                    object.insert(key, toJson(L, lua_gettop(L), function));
                } catch (...) {
                    lua_pop(L, 2);
                    throw;
                }
            } else if (lua_type(L, -2) != LUA_TNUMBER) {
                lua_pop(L, 2);
                throw LuaError(QStringLiteral("%1: table keys must be strings or numbers").arg(QString::fromUtf8(function)));
            }
            lua_pop(L, 1);
        }
        if (length > 0 && count == length) {
            for (size_t i = 1; i <= length; ++i) {
                lua_rawgeti(L, index, int(i));
                QJsonValue item;
                try {
                    item = toJson(L, lua_gettop(L), function);
                } catch (...) {
                    lua_pop(L, 1);
                    throw;
                }
                lua_pop(L, 1);
                array.append(item);
            }
            return array;
        }
        return object;
    }
    default:
        throw LuaError(QStringLiteral("%1: a %2 cannot be stored")
                           .arg(QString::fromUtf8(function), QString::fromUtf8(lua_typename(L, lua_type(L, index)))));
    }
}

QString luaToString(lua_State *L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
    case LUA_TNUMBER:
        return QString::fromUtf8(lua_tostring(L, index));
    case LUA_TNIL:
        return QStringLiteral("nil");
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QStringLiteral("%1: %2")
            .arg(QString::fromUtf8(lua_typename(L, lua_type(L, index))))
            .arg(quintptr(lua_topointer(L, index)), 0, 16);
    }
}

} // namespace korvane::pluginhost
