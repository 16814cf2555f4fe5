// The wake-phrase listener's cost and accuracy with the on-device recogniser (see docs/wake.md).
//
// Speech comes from espeak-ng and flite in several voices, with a low noise floor: short
// sentences with and without the wake phrase, each given to a fresh recognition task as the
// listener does after every wake or final result, and minutes of continuous narrative without a
// wake phrase, streamed through the whole listener. Every list is split into a half the
// thresholds were tuned on and a half that was only measured (bench/wake/WakeBenchText.h).
// The cost is the process's CPU time while decoding divided by the length of the audio decoded,
// that is the share of one core the listener takes while it hears that kind of sound.
//
//   bench_wake [--verbose] [--skip-cost] [--skip-narrative] [--voice NAME]...

#include "bench/wake/WakeBenchText.h"
#include "platform/linux/speech/PocketSphinxRecognizer.h"
#include "tests/support/SpokenAudio.h"
#include "tests/wake/WakeFakes.h"
#include "voice/WakeCommandVocabulary.h"
#include "voice/WakeWordVoiceService.h"

#include "async/Clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <cstdio>
#include <ctime>
#include <mutex>

using namespace korvane;
using namespace korvane::bench;
using namespace std::chrono_literals;

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double seconds(const QByteArray &pcm)
{
    return double(pcm.size()) / 2.0 / test::kSpeechFormat.sampleRate;
}

// Runs one task over `pcm` to its end; returns the final words, or nothing.
std::optional<QString> recognise(SpeechRecognizer &recognizer, const QByteArray &pcm)
{
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<QString> words;
    auto task = recognizer.recognitionTask(
        request, [&](const std::optional<SpeechRecognitionResult> &result, const std::optional<QString> &error) {
            std::lock_guard lock(mutex);
            if (result)
                words = result->formattedText;
            if (error || (result && result->isFinal))
                finished = true;
            done.notify_all();
        });
    constexpr qsizetype kBlockBytes = 1024 * 2;
    for (qsizetype at = 0; at < pcm.size(); at += kBlockBytes)
        request->append(AudioBlock{test::kSpeechFormat, pcm.mid(at, kBlockBytes)});
    request->endAudio();
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    return words;
}

// Runs the event loop (the listener's callbacks) until `done` says so or `limit` has passed.
void runEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The whole listener over `pcm`, played at eight times real time (slow enough for the recogniser
// to keep up, so nothing queued is dropped when a wake stops the listener) with virtual time
// between restarts; every wake it reports, its command or "-" for none.
QStringList listenerWakes(const QByteArray &pcm)
{
    test::FakeSpeechAuthorizer authorizer;
    VirtualClock clock;
    auto capture = std::make_unique<test::StreamingCapture>(pcm, 8ms);
    const test::StreamingCapture *source = capture.get();
    WakeWordVoiceService listener(
        authorizer,
        std::make_unique<PocketSphinxRecognizer>(WakeCommandVocabulary::make(WakeWordVoiceService::wakePhrases())),
        std::move(capture), clock);
    QStringList heard;
    listener.onWake = [&](std::optional<QString> command) {
        heard.append(command.value_or(QStringLiteral("-")));
        clock.advance(2s);
        listener.start();
    };
    listener.start();
    runEventsUntil([source] { return source->finished(); }, std::chrono::minutes(10));
    // The last blocks are still being decoded.
    runEventsUntil([] { return false; }, std::chrono::seconds(2));
    return heard;
}

QByteArray soxNoise(const char *kind, double length)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("noise.raw"));
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-n", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
                                      raw, "synth", QString::number(length), kind, "vol", "0.05"});
    sox.waitForFinished(30000);
    QFile file(raw);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

struct Voice {
    const char *name;
    int wordsPerMinute;
    const char *group;
};
const char *const kUsEspeak = "US, espeak-ng (en-us, en-us+m3, en-us+f3)";
const char *const kUsFlite = "US, flite (slt, rms)";
const char *const kNonRhotic = "non-rhotic, espeak-ng (en-gb-x-rp, en-029)";
const Voice kVoices[] = {
    {"en-us", 150, kUsEspeak},      {"en-us+m3", 150, kUsEspeak},   {"en-us+f3", 160, kUsEspeak},
    {"flite:slt", 150, kUsFlite},   {"flite:rms", 150, kUsFlite},   {"en-gb-x-rp", 150, kNonRhotic},
    {"en-029", 150, kNonRhotic},
};

struct Tally {
    int wakeSentences = 0, hits = 0, exact = 0;
    int questions = 0, questionWakes = 0, madeUpCommands = 0;
    int otherSentences = 0, falseWakes = 0;
    double narrativeSeconds = 0;
    int narrativeWakes = 0, narrativeCommands = 0;

