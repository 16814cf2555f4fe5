#include "platform/linux/audio/PulseAudioPlayer.h"

#include <QMetaObject>

#include <algorithm>
#include <stdexcept>

namespace korvane {

namespace {

std::string noOutputMessage()
{
    return "No speakers were found: the sound server has no output device.";
}

constexpr int kBufferMilliseconds = 60;

} // namespace

PulseAudioPlayer::PulseAudioPlayer(std::chrono::milliseconds maxQueued) : m_maxQueued(maxQueued) {}

PulseAudioPlayer::~PulseAudioPlayer()
{
    if (m_connection) {
        pulse::Connection::Lock lock(*m_connection);
        closeStream();
    }
}

bool PulseAudioPlayer::isRunning() const
{
    if (!m_connection)
        return false;
    pulse::Connection::Lock lock(*m_connection);
    return streamReady();
}

bool PulseAudioPlayer::streamReady() const
{
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

void PulseAudioPlayer::start(const AudioFormat &format)
{
    if (format == m_format && isRunning())
        return;
    if (!format.isValid())
        throw std::invalid_argument("playback needs a valid format");
    bool connected = false;
    if (m_connection) {
        pulse::Connection::Lock lock(*m_connection);
        closeStream();
        connected = m_connection->isConnected();
    }
    // A connection the server has dropped is made afresh.
    if (!connected)
        m_connection = std::make_unique<pulse::Connection>();
    pulse::Connection::Lock lock(*m_connection);
    if (!m_connection->isConnected())
        throw std::runtime_error(pulse::noServerMessage());
    if (!m_connection->defaultDevice(PA_DIRECTION_OUTPUT))
        throw std::runtime_error(noOutputMessage());

    pa_sample_spec spec;
    spec.format = format.sampleType == AudioFormat::SampleType::Int16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
    spec.rate = uint32_t(format.sampleRate);
    spec.channels = uint8_t(format.channels);
    if (!pa_sample_spec_valid(&spec))
        throw std::invalid_argument("playback format not supported by the sound server");
    m_format = format;

    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(kBufferMilliseconds * PA_USEC_PER_MSEC, &spec));
    attr.prebuf = attr.minreq = attr.fragsize = uint32_t(-1);
    m_stream = m_connection->openStream("Playback", spec, "speakers", [this, &attr](pa_stream *stream) {
        pa_stream_set_write_callback(stream, onWritable, this);
        pa_stream_set_state_callback(stream, onStateChanged, this);
        // No device name: the server plays on its default sink.
        return pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    });
}

bool PulseAudioPlayer::enqueue(const QByteArray &pcm)
{
    if (!m_connection)
        return true;
    pulse::Connection::Lock lock(*m_connection);
    // A stream the server has dropped would never play what is queued, and never drain.
    if (!streamReady())
        return true;
    const qsizetype frameBytes = m_format.bytesPerFrame();
    const qsizetype maxBytes = qsizetype(m_maxQueued.count()) * m_format.sampleRate / 1000 * frameBytes;
    const qsizetype whole = pcm.size() - pcm.size() % frameBytes;
    const qsizetype bytes = std::min(whole, std::max<qsizetype>(0, maxBytes - m_queuedBytes));
    if (bytes > 0) {
        m_queue.push_back(bytes == pcm.size() ? pcm : pcm.left(bytes));
        m_queuedBytes += bytes;
        m_playing = true;
        pump();
    }
    return bytes == whole;
}

void PulseAudioPlayer::stop()
{
    if (!m_connection)
        return;
    pulse::Connection::Lock lock(*m_connection);
    closeStream();
}

bool PulseAudioPlayer::isPlaying() const
{
    if (!m_connection)
        return false;
    pulse::Connection::Lock lock(*m_connection);
    return m_playing;
}

// Removing the stream from the server silences it at once, with whatever the server still held.
void PulseAudioPlayer::closeStream()
{
    ++m_generation;
    clearQueue();
    m_playing = false;
    m_drainedUpTo = m_drainFor = m_written = 0;
    if (m_drain) {
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    pulse::Connection::closeStream(m_stream);
}

void PulseAudioPlayer::clearQueue()
{
    // Swapped out rather than cleared, so the queue's own storage goes too.
    std::deque<QByteArray>().swap(m_queue);
    m_frontOffset = 0;
    m_queuedBytes = 0;
}

void PulseAudioPlayer::pump()
{
    if (!streamReady())
        return;
    size_t room = pa_stream_writable_size(m_stream);
    while (room > 0 && !m_queue.empty()) {
        const QByteArray &front = m_queue.front();
        const size_t bytes = std::min(room, size_t(front.size() - m_frontOffset));
        if (pa_stream_write(m_stream, front.constData() + m_frontOffset, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
        m_written += bytes;
        m_queuedBytes -= qsizetype(bytes);
        room -= bytes;
        m_frontOffset += qsizetype(bytes);
        if (m_frontOffset == front.size()) {
            m_queue.pop_front();
            m_frontOffset = 0;
        }
    }
    // The drain also starts playback of a tail shorter than the server's start threshold.
    if (m_queue.empty() && m_written != m_drainedUpTo && !m_drain)
        requestDrain();
}

void PulseAudioPlayer::requestDrain()
{
    m_drainFor = m_written;
    m_drain = pa_stream_drain(m_stream, onDrainEnded, this);
}

void PulseAudioPlayer::onWritable(pa_stream *, size_t, void *self)
{
    static_cast<PulseAudioPlayer *>(self)->pump();
}

void PulseAudioPlayer::onStateChanged(pa_stream *stream, void *self)
{
    auto *player = static_cast<PulseAudioPlayer *>(self);
    // A stream the server has dropped plays nothing more.
    // Whoever waits for the end is told, so nothing waits for sound that will never come.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && player->m_playing) {
        player->clearQueue();
        player->finishPlaying();
    }
    pulse::Connection::signal(player->m_connection->mainloop());
}

// On the event thread, after everything written before the request has been played.
void PulseAudioPlayer::onDrainEnded(pa_stream *, int success, void *self)
{
    auto *player = static_cast<PulseAudioPlayer *>(self);
    if (player->m_drain) {
        pa_operation_unref(player->m_drain);
        player->m_drain = nullptr;
    }
    if (!player->m_queue.empty())
        return;
    // A failed drain counts as the end too: waiting on for it could last forever.
    if (success && player->m_drainFor != player->m_written) {
        // More was written while the drain ran; wait for that too.
        player->requestDrain();
        return;
    }
    player->m_drainedUpTo = player->m_written;
    player->finishPlaying();
}

void PulseAudioPlayer::finishPlaying()
{
    m_playing = false;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        &m_mainThread,
        [this, generation] {
            if (generation == m_generation && !isPlaying() && onDrained)
                onDrained();
        },
        Qt::QueuedConnection);
}

} // namespace korvane
