#pragma once

#include "platform/ListeningSocketOwner.h"

#include <QStringList>

namespace korvane {

// Linux's answer, from the kernel's socket tables /proc/net/tcp and /proc/net/tcp6: the listening
// sockets on the port whose address takes connections to 127.0.0.1 (127.0.0.1 itself, the
// wildcard 0.0.0.0, and in tcp6 the wildcard :: and the mapped ::ffff:127.0.0.1 and
// ::ffff:0.0.0.0), and the user id that owns each.
//
// `currentUser` is the user the answer is relative to (the effective user by default); a test
// names another one to make its own listener look like another user's.
class ProcNetSocketOwner final : public ListeningSocketOwner {
public:
    ProcNetSocketOwner();
    explicit ProcNetSocketOwner(uint currentUser,
                                QStringList tables = {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")});

    Owner loopbackListenerOwner(quint16 port) const override;

private:
    uint m_currentUser;
    QStringList m_tables;
};

} // namespace korvane
