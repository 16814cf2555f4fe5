#include "platform/speech/SpeechRecognizer.h"

#include <chrono>

namespace korvane {

namespace {
constexpr int kMaxQueuedSeconds = 60;
}

void SpeechAudioBufferRecognitionRequest::append(const AudioBlock &block)
{
    if (block.frameCount() == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        m_blocks.push_back(block);
        m_queuedFrames += block.frameCount();
        const qint64 limit = qint64(kMaxQueuedSeconds) * block.format.sampleRate;
        while (m_queuedFrames > limit && m_blocks.size() > 1) {
            m_queuedFrames -= m_blocks.front().frameCount();
            m_blocks.pop_front();
        }
    }
    m_ready.notify_all();
}

void SpeechAudioBufferRecognitionRequest::endAudio()
{
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_ready.notify_all();
}

SpeechAudioBufferRecognitionRequest::Taken SpeechAudioBufferRecognitionRequest::take(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_blocks.empty() || m_ended; });
    Taken taken;
    taken.blocks.reserve(qsizetype(m_blocks.size()));
    for (AudioBlock &block : m_blocks)
        taken.blocks.append(std::move(block));
    m_blocks.clear();
    m_queuedFrames = 0;
    taken.ended = m_ended;
    return taken;
}

} // namespace korvane
