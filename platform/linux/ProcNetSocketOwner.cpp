#include "platform/linux/ProcNetSocketOwner.h"

#include <QFile>

#include <arpa/inet.h>
#include <unistd.h>

namespace korvane {

namespace {

// The state column's value for a listening socket.
constexpr char kListenState[] = "0A";

// The kernel prints each 32-bit word of an address as the hexadecimal of its in-memory value, so
// a word reads back right by parsing it and comparing with the network-order value.
bool wordIs(const QByteArray &hex, int word, quint32 networkOrder)
{
    bool ok = false;
    const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
    return ok && value == networkOrder;
}

// Whether a listener bound to this address takes a connection to 127.0.0.1.
bool reachesLoopback(const QByteArray &hex)
{
    const quint32 loopback = htonl(INADDR_LOOPBACK);
    if (hex.size() == 8)
        return wordIs(hex, 0, loopback) || wordIs(hex, 0, 0);
    if (hex.size() == 32) {
        // ::, ::ffff:127.0.0.1 and ::ffff:0.0.0.0. A wildcard that takes IPv6 only looks the
        // same as one that takes both; counting it errs on the safe side.
        if (!wordIs(hex, 0, 0) || !wordIs(hex, 1, 0))
            return false;
        if (wordIs(hex, 2, 0))
            return wordIs(hex, 3, 0);
        return wordIs(hex, 2, htonl(0xffff)) && (wordIs(hex, 3, loopback) || wordIs(hex, 3, 0));
    }
    return false;
}

} // namespace

ProcNetSocketOwner::ProcNetSocketOwner() : ProcNetSocketOwner(uint(::geteuid())) {}

ProcNetSocketOwner::ProcNetSocketOwner(uint currentUser, QStringList tables)
    : m_currentUser(currentUser), m_tables(std::move(tables))
{
}

ListeningSocketOwner::Owner ProcNetSocketOwner::loopbackListenerOwner(quint16 port) const
{
    bool found = false;
    for (const QString &table : m_tables) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
        file.readLine(); // the heading
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 8 || fields.at(3) != kListenState)
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            bool portOk = false;
            if (local.size() != 2 || local.at(1).toUShort(&portOk, 16) != port || !portOk || !reachesLoopback(local.at(0)))
                continue;
            bool uidOk = false;
            const uint uid = fields.at(7).toUInt(&uidOk);
            if (!uidOk || uid != m_currentUser)
                return Owner::OtherUser;
            found = true;
        }
    }
    return found ? Owner::CurrentUser : Owner::Nobody;
}

} // namespace korvane
