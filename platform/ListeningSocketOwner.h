#pragma once

#include <QtGlobal>

namespace korvane {

// Who holds the TCP listening socket that a connection to 127.0.0.1:port reaches. The Lightroom
// bridge asks before it sends a command, which carries the bridge's secret token: while Lightroom
// is closed, any program of any user on the machine may take the plug-in's port and wait for it.
class ListeningSocketOwner {
public:
    enum class Owner {
        CurrentUser, // every listener that the connection can reach belongs to this user
        OtherUser,   // at least one of them belongs to someone else
        Nobody,      // none was found (or the system would not say)
    };

    virtual ~ListeningSocketOwner() = default;

    virtual Owner loopbackListenerOwner(quint16 port) const = 0;
};

} // namespace korvane
