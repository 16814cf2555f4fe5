#include "platform/linux/audio/PulseConnection.h"

#include <stdexcept>

namespace korvane::pulse {

namespace {

void wake(pa_context *, void *mainloop)
{
    Connection::signal(static_cast<pa_threaded_mainloop *>(mainloop));
}

void wakeOnOperation(pa_operation *, void *mainloop)
{
    Connection::signal(static_cast<pa_threaded_mainloop *>(mainloop));
}

struct Deadline {
    pa_threaded_mainloop *mainloop;
    bool passed = false;
};

void deadlinePassed(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *deadline = static_cast<Deadline *>(userdata);
    deadline->passed = true;
    Connection::signal(deadline->mainloop);
}

} // namespace

std::string noServerMessage()
{
    return "No sound server is running, so Korvane cannot record or play sound. Start PulseAudio or "
           "PipeWire and try again.";
}

Connection::Connection()
{
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        throw std::runtime_error(noServerMessage());
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Korvane");
    if (!m_context) {
        pa_threaded_mainloop_free(m_mainloop);
        throw std::runtime_error(noServerMessage());
    }
    pa_context_set_state_callback(m_context, wake, m_mainloop);
    bool ready = false;
    if (pa_threaded_mainloop_start(m_mainloop) == 0) {
        Lock lock(*this);
        // Never spawn a server: the user's own one is the only one to talk to.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0)
            ready = wait([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; }, kServerBound);
    }
    if (!ready) {
        release();
        throw std::runtime_error(noServerMessage());
    }
}

Connection::~Connection()
{
    release();
}

void Connection::release()
{
    if (!m_mainloop)
        return;
    {
        Lock lock(*this);
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
}

bool Connection::isConnected() const
{
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool Connection::wait(const std::function<bool()> &done, std::chrono::milliseconds bound) const
{
    Deadline deadline{m_mainloop};
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_mainloop);
    pa_time_event *timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(bound).count()), deadlinePassed, &deadline);
    for (;;) {
        if (done())
            break;
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (!PA_CONTEXT_IS_GOOD(state) || deadline.passed || !timer)
            break;
        pa_threaded_mainloop_wait(m_mainloop);
    }
    if (timer)
        api->time_free(timer);
    return done();
}

bool Connection::waitFor(pa_operation *operation, std::chrono::milliseconds bound) const
{
    if (!operation)
        return false;
    pa_operation_set_state_callback(operation, wakeOnOperation, m_mainloop);
    const bool ended = wait([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, bound);
    if (!ended)
        pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return ended;
}

std::string Connection::lastError() const
{
    return pa_strerror(pa_context_errno(m_context));
}

namespace {

struct DeviceQuery {
    pa_threaded_mainloop *mainloop;
    std::optional<Connection::Device> device;
    bool ended = false;
};

template <typename Info>
void deviceAnswered(pa_context *, const Info *info, int eol, void *userdata)
{
    auto *query = static_cast<DeviceQuery *>(userdata);
    if (info && eol == 0)
        query->device = Connection::Device{info->name ? info->name : "", info->sample_spec};
    else
        query->ended = true;
    Connection::signal(query->mainloop);
}

} // namespace

pa_stream *Connection::openStream(const char *name, const pa_sample_spec &spec, const std::string &device,
                                  const std::function<int(pa_stream *)> &connect) const
{
    pa_stream *stream = pa_stream_new(m_context, name, &spec, nullptr);
    if (!stream)
        throw std::runtime_error("The " + device + " could not be opened: " + lastError() + ".");
    const bool ready = connect(stream) == 0
        && wait([stream] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))
                                  || pa_stream_get_state(stream) == PA_STREAM_READY; },
                kServerBound)
        && pa_stream_get_state(stream) == PA_STREAM_READY;
    if (!ready) {
        const std::string reason = lastError();
        closeStream(stream);
        throw std::runtime_error("The " + device + " could not be opened: " + reason + ".");
    }
    return stream;
}

void Connection::closeStream(pa_stream *&stream)
{
    if (!stream)
        return;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

std::optional<Connection::Device> Connection::defaultDevice(pa_direction_t direction) const
{
    DeviceQuery query{m_mainloop, std::nullopt};
    pa_operation *operation = direction == PA_DIRECTION_INPUT
        ? pa_context_get_source_info_by_name(m_context, "@DEFAULT_SOURCE@", deviceAnswered<pa_source_info>, &query)
        : pa_context_get_sink_info_by_name(m_context, "@DEFAULT_SINK@", deviceAnswered<pa_sink_info>, &query);
    // An unknown name ends the operation with an error and no answer, which leaves the device empty.
    if (!waitFor(operation, kServerBound))
        return std::nullopt;
    return query.device;
}

} // namespace korvane::pulse
