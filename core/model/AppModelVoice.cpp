// The model's side of voice: the callbacks it installs on the realtime session and the wake-phrase
// listener, how voice results reach the conversation, the input-mode switch and the microphone
// button, wake-phrase commands, and bringing the window forward when the wake phrase is heard.

#include "core/model/AppModel.h"

#include "async/Clock.h"
#include "core/model/ComputerUseOperations.h"
#include "core/model/MainLoop.h"
#include "core/model/WindowActivation.h"
#include "core/records/ApplicationBundle.h"
#include "core/records/DebugLog.h"
#include "platform/AppleScriptRunner.h"
#include "voice/RealtimeVoice.h"
#include "voice/SpeechFeedback.h"
#include "voice/WakeWordListener.h"

#include <chrono>
#include <utility>

namespace korvane {

namespace {

using namespace std::chrono_literals;

const QString kVoiceErrorText = QStringLiteral(
    "I'm having trouble connecting to my service right now. I've logged the issue for my administrator to look "
    "into. Please try again in a few moments.");

// A window system may turn down an activation while another application holds the focus; asking a
// second time, a moment later, brings the window forward in the cases the first request lost.
constexpr Milliseconds kSecondActivationDelay = 150ms;

// Connecting, recording or speaking: the session owns the microphone, so the wake-phrase listener
// must stay off.
bool isSessionBusy(RealtimeVoiceState state)
{
    return state != RealtimeVoiceState::Idle && state != RealtimeVoiceState::Failed;
}

// An AppleScript string literal holding `text`: a quote or backslash in it cannot end the literal.
QString appleScriptString(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

} // namespace

void AppModel::configureRealtimeVoice()
{
    RealtimeVoice &voice = *m_services.realtimeVoiceService;
    const QPointer<AppModel> self(this);
    voice.importedPhotoTargetPathsProvider = [self](RealtimeImportedPhotoTargetRequest request) {
        return answerImportedPhotoTargets(self, std::move(request));
    };
    voice.onStateChange = [self](RealtimeVoiceState state) {
        onMainLoop(self, [state](AppModel &model) { model.handleRealtimeStateChange(state); });
    };
    voice.onAssistantTranscript = [self](RealtimeTranscriptUpdate update) {
        onMainLoop(self, [update = std::move(update)](AppModel &model) { model.upsertRealtimeTranscript(update); });
    };
    // A tool call's start shows nothing: its result is what the user sees.
    voice.onComputerUseStart = [](QString, std::optional<QString>) {};
    voice.onComputerUseResult = [self](ComputerUseResult result) {
        onMainLoop(self, [result](AppModel &model) { model.handleComputerUseResult(result); });
    };
    voice.onResponseDone = [self]() {
        onMainLoop(self, [](AppModel &model) {
            model.m_realtimeTranscriptMessageID.reset();
            model.setResponding(false);
        });
    };
    // The session heard the wake phrase while it was running: the user wants to see the window.
    voice.onWakePhraseDetected = [self]() {
        onMainLoop(self, [](AppModel &model) { model.bringAppToFront(); });
    };
    voice.onError = [self](QString message) {
        onMainLoop(self, [message](AppModel &model) { model.handleRealtimeError(message); });
    };
}

void AppModel::configureWakeWordVoice()
{
    WakeWordListener &wake = *m_services.wakeWordVoiceService;
    const QPointer<AppModel> self(this);
    wake.onWake = [self](std::optional<QString> words) {
        onMainLoop(self, [words](AppModel &model) { model.handleWakePhrase(words); });
    };
    wake.onListeningStateChange = [self](bool listening) {
        onMainLoop(self, [listening](AppModel &model) { model.setWakeWordListening(listening); });
    };
    wake.onError = [self](QString error) {
        onMainLoop(self, [error](AppModel &model) {
            model.setWakeWordListening(false);
            model.appendMessage(ConversationMessage::make(ConversationRole::Assistant, InputMode::Voice,
                                                          QStringLiteral("Wake phrase failed: ") + error));
        });
    };
}

Task<std::optional<QStringList>> AppModel::answerImportedPhotoTargets(QPointer<AppModel> model,
                                                                      RealtimeImportedPhotoTargetRequest request)
{
    if (!model)
        co_return std::nullopt;
    co_return model->importedPhotoTargetPaths(request);
}

void AppModel::handleRealtimeStateChange(RealtimeVoiceState state)
{
    setRealtimeVoiceState(state);
    if (isSessionBusy(state)) {
        m_services.wakeWordVoiceService->stop();
        setWakeWordListening(false);
    } else {
        m_realtimeTranscriptMessageID.reset();
        setResponding(false);
        startWakeWordListening();
    }
}

// The turn message shows the whole transcript so far, trimmed, so one answer grows one message.
// The session reports pieces; a piece that continues the transcript already shown is appended to
// the message, so an answer of many pieces costs in proportion to its length.
void AppModel::upsertRealtimeTranscript(const RealtimeTranscriptUpdate &update)
{
    const qsizetype before = update.appended ? m_realtimeTranscript.size() : 0;
    const qsizetype trailingBefore = update.appended ? m_realtimeTranscriptTrailingSpace : 0;
    if (update.appended) {
        m_realtimeTranscript += update.text;
    } else {
        m_realtimeTranscript = update.text;
        // The message no longer shows this transcript, even while the new one is blank.
        m_realtimeTranscriptShownIn.reset();
    }
    qsizetype visibleEnd = update.text.size(); // the piece up to its trailing white space
    while (visibleEnd > 0 && update.text.at(visibleEnd - 1).isSpace())
        --visibleEnd;
    // A piece with text ends the white space held back before it; a blank piece adds to it.
    m_realtimeTranscriptTrailingSpace = update.text.size() - visibleEnd + (visibleEnd > 0 ? 0 : trailingBefore);

    // Only white space so far: nothing to show.
    if (m_realtimeTranscriptTrailingSpace == m_realtimeTranscript.size())
        return;
    ConversationMessage *turn = turnMessage();
    if (update.appended && turn && m_realtimeTranscriptShownIn == turn->id) {
        if (visibleEnd > 0) {
            // The white space held back before now sits inside the text.
            turn->content += QStringView(m_realtimeTranscript).sliced(before - trailingBefore, trailingBefore + visibleEnd);
            Q_EMIT messagesChanged();
        }
        return;
    }
    writeTurnMessage(m_realtimeTranscript.trimmed());
    m_realtimeTranscriptShownIn = m_realtimeTranscriptMessageID;
}

ConversationMessage *AppModel::turnMessage()
{
    if (!m_realtimeTranscriptMessageID)
        return nullptr;
    for (ConversationMessage &message : m_messages) {
        if (message.id == *m_realtimeTranscriptMessageID)
            return &message;
    }
    return nullptr;
}

void AppModel::writeTurnMessage(const QString &content)
{
    m_realtimeTranscriptShownIn.reset();
    if (ConversationMessage *turn = turnMessage()) {
        turn->content = content;
        Q_EMIT messagesChanged();
        return;
    }
    // No turn message yet, or it went with a conversation that was cleared since.
    const ConversationMessage message = ConversationMessage::make(ConversationRole::Assistant, m_inputMode, content);
    m_realtimeTranscriptMessageID = message.id;
    appendMessage(message);
}

void AppModel::handleComputerUseResult(const ComputerUseResult &result)
{
    if (m_tempVoiceArtifactID) {
        const QUuid id = *m_tempVoiceArtifactID;
        if (m_artifacts.removeIf([id](const Artifact &artifact) { return artifact.id == id; }) > 0) {
            Q_EMIT artifactsChanged();
            setTempVoiceArtifactID(std::nullopt);
        }
    }
    // The session speaks its own answer; the model only shows the result.
    applyRealtimeComputerUseResult(result, false);
}

void AppModel::handleRealtimeError(const QString &message)
{
    setResponding(false);
    // The service's own words go to the log only; the user sees a calm, fixed sentence.
    m_services.realtimeVoiceService->writeLog(QStringLiteral("System error encountered: ") + DebugLog::cut(message));
    appendAssistantMessage(kVoiceErrorText);
}

void AppModel::applyRealtimeComputerUseResult(const ComputerUseResult &result, bool speak)
{
    RealtimeVoice &voice = *m_services.realtimeVoiceService;
    // During a session the spoken answer's transcript is the turn's message; the result adds none.
    if (!voice.isActive())
        writeTurnMessage(result.summary);
    if (result.artifact)
        appendAndSelectArtifact(*result.artifact);
    if (speak && m_inputMode == InputMode::Voice) {
        const QPointer<AppModel> self(this);
        m_services.speechFeedbackService->speak(result.summary, [self]() {
            onMainLoop(self, [](AppModel &model) { model.finishSpokenResult(); });
        });
        return;
    }
    if (isSessionBusy(m_realtimeVoiceState))
        voice.finishLocalFeedbackAndScheduleIdleDisconnect();
}

void AppModel::finishSpokenResult()
{
    if (isSessionBusy(m_realtimeVoiceState)) {
        m_services.realtimeVoiceService->finishLocalFeedbackAndScheduleIdleDisconnect();
        return;
    }
    // Outside a session the spoken result ends the turn, and the listener takes the microphone back.
    m_realtimeTranscriptMessageID.reset();
    startWakeWordListening();
}

void AppModel::startWakeWordListening()
{
    if (isSessionBusy(m_realtimeVoiceState))
        return;
    m_services.wakeWordVoiceService->start();
}

void AppModel::handleWakePhrase(const std::optional<QString> &commandSuffix)
{
    bringAppToFront();
    setInputMode(InputMode::Voice);
    setSelectedSection(SidebarSection::Chat);
    // The listener stopped itself before it reported the phrase.
    setWakeWordListening(false);
    // The words go to the parser as heard: it does its own trimming and matching.
    if (commandSuffix && !commandSuffix->isEmpty() && m_services.computerUseService->canExecute(*commandSuffix)) {
        appendMessage(ConversationMessage::make(ConversationRole::User, InputMode::Voice, *commandSuffix));
        setResponding(true);
        (void)runWakePhraseCommand(*commandSuffix);
        return;
    }
    // Anything else is a conversation: the session starts and the user says it again there.
    startComputerUseVoiceMode();
}

Task<void> AppModel::runWakePhraseCommand(QString words)
{
    const QPointer<AppModel> alive(this);
    const ComputerUseResult result = co_await m_services.computerUseService->execute(words);
    if (!alive)
        co_return;
    setResponding(false);
    // Spoken while the input mode is still voice; the speech's end starts the listener again.
    applyRealtimeComputerUseResult(result, true);
}

void AppModel::setMode(InputMode mode)
{
    setInputMode(mode);
    if (mode == InputMode::Voice)
        startComputerUseVoiceMode();
    else
        onMainLoop(this, [](AppModel &model) { (void)model.switchSessionToQuiet(); });
}

void AppModel::startComputerUseVoiceMode()
{
    setInputMode(InputMode::Voice);
    setSelectedSection(SidebarSection::Chat);
    m_services.wakeWordVoiceService->stop();
    setWakeWordListening(false);
    // Each press decides between start and stop by the session's state when its turn comes.
    onMainLoop(this, [](AppModel &model) { (void)model.toggleVoiceSession(); });
}

Task<void> AppModel::toggleVoiceSession()
{
    RealtimeVoice &voice = *m_services.realtimeVoiceService;
    if (voice.isActive())
        co_await voice.stop();
    else
        co_await voice.start(true);
}

Task<void> AppModel::switchSessionToQuiet()
{
    // A running session goes on, answering in text only.
    RealtimeVoice &voice = *m_services.realtimeVoiceService;
    if (voice.isActive())
        co_await voice.setVoiceMode(false);
}

void AppModel::bringAppToFront()
{
    activateAppWindows();
    const QPointer<AppModel> self(this);
    m_services.clock->schedule(kSecondActivationDelay, [self]() {
        if (self)
            self->activateAppWindows();
    });
}

void AppModel::activateAppWindows()
{
    if (m_services.windowActivation)
        m_services.windowActivation->activateAppWindows();
    activateViaAppleScript();
}

std::optional<QString> AppModel::selfActivationScript(const ApplicationBundle &bundle)
{
    const std::optional<QString> identifier = bundle.bundleIdentifier();
    if (!identifier)
        return std::nullopt;
    return QStringLiteral("tell application id ") + appleScriptString(*identifier)
           + QStringLiteral("\n    activate\nend tell");
}

void AppModel::activateViaAppleScript()
{
    // Where the window system ignores a plain activation, asking the scripting layer to activate
    // us by our own identifier still works. Whether it did is of no consequence: the windows
    // were already asked to come forward.
    if (const std::optional<QString> script = selfActivationScript(ApplicationBundle::main()))
        (void)m_services.scriptRunner->run(*script);
}

} // namespace korvane
