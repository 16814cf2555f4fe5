#include "platform/linux/audio/PulseAudioCapture.h"

#include <stdexcept>

namespace korvane {

namespace {

std::string noInputMessage()
{
    return "No microphone was found: the sound server has no input device.";
}

AudioFormat formatOf(const pa_sample_spec &spec)
{
    return AudioFormat{int(spec.rate), int(spec.channels),
                       spec.format == PA_SAMPLE_S16LE ? AudioFormat::SampleType::Int16 : AudioFormat::SampleType::Float32};
}

const char *const kStreamDroppedMessage = "The microphone stopped: the sound server closed its recording.";

} // namespace

PulseAudioCapture::~PulseAudioCapture()
{
    stop();
}

pa_sample_spec PulseAudioCapture::recordingSpec() const
{
    if (!m_connection->isConnected())
        throw NoSoundServerError(pulse::noServerMessage());
    const auto source = m_connection->defaultDevice(PA_DIRECTION_INPUT);
    if (!source || !pa_sample_spec_valid(&source->spec))
        throw std::runtime_error(noInputMessage());
    pa_sample_spec spec = source->spec;
    spec.format = spec.format == PA_SAMPLE_S16LE ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
    return spec;
}

void PulseAudioCapture::connect()
{
    if (m_connection)
        return;
    try {
        m_connection = std::make_unique<pulse::Connection>();
    } catch (const std::runtime_error &) {
        throw NoSoundServerError(pulse::noServerMessage()); // the only way a connection fails
    }
}

AudioFormat PulseAudioCapture::inputFormat()
{
    if (!m_running)
        stop(); // a connection the server has dropped is made afresh, as start() does
    connect();
    pulse::Connection::Lock lock(*m_connection);
    return formatOf(recordingSpec());
}

void PulseAudioCapture::start(int framesPerBlock, std::function<void(const AudioBlock &)> onBlock)
{
    stop();
    if (framesPerBlock <= 0)
        throw std::invalid_argument("capture needs a positive block size");
    connect();
    pulse::Connection::Lock lock(*m_connection);
    const pa_sample_spec spec = recordingSpec();
    m_format = formatOf(spec);
    m_blockBytes = qsizetype(framesPerBlock) * m_format.bytesPerFrame();
    m_pending.clear();
    m_onBlock = std::move(onBlock);

    // The server hands over data in pieces of one block; without a fragment size some servers
    // hold the first data back for seconds.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.fragsize = uint32_t(m_blockBytes);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    m_stream = m_connection->openStream("Microphone", spec, "microphone", [this, &attr](pa_stream *stream) {
        pa_stream_set_read_callback(stream, onReadable, this);
        pa_stream_set_state_callback(stream, onStateChanged, this);
        // No device name: the server records from its default source and follows it when it changes.
        return pa_stream_connect_record(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY);
    });
    m_running = true;
}

void PulseAudioCapture::stop()
{
    if (!m_connection)
        return;
    {
        pulse::Connection::Lock lock(*m_connection);
        pulse::Connection::closeStream(m_stream);
        m_running = false;
        if (m_connection->isConnected())
            return;
    }
    // A connection the server has dropped is made afresh on the next start.
    m_connection.reset();
}

void PulseAudioCapture::onReadable(pa_stream *stream, size_t, void *self)
{
    static_cast<PulseAudioCapture *>(self)->readAvailable(stream);
}

void PulseAudioCapture::onStateChanged(pa_stream *stream, void *self)
{
    auto *capture = static_cast<PulseAudioCapture *>(self);
    // Only a stream that was running is lost; one that fails while it opens makes start() throw.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && capture->m_running.exchange(false)
        && capture->onInterrupted) {
        // A server that goes away fails its connection before its streams.
        capture->onInterrupted(QString::fromStdString(capture->m_connection->isConnected() ? kStreamDroppedMessage
                                                                                           : pulse::noServerMessage()));
    }
    pulse::Connection::signal(capture->m_connection->mainloop());
}

// On the event thread (possibly before start() has returned): collect what the server delivered and hand it on in whole blocks.
void PulseAudioCapture::readAvailable(pa_stream *stream)
{
    for (;;) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // A hole (data lost in the server) comes without data; the stream simply goes on.
        if (data)
            m_pending.append(static_cast<const char *>(data), qsizetype(bytes));
        pa_stream_drop(stream);
    }
    qsizetype offset = 0;
    while (m_pending.size() - offset >= m_blockBytes) {
        const AudioBlock block{m_format, m_pending.mid(offset, m_blockBytes)};
        offset += m_blockBytes;
        if (m_onBlock)
            m_onBlock(block);
    }
    m_pending.remove(0, offset);
}

} // namespace korvane
