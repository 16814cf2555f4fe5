#include "platform/linux/audio/EspeakSpeechSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace korvane {

// The process's one espeak-ng engine. Each text goes to espeak_Synth() with its utterance number
// as user data, which comes back with every callback for that text. The callback runs on
// espeak-ng's thread; it forwards samples and the end of a text to the synthesizer that asked,
// and aborts a text nobody waits for any more (returning 1 ends its synthesis at once; espeak-ng
// still reports its end, which then finds nobody).
class EspeakEngine {
public:
    static EspeakEngine &instance()
    {
        static EspeakEngine engine;
        return engine;
    }

    bool isAvailable() const { return m_sampleRate > 0; }
    int sampleRate() const { return m_sampleRate; }

    SpeechSynthesizer::Utterance nextUtterance() { return ++m_lastUtterance; }

    void add(SpeechSynthesizer::Utterance utterance, EspeakSpeechSynthesizer *owner)
    {
        std::lock_guard lock(m_mutex);
        m_owners.insert(utterance, owner);
    }

    void remove(SpeechSynthesizer::Utterance utterance)
    {
        std::lock_guard lock(m_mutex);
        m_owners.remove(utterance);
    }

private:
    EspeakEngine()
    {
        m_sampleRate = espeak_Initialize(AUDIO_OUTPUT_RETRIEVAL, 100, nullptr, 0);
        if (m_sampleRate > 0)
            espeak_SetSynthCallback(&EspeakEngine::callback);
    }

    static int callback(short *wav, int samples, espeak_EVENT *events)
    {
        const auto utterance = SpeechSynthesizer::Utterance(reinterpret_cast<quintptr>(events->user_data));
        bool ended = false;
        for (const espeak_EVENT *event = events; event->type != espeakEVENT_LIST_TERMINATED; ++event)
            ended = ended || event->type == espeakEVENT_MSG_TERMINATED;
        EspeakEngine &engine = instance();
        std::lock_guard lock(engine.m_mutex);
        EspeakSpeechSynthesizer *owner = engine.m_owners.value(utterance);
        if (!owner)
            return 1;
        if (wav && samples > 0) {
            QByteArray pcm(reinterpret_cast<const char *>(wav), qsizetype(samples) * 2);
            QMetaObject::invokeMethod(
                &owner->m_mainThread, [owner, utterance, pcm] { owner->audioArrived(utterance, pcm); },
                Qt::QueuedConnection);
        }
        if (ended) {
            engine.m_owners.remove(utterance);
            QMetaObject::invokeMethod(
                &owner->m_mainThread, [owner, utterance] { owner->synthesisEnded(utterance); }, Qt::QueuedConnection);
        }
        return 0;
    }

    int m_sampleRate = 0;
    std::atomic<SpeechSynthesizer::Utterance> m_lastUtterance = 0;
    // Guards m_owners, and so keeps an owner from going away while the callback posts to it.
    std::mutex m_mutex;
    QHash<SpeechSynthesizer::Utterance, EspeakSpeechSynthesizer *> m_owners;
};

EspeakSpeechSynthesizer::EspeakSpeechSynthesizer(std::unique_ptr<AudioPlayer> player) : m_player(std::move(player))
{
    m_player->onDrained = [this] {
        if (m_current && m_synthesisEnded)
            finish(m_current, true);
    };
}

EspeakSpeechSynthesizer::~EspeakSpeechSynthesizer()
{
    if (m_current) {
        EspeakEngine::instance().remove(m_current);
        espeak_Cancel();
    }
}

SpeechSynthesizer::Utterance EspeakSpeechSynthesizer::speak(const QString &text)
{
    stopSpeaking();
    EspeakEngine &engine = EspeakEngine::instance();
    const Utterance utterance = engine.nextUtterance();
    if (!engine.isAvailable()) {
        std::fprintf(stderr, "korvane: speech synthesis is not available (espeak-ng did not start)\n");
        reportLater(utterance, false);
        return utterance;
    }
    try {
        m_player->start(AudioFormat{engine.sampleRate(), 1, AudioFormat::SampleType::Int16});
    } catch (const std::runtime_error &error) {
        std::fprintf(stderr, "korvane: cannot speak: %s\n", error.what());
        reportLater(utterance, false);
        return utterance;
    }
    m_current = utterance;
    m_synthesisEnded = false;
    engine.add(utterance, this);
    const QByteArray utf8 = text.toUtf8();
    const espeak_ERROR error = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                            espeakCHARS_UTF8, nullptr,
                                            reinterpret_cast<void *>(quintptr(utterance)));
    if (error != EE_OK) {
        engine.remove(utterance);
        m_current = 0;
        reportLater(utterance, false);
    }
    return utterance;
}

void EspeakSpeechSynthesizer::stopSpeaking()
{
    if (!m_current)
        return;
    const Utterance utterance = std::exchange(m_current, 0);
    // Unknown to the engine now, the text's synthesis aborts at its next callback; espeak_Cancel
    // waits for that and drops anything queued behind it.
    EspeakEngine::instance().remove(utterance);
    espeak_Cancel();
    m_player->stop();
    reportLater(utterance, false);
}

void EspeakSpeechSynthesizer::audioArrived(Utterance utterance, const QByteArray &pcm)
{
    if (utterance == m_current)
        m_player->enqueue(pcm);
}

void EspeakSpeechSynthesizer::synthesisEnded(Utterance utterance)
{
    if (utterance != m_current)
        return;
    m_synthesisEnded = true;
    // A text without sound, or sound that has already played out, ends here.
    if (!m_player->isPlaying())
        finish(utterance, true);
}

void EspeakSpeechSynthesizer::finish(Utterance utterance, bool finished)
{
    if (utterance == m_current)
        m_current = 0;
    if (onUtteranceEnded)
        onUtteranceEnded(utterance, finished);
}

void EspeakSpeechSynthesizer::reportLater(Utterance utterance, bool finished)
{
    QMetaObject::invokeMethod(
        &m_mainThread, [this, utterance, finished] { finish(utterance, finished); }, Qt::QueuedConnection);
}

} // namespace korvane
