// Two figures of the realtime session's sound path.
//
// 1. The capture path on one core: 2048-frame blocks of captured sound (48 kHz float stereo, and
//    44.1 kHz 16-bit stereo) downmixed, resampled to 24 kHz 16-bit mono, Base64-encoded and
//    wrapped in the "input_audio_buffer.append" event's JSON, as a multiple of real time.
// 2. Playback latency: from a 24 kHz block handed to the player to its sound arriving in a
//    recording of the speakers' monitor, through a private PulseAudio server. The recording
//    itself adds its block (5 ms) and the server's record latency, so the figure is an upper bound.
//
// Usage: bench_audio [--seconds N] [--trials N]
#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioDevices.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace korvane;
using Clock_ = std::chrono::steady_clock;

namespace {

double capturePathRealTime(const AudioFormat &format, double seconds)
{
    const QByteArray sound = test::sinesOf(format, {{220, 0.3}, {3100, 0.1}}, seconds);
    const qsizetype blockBytes = 2048 * format.bytesPerFrame();
    std::vector<QByteArray> blocks;
    for (qsizetype offset = 0; offset < sound.size(); offset += blockBytes)
        blocks.push_back(sound.mid(offset, blockBytes));
    auto converter = AudioConverter::create(format, kRealtimeAudioFormat.sampleRate);
    qsizetype eventBytes = 0;
    const auto start = Clock_::now();
    for (const QByteArray &block : blocks) {
        const QByteArray pcm = converter->convert(block);
        if (pcm.isEmpty())
            continue;
        const QJsonObject event{{QStringLiteral("type"), QStringLiteral("input_audio_buffer.append")},
                                {QStringLiteral("audio"), QString::fromLatin1(pcm.toBase64())}};
        eventBytes += QJsonDocument(event).toJson(QJsonDocument::Compact).size();
    }
    const double elapsed = std::chrono::duration<double>(Clock_::now() - start).count();
    if (eventBytes == 0)
        return 0;
    return seconds / elapsed;
}

struct Latency {
    std::vector<double> milliseconds;
    int missed = 0;
};

Latency playbackLatency(int trials)
{
    Latency result;
    test::SoundServer server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_audio: no private sound server: %s\n", qPrintable(server.error()));
        return result;
    }
    server.runClient(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("speaker.monitor")});

    std::atomic<qint64> heardAt = 0;
    // Made with the first block, whose format is the capture's; only the capture thread uses it.
    // Each block is flushed on its own, so none waits for the next.
    std::unique_ptr<AudioConverter> converter;
    auto capture = platform::makeAudioCapture();
    capture->start(240, [&](const AudioBlock &block) {
        if (heardAt != 0)
            return;
        if (!converter)
            converter = AudioConverter::create(block.format, block.format.sampleRate);
        const std::vector<double> samples = test::samplesOf(converter->convert(block.data) + converter->flush());
        if (test::peakOf(samples) > 0.1)
            heardAt = Clock_::now().time_since_epoch().count();
    });
    auto player = platform::makeAudioPlayer();
    player->start(kRealtimeAudioFormat);
    const QByteArray click = test::toneOf(1000, 0.05, kRealtimeAudioFormat.sampleRate);
    for (int trial = 0; trial < trials; ++trial) {
        heardAt = 0;
        const auto handedAt = Clock_::now();
        player->enqueue(click);
        QDeadlineTimer deadline(2000);
        while (heardAt == 0 && !deadline.hasExpired())
            QThread::usleep(200);
        if (heardAt == 0) {
            ++result.missed;
        } else {
            const auto heard = Clock_::time_point(Clock_::duration(heardAt.load()));
            result.milliseconds.push_back(std::chrono::duration<double, std::milli>(heard - handedAt).count());
        }
        // Let the click play out and the speakers fall silent before the next one.
        QDeadlineTimer quiet(300);
        while (!quiet.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    capture->stop();
    player->stop();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 600;
    int trials = 30;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--seconds"))
            seconds = arguments[i + 1].toDouble();
        else if (arguments[i] == QStringLiteral("--trials"))
            trials = arguments[i + 1].toInt();
    }

    std::printf("capture path (downmix, resample to 24 kHz, 16-bit, Base64, append event JSON), %.0f s of sound:\n", seconds);
    const AudioFormat floatStereo{48000, 2, AudioFormat::SampleType::Float32};
    const AudioFormat int16Stereo{44100, 2, AudioFormat::SampleType::Int16};
    std::printf("  48 kHz float stereo:   %.0f x real time (goal: at least 1000)\n", capturePathRealTime(floatStereo, seconds));
    std::printf("  44.1 kHz int16 stereo: %.0f x real time (goal: at least 1000)\n", capturePathRealTime(int16Stereo, seconds));

    const Latency latency = playbackLatency(trials);
    std::vector<double> sorted = latency.milliseconds;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) {
        std::printf("playback latency: no measurement (%d missed)\n", latency.missed);
        return 1;
    }
    std::printf("playback latency, block handed to the player -> sound in the speakers' monitor, %zu trials"
                " (%d missed):\n  median %.1f ms, min %.1f ms, max %.1f ms (goal: at most 80 ms)\n",
                sorted.size(), latency.missed, sorted[sorted.size() / 2], sorted.front(), sorted.back());
    return 0;
}
