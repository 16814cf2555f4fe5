#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace korvane::pulse {

// One connection to the user's sound server (PulseAudio, or PipeWire through its PulseAudio
// interface) with its own event thread. libpulse runs every callback on that thread; code on
// other threads takes the lock first. Each wait has a bound, so a server that stops answering
// ends in an error instead of a hang.
class Connection {
public:
    // Connects without ever starting a server of its own. Throws std::runtime_error with a
    // sentence for the user when no server answers.
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    pa_context *context() const { return m_context; }
    pa_threaded_mainloop *mainloop() const { return m_mainloop; }
    bool isConnected() const; // lock held

    // Holds the event thread's lock for its lifetime.
    class Lock {
    public:
        explicit Lock(const Connection &connection) : m_mainloop(connection.m_mainloop)
        {
            pa_threaded_mainloop_lock(m_mainloop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_mainloop); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_mainloop;
    };

    // With the lock held: waits until `done` holds, the connection fails or `bound` passes.
    // Whatever signals the event thread (state changes, finished operations) wakes it to look
    // again. Returns done().
    bool wait(const std::function<bool()> &done, std::chrono::milliseconds bound) const;
    // With the lock held: waits for the operation to end, then releases it.
    bool waitFor(pa_operation *operation, std::chrono::milliseconds bound) const;

    // For callbacks: wakes every wait().
    static void signal(pa_threaded_mainloop *mainloop) { pa_threaded_mainloop_signal(mainloop, 0); }

    // The sound server's own description of its last error, for messages.
    std::string lastError() const; // lock held

    // The server's default input (source) or output (sink) as it is now; nothing when the server
    // has none. Lock held.
    struct Device {
        std::string name;
        pa_sample_spec spec{};
    };
    std::optional<Device> defaultDevice(pa_direction_t direction) const;

    // Lock held: makes a stream, has `connect` install its callbacks and connect it, and waits
    // until the server has it ready. Throws std::runtime_error "The <device> could not be opened:
    // <the server's reason>." when it does not get there.
    pa_stream *openStream(const char *name, const pa_sample_spec &spec, const std::string &device,
                          const std::function<int(pa_stream *)> &connect) const;
    // Lock held: removes the callbacks, disconnects and releases the stream; null afterwards.
    static void closeStream(pa_stream *&stream);

private:
    void release();

    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
};

// How long any step with the sound server may take before it counts as failed.
inline constexpr std::chrono::milliseconds kServerBound{5000};

// The sentences a user sees.
std::string noServerMessage();

} // namespace korvane::pulse