    void add(const Tally &o)
    {
        wakeSentences += o.wakeSentences;
        hits += o.hits;
        exact += o.exact;
        questions += o.questions;
        questionWakes += o.questionWakes;
        madeUpCommands += o.madeUpCommands;
        otherSentences += o.otherSentences;
        falseWakes += o.falseWakes;
        narrativeSeconds += o.narrativeSeconds;
        narrativeWakes += o.narrativeWakes;
        narrativeCommands += o.narrativeCommands;
    }
};

QString percent(int part, int whole)
{
    return whole ? QStringLiteral("%1/%2 (%3 %)").arg(part).arg(whole).arg(100.0 * part / whole, 0, 'f', 1)
                 : QStringLiteral("-");
}

void printRow(const QString &voices, const char *half, const Tally &t)
{
    const double tenMinutes = t.narrativeSeconds / 600.0;
    std::printf("| %s | %s | %s | %s | %s | %d/%d (%d) | %.1f | %d (%d) | %s |\n", qPrintable(voices), half,
                qPrintable(percent(t.hits, t.wakeSentences)), qPrintable(percent(t.exact, t.wakeSentences)),
                qPrintable(percent(t.falseWakes, t.otherSentences)), t.questionWakes, t.questions, t.madeUpCommands,
                t.narrativeSeconds / 60.0, t.narrativeWakes, t.narrativeCommands,
                tenMinutes > 0 ? qPrintable(QString::number(t.narrativeWakes / tenMinutes, 'f', 2)) : "-");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool verbose = arguments.contains(QStringLiteral("--verbose"));
    const bool skipCost = arguments.contains(QStringLiteral("--skip-cost"));
    const bool skipNarrative = arguments.contains(QStringLiteral("--skip-narrative"));
    QStringList onlyVoices;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--voice"))
            onlyVoices.append(arguments[i + 1]);
    }
    PocketSphinxRecognizer recognizer(WakeCommandVocabulary::make(WakeWordVoiceService::wakePhrases()));

    // The decoder is made on the first task; that is measured on its own.
    {
        const double start = cpuSeconds();
        recognise(recognizer, test::noiseFloor(0.5, 99));
        std::printf("decoder set-up and first half second: %.3f s of CPU\n", cpuSeconds() - start);
    }

    if (!skipCost) {
        struct Background {
            const char *name;
            QByteArray pcm;
        };
        const Background backgrounds[] = {{"digital silence", QByteArray(60 * 16000 * 2, '\0')},
                                          {"noise floor (-60 dBFS)", test::noiseFloor(60, 7)},
                                          {"white noise (-26 dBFS)", soxNoise("whitenoise", 60)},
                                          {"pink noise (-26 dBFS)", soxNoise("pinknoise", 60)}};
        for (const Background &background : backgrounds) {
            const double start = cpuSeconds();
            const auto words = recognise(recognizer, background.pcm);
            const double share = (cpuSeconds() - start) / seconds(background.pcm);
            std::printf("%-24s share of one core %.4f%s\n", background.name, share, words ? "  (woke!)" : "");
        }

        // The whole listener in real time: a microphone that delivers 64 ms blocks at the pace of
        // speech, the listener's thread, restarts after each wake. Its cost includes the waits of
        // the recogniser's thread between blocks, which the runs above do not have.
        QByteArray stream = test::noiseFloor(2.0, 50);
        quint32 seed = 51;
        // Other speech first: the decoder learns the voice over the first stretch it hears, and
        // a command in that very stretch is seldom trusted (see docs/wake.md).
        for (const char *text : {"what a lovely morning for a walk", "hey korva next photo", "open the window please",
                                 "hey korva set exposure to one point five"}) {
            QByteArray speech = test::spokenAudio(QString::fromLatin1(text), QStringLiteral("en-us"), 150);
            test::addNoiseFloor(speech, seed++);
            stream += speech + test::noiseFloor(3.0, seed++);
        }
        test::FakeSpeechAuthorizer authorizer;
        auto capture = std::make_unique<test::StreamingCapture>(stream, std::chrono::microseconds(64000));
        const test::StreamingCapture *source = capture.get();
        WakeWordVoiceService listener(
            authorizer,
            std::make_unique<PocketSphinxRecognizer>(WakeCommandVocabulary::make(WakeWordVoiceService::wakePhrases())),
            std::move(capture), Clock::system());
        QStringList heard;
        listener.onWake = [&](std::optional<QString> command) {
            heard.append(command.value_or(QStringLiteral("-")));
            listener.start();
        };
        const double start = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        listener.start();
        runEventsUntil([source] { return source->finished(); }, std::chrono::seconds(60));
        const double share = (cpuSeconds() - start) / (double(wall.elapsed()) / 1000.0);
        std::printf("listener in real time, %.0f s of speech and pauses: share of one core %.4f, heard: %s\n",
                    seconds(stream), share, qPrintable(heard.join(QStringLiteral(", "))));
    }

    // Per group of voices and half.
    QMap<QString, Tally> tallies[2];
    double speechCpu = 0, speechSeconds = 0;
    quint32 seed = 100;
    for (const Voice &voice : kVoices) {
        if (!onlyVoices.isEmpty() && !onlyVoices.contains(QLatin1String(voice.name)))
            continue;
        const QString group = QString::fromLatin1(voice.group);
        const auto say = [&](const char *text) {
            QByteArray speech =
                test::spokenAudio(QString::fromLatin1(text), QString::fromLatin1(voice.name), voice.wordsPerMinute);
            test::addNoiseFloor(speech, seed++);
            return speech;
        };
        const auto hear = [&](const Sentence &sentence, Tally &tally) {
            QByteArray pcm = test::noiseFloor(0.5, seed++);
            pcm += say(sentence.text);
            pcm += test::noiseFloor(1.5, seed++);
            const double start = cpuSeconds();
            const auto words = recognise(recognizer, pcm);
            speechCpu += cpuSeconds() - start;
            speechSeconds += seconds(pcm);
            bool woke = false;
            const auto command = words ? WakeWordVoiceService::commandAfterWakePhrase(*words, &woke) : std::nullopt;
            const QString heard = command.value_or(QString());
            if (!sentence.command) {
                ++tally.otherSentences;
                tally.falseWakes += woke ? 1 : 0;
            } else if (QLatin1String(sentence.command) == QLatin1String("?")) {
                // The grammar can only say commands: whatever it makes of a question is a command
                // nobody asked for.
                ++tally.questions;
                tally.questionWakes += woke ? 1 : 0;
                tally.madeUpCommands += woke && !heard.isEmpty() ? 1 : 0;
            } else {
                ++tally.wakeSentences;
                tally.hits += woke ? 1 : 0;
                tally.exact += woke && heard == QLatin1String(sentence.command) ? 1 : 0;
            }
            if (verbose)
                std::printf("  %-10s %-55s -> %s\n", voice.name, sentence.text, words ? qPrintable(*words) : "(nothing)");
        };
        int index = 0;
        for (const Sentence &sentence : kWakeSentences)
            hear(sentence, tallies[index++ % 2][group]);
        index = 0;
        for (const Sentence &sentence : kOtherSentences)
            hear(sentence, tallies[index++ % 2][group]);

        if (skipNarrative)
            continue;
        const auto narrate = [&](const auto &paragraphs, Tally &tally) {
            QByteArray stream = test::noiseFloor(1.0, seed++);
            for (const char *paragraph : paragraphs)
            {
                stream += say(paragraph);
                stream += test::noiseFloor(1.0, seed++);
            }
            const QStringList wakes = listenerWakes(stream);
            tally.narrativeSeconds += seconds(stream);
            tally.narrativeWakes += int(wakes.size());
            for (const QString &command : wakes)
                tally.narrativeCommands += command != QLatin1String("-") ? 1 : 0;
            if (verbose || !wakes.isEmpty())
                std::printf("  %-10s narrative of %.0f s woke %d times: %s\n", voice.name, seconds(stream),
                            int(wakes.size()), qPrintable(wakes.join(QStringLiteral(", "))));
        };
        narrate(kTuneNarrative, tallies[0][group]);
        narrate(kHeldNarrative, tallies[1][group]);
    }

    if (speechSeconds > 0)
        std::printf("speech (%.0f s of sentences)  share of one core %.4f\n", speechSeconds, speechCpu / speechSeconds);
    std::printf("\n| voices | half | wake hits | exact commands | false wakes, sentences | questions woke (with a "
                "command) | narrative, minutes | narrative false wakes (with a command) | per 10 minutes |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    const char *halves[] = {"tune", "held-out"};
    for (const QString &group : tallies[0].keys()) {
        for (int half = 0; half < 2; ++half)
            printRow(group, halves[half], tallies[half][group]);
    }
    for (int half = 0; half < 2; ++half) {
        Tally all;
        for (const Tally &t : tallies[half])
            all.add(t);
        printRow(QStringLiteral("all"), halves[half], all);
    }
    return 0;
}
