#pragma once

#include "platform/ListeningSocketOwner.h"

#include <QList>

#include <array>
#include <optional>

namespace korvane {

// One listening TCP socket as the kernel describes it.
struct TcpListener {
    int family = 0;                   // AF_INET or AF_INET6
    std::array<quint8, 16> address{}; // the bound address in network order; IPv4 uses the first 4 bytes
    quint16 port = 0;
    uint uid = 0;                     // the user that created the socket
    bool v6Only = false;              // an IPv6 socket that takes no IPv4 connections (IPV6_V6ONLY)
};

// Which of `listeners` on `port` a connection to 127.0.0.1 can reach (127.0.0.1 itself, the
// wildcard 0.0.0.0, and for IPv6 the wildcard :: unless it is v6-only, and the mapped
// ::ffff:127.0.0.1 and ::ffff:0.0.0.0), and whether they all belong to `currentUser`.
ListeningSocketOwner::Owner loopbackListenerOwner(const QList<TcpListener> &listeners, quint16 port, uint currentUser);

// Linux's answer, from the kernel's socket diagnostics (a NETLINK_SOCK_DIAG dump of listening TCP
// sockets, as `ss -ltn` asks for). Unlike /proc/net/tcp, which makes the kernel walk and print
// every connection of the machine, the dump visits listeners alone, and it tells a v6-only
// wildcard apart from one that also takes IPv4.
//
// `currentUser` is the user the answer is relative to (the effective user by default); a test
// names another one to make its own listener look like another user's.
class SockDiagSocketOwner final : public ListeningSocketOwner {
public:
    SockDiagSocketOwner();
    explicit SockDiagSocketOwner(uint currentUser);

    Owner loopbackListenerOwner(quint16 port) const override;

    // The listening TCP sockets on `port`, IPv4 and IPv6; nothing when the kernel would not say.
    static std::optional<QList<TcpListener>> listeners(quint16 port);

private:
    uint m_currentUser;
};

} // namespace korvane
