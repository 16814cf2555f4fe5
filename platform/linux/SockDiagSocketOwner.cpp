#include "platform/linux/SockDiagSocketOwner.h"

#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane {

namespace {

// Whether a listener bound to this address takes a connection to 127.0.0.1.
bool reachesLoopback(const TcpListener &listener)
{
    const auto &a = listener.address;
    const auto ipv4ReachesLoopback = [](const quint8 *v4) {
        return (v4[0] == 127 && v4[1] == 0 && v4[2] == 0 && v4[3] == 1) || (v4[0] | v4[1] | v4[2] | v4[3]) == 0;
    };
    if (listener.family == AF_INET)
        return ipv4ReachesLoopback(a.data());
    if (listener.family != AF_INET6)
        return false;
    for (int i = 0; i < 10; ++i) {
        if (a[i] != 0)
            return false;
    }
    if (a[10] == 0 && a[11] == 0) {
        // Only the wildcard :: (the IPv6 loopback ::1 takes no IPv4), and only when it is not
        // restricted to IPv6.
        return !listener.v6Only && (a[12] | a[13] | a[14] | a[15]) == 0;
    }
    return a[10] == 0xff && a[11] == 0xff && ipv4ReachesLoopback(a.data() + 12);
}

// Closes the descriptor however the dump ends.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Appends the listeners of one address family to `out`; false when the kernel would not say.
bool dumpFamily(int fd, quint8 family, quint16 port, quint32 sequence, QList<TcpListener> *out)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << TCP_LISTEN;
    // The kernel skips listeners on other ports; the check below does not rely on it.
    message.request.id.idiag_sport = htons(port);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return false;

    // Aligned for the headers laid over it.
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0)
            return false;
        int left = int(received);
        for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != sequence)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
            if (socket->idiag_state != TCP_LISTEN || socket->idiag_family != family)
                continue;
            TcpListener listener;
            listener.family = socket->idiag_family;
            std::memcpy(listener.address.data(), socket->id.idiag_src, family == AF_INET ? 4 : 16);
            listener.port = ntohs(socket->id.idiag_sport);
            listener.uid = socket->idiag_uid;
            int attributesLength = int(header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
            for (auto *attribute = reinterpret_cast<rtattr *>(const_cast<inet_diag_msg *>(socket) + 1);
                 RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
                if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1)
                    listener.v6Only = *static_cast<const quint8 *>(RTA_DATA(attribute)) != 0;
            }
            out->append(listener);
        }
    }
}

} // namespace

ListeningSocketOwner::Owner loopbackListenerOwner(const QList<TcpListener> &listeners, quint16 port, uint currentUser)
{
    bool found = false;
    for (const TcpListener &listener : listeners) {
        if (listener.port != port || !reachesLoopback(listener))
            continue;
        if (listener.uid != currentUser)
            return ListeningSocketOwner::Owner::OtherUser;
        found = true;
    }
    return found ? ListeningSocketOwner::Owner::CurrentUser : ListeningSocketOwner::Owner::Nobody;
}

SockDiagSocketOwner::SockDiagSocketOwner() : SockDiagSocketOwner(uint(::geteuid())) {}

SockDiagSocketOwner::SockDiagSocketOwner(uint currentUser) : m_currentUser(currentUser) {}

std::optional<QList<TcpListener>> SockDiagSocketOwner::listeners(quint16 port)
{
    const Descriptor socket{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (socket.fd < 0)
        return std::nullopt;
    // The kernel answers at once; the bound only keeps a broken answer from hanging the caller.
    const timeval bound{1, 0};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    QList<TcpListener> found;
    if (!dumpFamily(socket.fd, AF_INET, port, 1, &found) || !dumpFamily(socket.fd, AF_INET6, port, 2, &found))
        return std::nullopt;
    return found;
}

ListeningSocketOwner::Owner SockDiagSocketOwner::loopbackListenerOwner(quint16 port) const
{
    const std::optional<QList<TcpListener>> found = listeners(port);
    if (!found)
        return Owner::Nobody;
    return korvane::loopbackListenerOwner(*found, port, m_currentUser);
}

} // namespace korvane
