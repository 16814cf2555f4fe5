#include "platform/linux/speech/PocketSphinxRecognizer.h"

#include "platform/audio/AudioConverter.h"
#include "platform/speech/SpokenNumbers.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/jsgf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace korvane {

namespace {

constexpr int kSampleRate = 16000;
constexpr AudioFormat kDecoderFormat{kSampleRate, 1, AudioFormat::SampleType::Int16};
// Spotting fires in the middle of the speech, so the grammar is run again from just before the
// speech began: half a second of what came before it is kept.
constexpr qsizetype kLeadInSamples = kSampleRate / 2;
constexpr qsizetype kMaxCommandSamples = qsizetype(kSampleRate) * 10;
constexpr int kNoiseFloor = 57; // uniform in [-57, 57]: an RMS of about 33, -60 dBFS
const char *const kSpotSearch = "wake";
const char *const kGrammarSearch = "command";
const char *const kPhoneSearch = "phones";
constexpr double kFramesPerSecond = 100;

QString hmmFolder(const QString &modelFolder)
{
    return modelFolder + QStringLiteral("/en-us");
}

QString dictionaryPath(const QString &modelFolder)
{
    return modelFolder + QStringLiteral("/cmudict-en-us.dict");
}

QString phoneModelPath(const QString &modelFolder)
{
    return modelFolder + QStringLiteral("/en-us-phone.lm.bin");
}

// The words a JSGF grammar can produce: everything outside rule names, tags and the header.
QSet<QString> grammarWords(const QString &grammar)
{
    QSet<QString> words;
    static const QRegularExpression comments(QStringLiteral(R"(//[^\n]*|/\*.*?\*/)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression ruleRefs(QStringLiteral(R"(<[^>]*>|\{[^}]*\}|/[^/]*/)"));
    static const QRegularExpression word(QStringLiteral(R"([^\s|()\[\]*+;=]+)"));
    QString text = grammar;
    text.remove(comments);
    for (const QString &statement : text.split(QLatin1Char(';'))) {
        const qsizetype equals = statement.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        QString body = statement.mid(equals + 1);
        body.replace(ruleRefs, QStringLiteral(" "));
        auto it = word.globalMatch(body);
        while (it.hasNext())
            words.insert(it.next().captured());
    }
    return words;
}

std::vector<int16> samplesOf(const QByteArray &bytes)
{
    std::vector<int16> samples(size_t(bytes.size() / 2));
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

struct DecoderDeleter {
    void operator()(ps_decoder_t *decoder) const
    {
        // The phone loop keeps the segments of its last utterance, and the library does not free
        // them with the decoder: an empty utterance, read back, leaves it none to keep.
        if (ps_set_search(decoder, kPhoneSearch) == 0 && ps_start_utt(decoder) == 0) {
            ps_end_utt(decoder);
            if (ps_seg_t *segment = ps_seg_iter(decoder))
                ps_seg_free(segment);
        }
        ps_free(decoder);
    }
};

// The files of the acoustic model that the decoder reads, besides one of kMixtureWeights.
const char *const kModelFiles[] = {"mdef", "feat.params", "means", "variances", "transition_matrices", "noisedict"};
const char *const kMixtureWeights[] = {"sendump", "mixture_weights"};
// A model loads in a fraction of a second; one that takes longer than this is treated as broken.
constexpr auto kModelLoadBound = std::chrono::seconds(30);
constexpr int kLoaderExited = 3; // the child's exit code when pocketsphinx gave up with exit()

void flushLibraryLog()
{
    if (FILE *library = err_get_logfp())
        std::fflush(library);
}

// pocketsphinx ends the whole process with exit() on many damaged model files (a garbage mdef,
// a truncated means), so the model is loaded once in a child process first. The child runs only
// pocketsphinx; its exit() is turned into an exit code before anything of the program's own
// exit handling runs. Returns what went wrong, naming the file, or nothing when the model loads.
std::optional<QString> rehearseModelLoad(const QString &hmm, const QByteArray &dictName, const QString &phoneModel)
{
    QTemporaryFile log;
    if (!log.open())
        return QStringLiteral("The speech recogniser cannot check its model: no temporary file can be written.");
    const QByteArray hmmName = QFile::encodeName(hmm);
    const QByteArray phoneName = QFile::encodeName(phoneModel);
    const QByteArray logName = QFile::encodeName(log.fileName());
    const pid_t child = fork();
    if (child < 0)
        return QStringLiteral("The speech recogniser cannot check its model: %1.").arg(QString::fromLocal8Bit(strerror(errno)));
    if (child == 0) {
        // Crash handlers (a test runner's, say) are not the child's business: a crash is a result.
        for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            std::signal(signal, SIG_DFL);
        // Registered last, so it runs first and skips every handler the program registered
        // (and the flushing of stdio, which would write the parent's unwritten output twice);
        // only the library's log, which says what went wrong, is written out.
        std::atexit([] {
            flushLibraryLog();
            _exit(kLoaderExited);
        });
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmmName.constData(), "-dict",
                                       dictName.constData(), "-allphone_ci", "yes", "-logfn", logName.constData(), nullptr);
        ps_decoder_t *decoder = config ? ps_init(config) : nullptr;
        // The phone model of the wake phrase's check is read the same way. The library's log does
        // not name it, so the file is named here, for the complaint that may follow.
        if (decoder) {
            if (FILE *library = err_get_logfp())
                std::fprintf(library, "INFO: reading %s\n", phoneName.constData());
        }
        const bool loaded = decoder && ps_set_allphone_file(decoder, kPhoneSearch, phoneName.constData()) >= 0;
        flushLibraryLog();
        _exit(loaded ? 0 : 1);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kModelLoadBound;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return QStringLiteral("The speech recogniser's model in %1 takes too long to load.").arg(hmm);
    }
    if (ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return std::nullopt;

    // The library's first complaint says what failed; the last model file named up to it is the
    // one it was reading (its complaints about a damaged file often do not name it).
    const QString text = QString::fromUtf8(log.readAll().left(1 << 20));
    static const QRegularExpression complaint(QStringLiteral("^(?:FATAL|ERROR)[^\n]*"),
                                              QRegularExpression::MultilineOption);
    const QRegularExpressionMatch first = complaint.match(text);
    const QStringView upToComplaint = QStringView(text).left(first.hasMatch() ? first.capturedEnd() : text.size());
    QString file;
    qsizetype at = -1;
    const auto consider = [&](const QString &path) {
        if (const qsizetype found = upToComplaint.lastIndexOf(path); found > at) {
            at = found;
            file = path;
        }
    };
    for (const char *name : kModelFiles)
        consider(hmm + QLatin1Char('/') + QLatin1String(name));
    for (const char *name : kMixtureWeights)
        consider(hmm + QLatin1Char('/') + QLatin1String(name));
    consider(phoneModel);
    // The library's words, without its level; the bytes of a damaged file it quotes are not
    // worth showing.
    QString detail;
    static const QRegularExpression level(QStringLiteral("^(?:FATAL|ERROR):\\s*"));
    for (const QChar c : first.captured().remove(level).left(160))
        detail.append(c.unicode() >= 0x20 && c.unicode() < 0x7f ? c : QChar(u'?'));
    const QString what = file.isEmpty() ? QStringLiteral("The speech recogniser's model in %1 is damaged").arg(hmm)
                                        : QStringLiteral("The speech recogniser's model file %1 is damaged").arg(file);
    if (detail.isEmpty())
        detail = WIFSIGNALED(status) ? QStringLiteral("loading it crashed") : QStringLiteral("it does not load");
    return QStringLiteral("%1 (%2).").arg(what, detail);
}

} // namespace

// The decoder and what it was made from, shared by the recogniser and its tasks so a task never
// outlives what it decodes with.
struct PocketSphinxRecognizer::Engine {
    SpeechVocabulary vocabulary;
    QString modelFolder;
    std::mutex inUse; // held by the running task
    std::unique_ptr<ps_decoder_t, DecoderDeleter> decoder;
    // The error once the decoder has failed to build: every later task fails with it, and
    // failure() reads it from other threads while a task holds `inUse`.
    mutable std::mutex failureMutex;
    std::optional<QString> failure;

    // Under `inUse`. Makes the decoder on first use; returns an error message when it cannot.
    std::optional<QString> prepare()
    {
        if (decoder)
            return std::nullopt;
        {
            std::lock_guard lock(failureMutex);
            if (failure)
                return failure;
        }
        // Built outside the lock: loading the model takes a while, and failure() must not wait.
        QString error = makeDecoder();
        if (error.isEmpty())
            return std::nullopt;
        std::lock_guard lock(failureMutex);
        failure = error;
        return failure;
    }

    QString makeDecoder()
    {
        if (const auto reason = unavailableReason(modelFolder))
            return *reason;

        // A dictionary of only the words the phrases and the grammar use: loading the whole
        // standard one would cost more than the rest of the set-up, and a grammar with a word
        // missing from the dictionary fails without saying which.
        QSet<QString> needed = grammarWords(vocabulary.grammar);
        for (const QString &phrase : vocabulary.spottedPhrases) {
            for (const QString &w : phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                needed.insert(w);
        }
        QStringList entries;
        QHash<QString, int> count; // pronunciations of each word so far
        QFile standard(dictionaryPath(modelFolder));
        if (!standard.open(QIODevice::ReadOnly | QIODevice::Text))
            return QStringLiteral("The speech recogniser's dictionary cannot be read.");
        QTextStream in(&standard);
        QString line;
        while (in.readLineInto(&line)) {
            const qsizetype blank = line.indexOf(QLatin1Char(' '));
            if (blank <= 0)
                continue;
            QString w = line.left(blank);
            if (const qsizetype paren = w.indexOf(QLatin1Char('(')); paren > 0)
                w.truncate(paren);
            if (needed.contains(w)) {
                entries.append(line);
                ++count[w];
            }
        }
        // Extra pronunciations after the standard ones, numbered on from them.
        for (const auto &[w, phones] : vocabulary.pronunciations) {
            const int n = ++count[w];
            entries.append((n == 1 ? w : QStringLiteral("%1(%2)").arg(w).arg(n)) + QLatin1Char(' ') + phones);
        }
        for (const QString &w : needed) {
            if (!count.contains(w))
                return QStringLiteral("The speech recogniser's dictionary has no word \"%1\".").arg(w);
        }

        QTemporaryDir work;
        if (!work.isValid())
            return QStringLiteral("The speech recogniser cannot write its word list.");
        const QString dictFile = work.filePath(QStringLiteral("words.dict"));
        const QString phraseFile = work.filePath(QStringLiteral("phrases.txt"));
        QFile dict(dictFile);
        QFile phrases(phraseFile);
        if (!dict.open(QIODevice::WriteOnly) || !phrases.open(QIODevice::WriteOnly))
            return QStringLiteral("The speech recogniser cannot write its word list.");
        dict.write(entries.join(QLatin1Char('\n')).toUtf8() + '\n');
        dict.close();
        // The spotter hears a word only as its first pronunciation, so each further one of a
        // phrase's last word is spotted as a phrase of its own ("hey korva(3)").
        const QString threshold = QString::number(vocabulary.spottingThreshold, 'e', 0);
        for (const QString &phrase : vocabulary.spottedPhrases) {
            const QString last = phrase.section(QLatin1Char(' '), -1);
            for (int n = 1; n <= count.value(last, 1); ++n) {
                const QString spoken = n == 1 ? phrase : QStringLiteral("%1(%2)").arg(phrase).arg(n);
                phrases.write((spoken + QStringLiteral(" /") + threshold + QStringLiteral("/\n")).toUtf8());
            }
        }
        phrases.close();

        const QByteArray hmm = QFile::encodeName(hmmFolder(modelFolder));
        const QByteArray dictName = QFile::encodeName(dictFile);
        // Context-independent phones for the phone loop: with triphones it costs several times
        // real time, far too much for a check.
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict",
                                       dictName.constData(), "-allphone_ci", "yes", "-logfn", "/dev/null", nullptr);
        if (!config)
            return QStringLiteral("The speech recogniser could not be configured.");
        if (const auto problem = rehearseModelLoad(hmmFolder(modelFolder), dictName, phoneModelPath(modelFolder))) {
            cmd_ln_free_r(config);
            return *problem;
        }
        decoder.reset(ps_init(config));
        cmd_ln_free_r(config);
        if (!decoder)
            return QStringLiteral("The speech recogniser could not be started.");
        if (ps_set_kws(decoder.get(), kSpotSearch, QFile::encodeName(phraseFile).constData()) < 0) {
            decoder.reset();
            return QStringLiteral("The speech recogniser did not accept its wake phrases.");
        }
        if (ps_set_allphone_file(decoder.get(), kPhoneSearch,
                                 QFile::encodeName(phoneModelPath(modelFolder)).constData()) < 0) {
            decoder.reset();
            return QStringLiteral("The speech recogniser cannot read its phone model %1.").arg(phoneModelPath(modelFolder));
        }
        if (!setGrammar()) {
            decoder.reset();
            return QStringLiteral("The speech recogniser did not accept its command grammar.");
        }
        return {};
    }

    // What ps_set_jsgf_string() does, without its leak: this version of the library never frees
    // the parsed grammar. The decoder keeps its own reference to the graph.
    bool setGrammar()
    {
        jsgf_t *grammar = jsgf_parse_string(vocabulary.grammar.toUtf8().constData(), nullptr);
        if (!grammar)
            return false;
        bool accepted = false;
        if (jsgf_rule_t *rule = jsgf_get_public_rule(grammar)) {
            const float weight = cmd_ln_float32_r(ps_get_config(decoder.get()), "-lw");
            if (fsg_model_t *graph = jsgf_build_fsg(grammar, rule, ps_get_logmath(decoder.get()), weight)) {
                accepted = ps_set_fsg(decoder.get(), kGrammarSearch, graph) >= 0;
                fsg_model_free(graph);
            }
        }
        jsgf_grammar_free(grammar);
        return accepted;
    }
};

namespace {

class PocketSphinxTask final : public SpeechRecognitionTask {
public:
    PocketSphinxTask(std::shared_ptr<PocketSphinxRecognizer::Engine> engine,
                     std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, SpeechRecognizer::ResultHandler handler)
        : m_engine(std::move(engine))
        , m_request(std::move(request))
        , m_handler(std::move(handler))
    {
        m_thread = std::thread([this] { run(); });
    }

    ~PocketSphinxTask() override { cancel(); }

    void cancel() override
    {
        m_cancelled = true;
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    enum class Phase { Spotting, Command };

    void run()
    {
        std::lock_guard lock(m_engine->inUse);
        if (m_cancelled)
            return;
        if (const auto error = m_engine->prepare()) {
            report(std::nullopt, *error);
            return;
        }
        m_decoder = m_engine->decoder.get();
        beginSpotting();
        for (;;) {
            if (m_cancelled)
                break;
            auto taken = m_request->take(20);
            bool done = false;
            for (const AudioBlock &block : taken.blocks) {
                if (m_cancelled)
                    break;
                const auto samples = decoderSamples(block);
                done = !samples || feed(*samples);
                if (done)
                    break;
            }
            if (done || m_cancelled)
                break;
            if (taken.ended) {
                finishAtEndOfAudio();
                break;
            }
        }
        if (m_inUtterance)
            endUtterance();
    }

    void report(const std::optional<SpeechRecognitionResult> &result, const std::optional<QString> &error)
    {
        if (!m_cancelled && m_handler)
            m_handler(result, error);
    }

    // The block as 16 kHz mono; nothing (after reporting the error) when it cannot be converted.
    std::optional<std::vector<int16>> decoderSamples(const AudioBlock &block)
    {
        QByteArray bytes;
        if (block.format == kDecoderFormat) {
            bytes = block.data;
        } else {
            if (!m_converter || m_converter->inputFormat() != block.format) {
                m_converter = AudioConverter::create(block.format, kSampleRate);
                if (!m_converter) {
                    report(std::nullopt, QStringLiteral("The speech recogniser cannot read audio at %1 Hz with %2 channels.")
                                             .arg(block.format.sampleRate)
                                             .arg(block.format.channels));
                    return std::nullopt;
                }
            }
            bytes = m_converter->convert(block.data);
        }
        return samplesOf(bytes);
    }

    // Digital silence and near-silence (a muted microphone, a sound server's idle source, the
    // one-step dither of a conversion) throw the decoder's voice detection and noise estimate
    // off for the speech that follows: measured, a command after ten seconds of it was heard as
    // another command, or not at all, and differently from run to run. A floor of uniform noise
    // at about -60 dBFS, below any microphone's own hiss, keeps them steady. The generator is
    // fixed, so the same sound gives the same words.
    void addNoiseFloor(std::vector<int16> &samples)
    {
        for (int16 &sample : samples) {
            m_noise = m_noise * 1664525u + 1013904223u;
            const int offset = int((m_noise >> 16) % (2 * kNoiseFloor + 1)) - kNoiseFloor;
            sample = int16(std::clamp(int(sample) + offset, -32768, 32767));
        }
    }

    void startUtterance()
    {
        ps_start_utt(m_decoder);
        m_inUtterance = true;
        m_heardSpeech = false;
        m_speechOnset = -1;
    }

    void endUtterance()
    {
        ps_end_utt(m_decoder);
        m_inUtterance = false;
    }

    void beginSpotting()
    {
        ps_set_search(m_decoder, kSpotSearch);
        m_phase = Phase::Spotting;
        m_buffer.clear();
        m_commandAudio.clear();
        startUtterance();
    }

    // Decodes one block; true when the task has ended.
    bool feed(std::vector<int16> samples)
    {
        if (samples.empty())
            return false;
        addNoiseFloor(samples);
        ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, FALSE);
        const bool inSpeech = ps_get_in_speech(m_decoder) != 0;
        if (m_phase == Phase::Spotting)
            return spot(samples, inSpeech);
        m_commandSamples += qsizetype(samples.size());
        m_commandAudio.insert(m_commandAudio.end(), samples.begin(), samples.end());
        m_heardSpeech = m_heardSpeech || inSpeech;
        if ((m_heardSpeech && !inSpeech) || m_commandSamples > kMaxCommandSamples)
            return finishCommand(inSpeech);
        return false;
    }

    bool spot(const std::vector<int16> &samples, bool inSpeech)
    {
        m_buffer.insert(m_buffer.end(), samples.begin(), samples.end());
        const qsizetype keep = inSpeech || m_heardSpeech ? kLeadInSamples + kMaxCommandSamples : kLeadInSamples;
        if (qsizetype(m_buffer.size()) > keep)
            m_buffer.erase(m_buffer.begin(), m_buffer.end() - keep);

        if (inSpeech && m_speechOnset < 0)
            m_speechOnset = ps_get_n_frames(m_decoder);
        const char *hyp = ps_get_hyp(m_decoder, nullptr);
        if (hyp && *hyp && !m_lateInStretch && !spottedEarlyEnough()) {
            // Said in passing, well into a sentence: nothing in the rest of this stretch counts.
            m_lateInStretch = true;
        }
        if (hyp && *hyp && !m_lateInStretch) {
            // Heard: recognise the whole stretch of speech again, this time with the grammar.
            endUtterance();
            ps_set_search(m_decoder, kGrammarSearch);
            m_phase = Phase::Command;
            startUtterance();
            ps_process_raw(m_decoder, m_buffer.data(), m_buffer.size(), FALSE, FALSE);
            m_commandSamples = qsizetype(m_buffer.size());
            m_heardSpeech = true;
            m_commandAudio = std::move(m_buffer);
            m_buffer.clear();
            return false;
        }
        if (m_heardSpeech && !inSpeech) {
            // A stretch of speech without a wake phrase: start afresh for the next one.
            m_lateInStretch = false;
            endUtterance();
            startUtterance();
            if (qsizetype(m_buffer.size()) > kLeadInSamples)
                m_buffer.erase(m_buffer.begin(), m_buffer.end() - kLeadInSamples);
            return false;
        }
        m_heardSpeech = m_heardSpeech || inSpeech;
        return false;
    }

    // The command's stretch of speech has ended: its words are the final result, when they pass
    // the vocabulary's checks. Digital silence and the very start of a stream give empty results;
    // those, and sentences that fail a check, are not reported, and spotting resumes.
    bool finishCommand(bool stillInSpeech)
    {
        endUtterance();
        int32 score = 0;
        const char *hyp = ps_get_hyp(m_decoder, &score);
        QString words = hyp ? QString::fromUtf8(hyp).trimmed() : QString();
        const int frames = std::max(1, ps_get_n_frames(m_decoder));
        if (!words.isEmpty() && !fitsWell(words, double(score) / frames))
            words.clear();
        if (words.isEmpty()) {
            beginSpotting();
            // Cut off after ten seconds of talk: whatever comes later in it is not a command's start.
            m_lateInStretch = stillInSpeech;
            return false;
        }
        report(SpeechRecognitionResult{formatSpokenNumbers(words), true}, std::nullopt);
        return true;
    }

    // Whether the phrase just spotted began soon enough after the voice detector heard speech
    // begin. The spotter numbers its frames across utterances, so the start is counted back from
    // now by the phrase's length; the spotter reports a little after the phrase ends, and the
    // detector a little after the speech begins, which this includes.
    bool spottedEarlyEnough() const
    {
        const double limit = m_engine->vocabulary.spotChecks.maxStartSeconds;
        if (limit <= 0)
            return true;
        int first = 0, last = 0;
        ps_seg_t *seg = ps_seg_iter(m_decoder);
        if (!seg)
            return true;
        ps_seg_frames(seg, &first, &last);
        ps_seg_free(seg);
        const int start = ps_get_n_frames(m_decoder) - (last - first + 1) - std::max(0, m_speechOnset);
        return start / kFramesPerSecond <= limit;
    }

    struct Segment {
        QByteArray word;
        int first = 0, last = 0; // frames from the start of the utterance, inclusive
        int score = 0;           // acoustic
    };

    // The last utterance's best path, word by word (or phone by phone).
    std::vector<Segment> segments() const
    {
        std::vector<Segment> out;
        for (ps_seg_t *seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
            Segment s;
            s.word = ps_seg_word(seg);
            ps_seg_frames(seg, &s.first, &s.last);
            int32 language = 0, backoff = 0;
            ps_seg_prob(seg, &s.score, &language, &backoff);
            out.push_back(std::move(s));
        }
        // Frames are counted across utterances; make them the utterance's own.
        if (!out.empty()) {
            const int base = out.front().first;
            for (Segment &s : out) {
                s.first -= base;
                s.last -= base;
            }
        }
        return out;
    }

    static bool isFiller(const QByteArray &word)
    {
        return word.startsWith('<') || word.startsWith('(') || word.startsWith('[') || word.startsWith('+');
    }

    // Whether the grammar's sentence `words`, scoring `scorePerFrame`, is what was said rather
    // than the nearest sentence to something else. Reads the grammar utterance just ended; the
    // phone loop is decoded over the same audio only when a check needs it.
    bool fitsWell(const QString &words, double scorePerFrame)
    {
        const SpeechVocabulary::SpotChecks &checks = m_engine->vocabulary.spotChecks;
        if (checks.minScorePerFrame < 0 && scorePerFrame < checks.minScorePerFrame)
            return false;
        if (checks.minRatioPerFrame >= 0 && checks.minPhraseRatioPerFrame >= 0)
            return true;

        // The frames of the wake phrase the sentence opens with.
        const std::vector<Segment> sentence = segments();
        const QString phrase = spottedPhraseAtStart(words);
        qsizetype phraseWords = phrase.count(QLatin1Char(' ')) + 1;
        int phraseFirst = -1, phraseLast = -1;
        qint64 phraseScore = 0;
        for (const Segment &s : sentence) {
            if (phraseWords == 0)
                break;
            if (phraseFirst < 0 && isFiller(s.word))
                continue;
            if (phraseFirst < 0)
                phraseFirst = s.first;
            phraseLast = s.last;
            phraseScore += s.score;
            if (!isFiller(s.word))
                --phraseWords;
        }
        if (phraseWords > 0)
            return false; // the sentence does not hold the phrase it should open with

        ps_set_search(m_decoder, kPhoneSearch);
        ps_start_utt(m_decoder);
        ps_process_raw(m_decoder, m_commandAudio.data(), m_commandAudio.size(), FALSE, FALSE);
        ps_end_utt(m_decoder);
        const int loopFrames = std::max(1, ps_get_n_frames(m_decoder));
        qint64 loopScore = 0, loopPhraseScore = 0;
        for (const Segment &s : segments()) {
            loopScore += s.score;
            const int middle = (s.first + s.last) / 2;
            if (middle >= phraseFirst && middle <= phraseLast)
                loopPhraseScore += s.score;
        }
        const double ratio = scorePerFrame - double(loopScore) / loopFrames;
        const int phraseFrames = std::max(1, phraseLast - phraseFirst + 1);
        const double phraseRatio = double(phraseScore - loopPhraseScore) / phraseFrames;
        return !(checks.minRatioPerFrame < 0 && ratio < checks.minRatioPerFrame)
            && !(checks.minPhraseRatioPerFrame < 0 && phraseRatio < checks.minPhraseRatioPerFrame);
    }

    // The wake phrase that the grammar's sentence `words` opens with.
    QString spottedPhraseAtStart(const QString &words) const
    {
        for (const QString &phrase : m_engine->vocabulary.spottedPhrases) {
            if (words == phrase || words.startsWith(phrase + QLatin1Char(' ')))
                return phrase;
        }
        return words;
    }

    void finishAtEndOfAudio()
    {
        if (m_converter) {
            if (feed(samplesOf(m_converter->flush())))
                return;
        }
        if (m_phase == Phase::Command && finishCommand(false))
            return;
        report(std::nullopt, QStringLiteral("No speech was recognised."));
    }

    std::shared_ptr<PocketSphinxRecognizer::Engine> m_engine;
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> m_request;
    SpeechRecognizer::ResultHandler m_handler;
    std::atomic<bool> m_cancelled{false};
    std::thread m_thread;

    // On the task's thread only.
    ps_decoder_t *m_decoder = nullptr;
    std::unique_ptr<AudioConverter> m_converter;
    Phase m_phase = Phase::Spotting;
    bool m_inUtterance = false;
    bool m_heardSpeech = false;
    qsizetype m_commandSamples = 0;
    bool m_lateInStretch = false; // a phrase was spotted too late in this stretch of speech
    int m_speechOnset = -1;       // the utterance's frame count when speech was first heard in it
    std::vector<int16> m_commandAudio; // what the grammar has decoded since the phrase was spotted
    quint32 m_noise = 1;
    std::vector<int16> m_buffer;
};

} // namespace

QString PocketSphinxRecognizer::defaultModelFolder()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

std::optional<QString> PocketSphinxRecognizer::unavailableReason(const QString &modelFolder)
{
    const QString hmm = hmmFolder(modelFolder);
    if (!QFileInfo(hmm).isDir())
        return QStringLiteral("The speech recogniser's model is not installed in %1.").arg(hmm);
    const auto readable = [&hmm](const char *name) { return QFileInfo(hmm + QLatin1Char('/') + QLatin1String(name)).isReadable(); };
    for (const char *name : kModelFiles) {
        if (!readable(name))
            return QStringLiteral("The speech recogniser's model file %1/%2 is missing.").arg(hmm, QLatin1String(name));
    }
    if (std::none_of(std::begin(kMixtureWeights), std::end(kMixtureWeights), readable))
        return QStringLiteral("The speech recogniser's model file %1/%2 is missing.").arg(hmm, QLatin1String(kMixtureWeights[0]));
    if (!QFileInfo(dictionaryPath(modelFolder)).isReadable())
        return QStringLiteral("The speech recogniser's dictionary %1 is missing.").arg(dictionaryPath(modelFolder));
    if (!QFileInfo(phoneModelPath(modelFolder)).isReadable())
        return QStringLiteral("The speech recogniser's phone model %1 is missing.").arg(phoneModelPath(modelFolder));
    return std::nullopt;
}

std::optional<QString> PocketSphinxRecognizer::failure() const
{
    std::lock_guard lock(m_engine->failureMutex);
    return m_engine->failure;
}

PocketSphinxRecognizer::PocketSphinxRecognizer(SpeechVocabulary vocabulary, QString modelFolder)
    : m_engine(std::make_shared<Engine>())
{
    m_engine->vocabulary = std::move(vocabulary);
    m_engine->modelFolder = std::move(modelFolder);
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

std::unique_ptr<SpeechRecognitionTask>
PocketSphinxRecognizer::recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                        ResultHandler handler)
{
    return std::make_unique<PocketSphinxTask>(m_engine, std::move(request), std::move(handler));
}

} // namespace korvane
