#pragma once

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/SpeechSynthesizer.h"

#include <QObject>

#include <memory>

namespace korvane {

// espeak-ng in retrieval mode: it synthesises on a thread of its own and hands the samples
// (22050 Hz mono 16-bit) to a callback, which passes them to this object's player on the main
// thread. An utterance has ended when espeak-ng has reported the end of its text and the player
// has played out what it was given.
//
// espeak-ng is one engine per process; stopping one synthesizer cancels what the engine is
// synthesising, so a process keeps to one speaking synthesizer at a time.
class EspeakSpeechSynthesizer final : public SpeechSynthesizer {
public:
    explicit EspeakSpeechSynthesizer(std::unique_ptr<AudioPlayer> player);
    ~EspeakSpeechSynthesizer() override;

    Utterance speak(const QString &text) override;
    void stopSpeaking() override;
    bool isSpeaking() const override { return m_current != 0; }

private:
    friend class EspeakEngine;
    void audioArrived(Utterance utterance, const QByteArray &pcm);
    void synthesisEnded(Utterance utterance);
    void finish(Utterance utterance, bool finished);
    void reportLater(Utterance utterance, bool finished);

    std::unique_ptr<AudioPlayer> m_player;
    Utterance m_current = 0;
    bool m_synthesisEnded = false;
    // Where the engine's thread sends its results; deleting it drops those still on their way.
    QObject m_mainThread;
};

} // namespace korvane
