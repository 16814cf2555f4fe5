// The wake-phrase listener's cost and accuracy with the on-device recogniser (see docs/wake.md).
//
// Speech comes from espeak-ng in several voices, with a low noise floor. Each sentence is given
// to a fresh recognition task, as the listener does after every wake or final result; the cost
// is the process's CPU time while decoding divided by the length of the audio decoded, that is
// the share of one core the listener takes while it hears that kind of sound.
//
//   bench_wake [--verbose]

#include "platform/linux/speech/PocketSphinxRecognizer.h"
#include "tests/support/SpokenAudio.h"
#include "tests/wake/WakeFakes.h"
#include "voice/WakeCommandVocabulary.h"
#include "voice/WakeWordVoiceService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

using namespace korvane;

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

struct Sentence {
    const char *text;
    const char *command; // nullptr: no wake phrase; "": the phrase alone; "?": free speech after it
};

// A held set: none of these sentences is used by the tests.
const Sentence kSentences[] = {
    {"hey korva next photo", "next photo"},
    {"hey korva previous photo", "previous photo"},
    {"hey korva go next", "go next"},
    {"hey korva pick this photo", "pick this photo"},
    {"hey korva reject", "reject"},
    {"hey korva unflag this image", "unflag this image"},
    {"hey korva rate this photo four stars", "rate this photo 4 stars"},
    {"hey korva five stars", "5 stars"},
    {"hey korva set rating to two", "set rating to 2"},
    {"hey korva set exposure to one point five", "set exposure to 1.5"},
    {"hey korva increase contrast by twenty", "increase contrast by 20"},
    {"hey korva reduce highlights by thirty five", "reduce highlights by 35"},
    {"hey korva set temperature to five thousand five hundred", "set temperature to 5500"},
    {"hey korva set vibrance to minus ten", "set vibrance to -10"},
    {"hey korva lower shadows by fifteen", "lower shadows by 15"},
    {"hey korva increase dehaze by ten", "increase dehaze by 10"},
    {"hey korva open lightroom classic", "open lightroom classic"},
    {"hey korva show status", "show status"},
    {"hey korva next photo in lightroom", "next photo in lightroom"},
    {"hey korva", ""},
    {"hey korwa next image", "next image"},
    {"hey korvie clear flag", "clear flag"},
    {"hey korva what is the weather like today", "?"},
    {"hey korva how do I make this photo look warmer", "?"},
    {"hey korva tell me something funny", "?"},
    {"hello there", nullptr},
    {"hey come over here", nullptr},
    {"open the window please", nullptr},
    {"what a lovely morning for a walk", nullptr},
    {"can you set the table for dinner", nullptr},
    {"the next train leaves at five", nullptr},
    {"I rated that film three stars", nullptr},
    {"turn the volume up a little", nullptr},
};

struct Voice {
    const char *name;
    int wordsPerMinute;
};
const Voice kVoices[] = {{"en-us", 140}, {"en-us", 170}, {"en", 150}, {"en-us+f3", 160}};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool verbose = app.arguments().contains(QStringLiteral("--verbose"));
    PocketSphinxRecognizer recognizer(WakeCommandVocabulary::make(WakeWordVoiceService::wakePhrases()));

    // The decoder is made on the first task; that is measured on its own.
    {
        const double start = cpuSeconds();
        recognise(recognizer, test::noiseFloor(0.5, 99));
        std::printf("decoder set-up and first half second: %.3f s of CPU\n", cpuSeconds() - start);
    }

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
    {
        QByteArray stream = test::noiseFloor(2.0, 50);
        quint32 seed = 51;
        for (const char *text : {"hey korva next photo", "what a lovely morning for a walk",
                                 "hey korva set exposure to one point five", "open the window please"}) {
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
        QDeadlineTimer deadline(std::chrono::seconds(60));
        while (!source->finished() && !deadline.hasExpired()) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const double share = (cpuSeconds() - start) / (double(wall.elapsed()) / 1000.0);
        std::printf("listener in real time, %.0f s of speech and pauses: share of one core %.4f, heard: %s\n",
                    seconds(stream), share, qPrintable(heard.join(QStringLiteral(", "))));
    }

    int wakeSentences = 0, hits = 0, exact = 0, otherSentences = 0, falseWakes = 0;
    // Free speech after the wake phrase: the grammar can only say commands, so whatever it makes
    // of a question is a command nobody asked for.
    int freeSentences = 0, freeWakes = 0, madeUpCommands = 0;
    double speechCpu = 0, speechSeconds = 0;
    quint32 seed = 100;
    QStringList perVoice;
    for (const Voice &voice : kVoices) {
        const int hitsBefore = hits;
        const int wakeBefore = wakeSentences;
        for (const Sentence &sentence : kSentences) {
            QByteArray speech = test::spokenAudio(QString::fromLatin1(sentence.text), QString::fromLatin1(voice.name),
                                                  voice.wordsPerMinute);
            test::addNoiseFloor(speech, seed++);
            const QByteArray before = test::noiseFloor(0.5, seed++);
            const QByteArray pcm = before + speech + test::noiseFloor(1.5, seed++);
            const double start = cpuSeconds();
            const auto words = recognise(recognizer, pcm);
            speechCpu += cpuSeconds() - start;
            speechSeconds += seconds(pcm);

            bool woke = false;
            const auto command = words ? WakeWordVoiceService::commandAfterWakePhrase(*words, &woke) : std::nullopt;
            const QString heard = command.value_or(QString());
            if (sentence.command && QLatin1String(sentence.command) == QLatin1String("?")) {
                ++freeSentences;
                freeWakes += woke ? 1 : 0;
                madeUpCommands += woke && !heard.isEmpty() ? 1 : 0;
            } else if (sentence.command) {
                ++wakeSentences;
                hits += woke ? 1 : 0;
                exact += woke && heard == QLatin1String(sentence.command) ? 1 : 0;
            } else {
                ++otherSentences;
                falseWakes += woke ? 1 : 0;
            }
            if (verbose)
                std::printf("  %-9s %3d  %-55s -> %s\n", voice.name, voice.wordsPerMinute, sentence.text,
                            words ? qPrintable(*words) : "(nothing)");
        }
        perVoice.append(QStringLiteral("%1 at %2: %3/%4").arg(QLatin1String(voice.name)).arg(voice.wordsPerMinute)
                            .arg(hits - hitsBefore).arg(wakeSentences - wakeBefore));
    }
    std::printf("free speech after the wake phrase: %d/%d woke, %d of them with a made-up command\n", freeWakes,
                freeSentences, madeUpCommands);
    std::printf("speech (%d sentences, %.0f s)  share of one core %.4f\n", wakeSentences + otherSentences + freeSentences,
                speechSeconds, speechCpu / speechSeconds);
    std::printf("wake hits %d/%d, false wakes %d/%d, exact command words %d/%d (%.0f %% of all, %.0f %% of the heard)\n",
                hits, wakeSentences, falseWakes, otherSentences, exact, wakeSentences, 100.0 * exact / wakeSentences,
                hits ? 100.0 * exact / hits : 0.0);
    std::printf("wake hits by voice: %s\n", qPrintable(perVoice.join(QStringLiteral(", "))));
    return 0;
}
