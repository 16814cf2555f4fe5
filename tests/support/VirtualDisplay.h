#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace korvane::test {

// A private X server (Xvfb) for programs and tests that need a real display: it picks a free
// display number itself, listens on no TCP port, and is stopped by its process id when this
// object goes. Usable before any QCoreApplication exists, so DISPLAY can be set first.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // Starts the server and waits (at most ten seconds) until it reports its display. False,
    // with one line on standard error, when Xvfb is missing or does not come up.
    bool start(int width = 1600, int height = 1000);
    void stop();

    // ":N", once started.
    QByteArray name() const { return m_name; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    QByteArray m_name;
};

} // namespace korvane::test
