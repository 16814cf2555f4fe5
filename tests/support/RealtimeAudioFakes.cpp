#include "tests/support/RealtimeAudioFakes.h"

#include <QThread>

#include <cmath>
#include <stdexcept>

namespace korvane::test {

FileAudioCapture::FileAudioCapture(AudioFormat format, QByteArray pcm, bool paced)
    : m_format(format), m_pcm(std::move(pcm)), m_paced(paced)
{
}

FileAudioCapture::~FileAudioCapture()
{
    stop();
}

void FileAudioCapture::start(int framesPerBlock, std::function<void(const AudioBlock &)> onBlock)
{
    stop();
    ++m_startCount;
    if (failNextStart) {
        const QString why = *failNextStart;
        failNextStart.reset();
        throw std::runtime_error(why.toStdString());
    }
    {
        std::lock_guard lock(m_mutex);
        m_onBlock = std::move(onBlock);
    }
    m_framesPerBlock = framesPerBlock;
    m_next = 0;
    m_finished = false;
    m_running = true;
    if (!m_paced)
        return;
    m_thread = std::thread([this]() {
        const int blocks = int((m_pcm.size() + m_format.bytesPerFrame() * m_framesPerBlock - 1)
                               / (m_format.bytesPerFrame() * m_framesPerBlock));
        const auto blockTime = std::chrono::microseconds(qint64(m_framesPerBlock) * 1'000'000 / m_format.sampleRate);
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < blocks && m_running; ++i) {
            due += blockTime;
            std::this_thread::sleep_until(due);
            deliverRange(i, 1);
        }
        m_finished = true;
    });
}

void FileAudioCapture::stopThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

void FileAudioCapture::stop()
{
    m_running = false;
    stopThread();
    std::lock_guard lock(m_mutex);
    m_onBlock = nullptr;
}

QByteArray FileAudioCapture::blockAt(int index) const
{
    const qsizetype size = qsizetype(m_format.bytesPerFrame()) * m_framesPerBlock;
    return m_pcm.mid(index * size, size);
}

void FileAudioCapture::deliverRange(int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        const QByteArray bytes = blockAt(i);
        if (bytes.isEmpty())
            return;
        std::lock_guard lock(m_mutex);
        if (m_onBlock)
            m_onBlock(AudioBlock{m_format, bytes});
    }
}

int FileAudioCapture::deliverBlocks(int blocks)
{
    if (!m_running || m_paced)
        return 0;
    const qsizetype blockBytes = qsizetype(m_format.bytesPerFrame()) * m_framesPerBlock;
    const int available = int(std::max<qsizetype>(0, (m_pcm.size() - m_next * blockBytes + blockBytes - 1) / blockBytes));
    const int count = std::min(blocks, available);
    const int first = m_next;
    std::thread capture([this, first, count]() { deliverRange(first, count); });
    capture.join();
    m_next += count;
    return count;
}

void RecordingAudioPlayer::start(const AudioFormat &format)
{
    if (failStart)
        throw std::runtime_error(failStart->toStdString());
    if (m_running && format == m_format)
        return;
    starts.append(format);
    m_format = format;
    m_running = true;
}

bool RecordingAudioPlayer::enqueue(const QByteArray &pcm)
{
    if (!m_running)
        return true;
    const QByteArray whole = pcm.left(pcm.size() - pcm.size() % 2);
    queued.append(whole);
    played.append(whole);
    return true;
}

void RecordingAudioPlayer::stop()
{
    ++stops;
    m_running = false;
    queued.clear();
}

Task<bool> ScriptedPermissionStore::requestMicrophoneAccess()
{
    ++asked;
    co_return granted;
}

QByteArray sineTone(int frames, int sampleRate, int channels, double frequency)
{
    QByteArray pcm(qsizetype(frames) * channels * 2, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < frames; ++i) {
        const auto value = qint16(std::lround(12000.0 * std::sin(2.0 * M_PI * frequency * i / sampleRate)));
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] = value;
    }
    return pcm;
}

} // namespace korvane::test
