#pragma once

#include "async/Task.h"
#include "core/model/AppIntentRouter.h"
#include "core/records/Artifact.h"
#include "core/records/AssistantProvider.h"
#include "core/records/ComputerUseResult.h"
#include "core/records/ConversationMessage.h"
#include "core/records/Enumerations.h"
#include "core/records/ImportedPhotoAsset.h"
#include "core/model/PromptRules.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace korvane {

class AppleScriptRunner;
class ApplicationBundle;
class Clock;
class ComputerUseOperations;
class FolderChooser;
class LightroomOperations;
class RealtimeVoice;
class SpeechFeedback;
class WakeWordListener;
class WindowActivation;
struct RealtimeImportedPhotoTargetRequest;
struct RealtimeTranscriptUpdate;

// The one observable model of the application: the conversation, the inspector items, the photo
// tray, the input mode and the mirrored voice state. Views observe its properties and call its
// operations; the services report back through the callbacks it installs when it is built.
// Everything runs on the main thread.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<korvane::SidebarSection> selectedSection READ selectedSection NOTIFY
                   selectedSectionChanged)
    Q_PROPERTY(std::optional<QUuid> selectedArtifactID READ selectedArtifactID WRITE setSelectedArtifactID NOTIFY
                   selectedArtifactIDChanged)
    Q_PROPERTY(korvane::InputMode inputMode READ inputMode NOTIFY inputModeChanged)
    Q_PROPERTY(korvane::AssistantProviderKind assistantProviderKind READ assistantProviderKind NOTIFY
                   assistantProviderKindChanged)
    Q_PROPERTY(QString promptText READ promptText WRITE setPromptText NOTIFY promptTextChanged)
    Q_PROPERTY(bool shouldFocusPrompt READ shouldFocusPrompt WRITE setShouldFocusPrompt NOTIFY
                   shouldFocusPromptChanged)
    Q_PROPERTY(korvane::RealtimeVoiceState realtimeVoiceState READ realtimeVoiceState NOTIFY
                   realtimeVoiceStateChanged)
    Q_PROPERTY(bool isWakeWordListening READ isWakeWordListening NOTIFY isWakeWordListeningChanged)
    Q_PROPERTY(bool isResponding READ isResponding NOTIFY isRespondingChanged)
    Q_PROPERTY(std::optional<QUuid> tempVoiceArtifactID READ tempVoiceArtifactID NOTIFY tempVoiceArtifactIDChanged)
    Q_PROPERTY(QList<korvane::ConversationMessage> messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QList<korvane::Artifact> artifacts READ artifacts NOTIFY artifactsChanged)
    Q_PROPERTY(QList<korvane::ImportedPhotoAsset> importedPhotos READ importedPhotos NOTIFY importedPhotosChanged)
    Q_PROPERTY(QSet<QUuid> selectedImportedPhotoIDs READ selectedImportedPhotoIDs NOTIFY
                   selectedImportedPhotoIDsChanged)

public:
    using ImportedPhotoBatchIntent = korvane::ImportedPhotoBatchIntent;

    // The services the model works through. All but the wake-phrase listener and the speech
    // service stay with the caller, who keeps them for the model's whole life; those two belong
    // to the model.
    struct Services {
        AssistantProvider *assistantProvider = nullptr;
        ComputerUseOperations *computerUseService = nullptr;
        RealtimeVoice *realtimeVoiceService = nullptr;
        LightroomOperations *lightroom = nullptr;
        FolderChooser *folderChooser = nullptr;
        std::unique_ptr<WakeWordListener> wakeWordVoiceService;
        std::unique_ptr<SpeechFeedback> speechFeedbackService;
        // Brings the window forward when the wake phrase is heard; null: no window to bring.
        WindowActivation *windowActivation = nullptr;
        // Runs the self-activation script; null: the platform's runner.
        AppleScriptRunner *scriptRunner = nullptr;
        // The pause between the two window activations; null: the system clock.
        Clock *clock = nullptr;
    };

    // Builds the model and installs its callbacks; starts wake-phrase listening. Contacts no
    // network, no plug-in and starts no voice session.
    explicit AppModel(Services services, QObject *parent = nullptr);
    ~AppModel() override;

    // The photo file extensions the tray and the plug-in accept, lower case.
    static const QSet<QString> &supportedPhotoExtensions();
    // The folder's photo files in the Finder's order (case-insensitive, numbers by value); hidden
    // entries and subfolders are skipped, and a folder that cannot be read gives none.
    static QList<QUrl> photoURLs(const QUrl &folder);

    std::optional<SidebarSection> selectedSection() const { return m_selectedSection; }
    std::optional<QUuid> selectedArtifactID() const { return m_selectedArtifactID; }
    void setSelectedArtifactID(std::optional<QUuid> id);
    InputMode inputMode() const { return m_inputMode; }
    AssistantProviderKind assistantProviderKind() const { return m_assistantProviderKind; }
    QString promptText() const { return m_promptText; }
    void setPromptText(const QString &text);
    bool shouldFocusPrompt() const { return m_shouldFocusPrompt; }
    void setShouldFocusPrompt(bool value);
    RealtimeVoiceState realtimeVoiceState() const { return m_realtimeVoiceState; }
    bool isWakeWordListening() const { return m_isWakeWordListening; }
    bool isResponding() const { return m_isResponding; }
    std::optional<QUuid> tempVoiceArtifactID() const { return m_tempVoiceArtifactID; }
    QList<ConversationMessage> messages() const { return m_messages; }
    QList<Artifact> artifacts() const { return m_artifacts; }
    QList<ImportedPhotoAsset> importedPhotos() const { return m_importedPhotos; }
    QSet<QUuid> selectedImportedPhotoIDs() const { return m_selectedImportedPhotoIDs; }

    // What the inspector shows: the selected artifact, else the oldest one.
    std::optional<Artifact> selectedArtifact() const;
    // The tray photos whose ids are selected, in tray order.
    QList<ImportedPhotoAsset> selectedImportedPhotos() const;

    // Clears the conversation and ends any voice session; the tray and a running request stay.
    void startNewSession();
    // Shows the conversation and, when the route carries text, puts it into the prompt field.
    void applyIntentRoute(const AppIntentRouter::Route &route);

    // Takes the prompt field's text and runs it through the local rules, or else the assistant.
    void submitPrompt();

    // The import button: asks for a folder and imports it.
    void importPhotosFromFolder();
    void selectImportedPhoto(const ImportedPhotoAsset &photo, bool extendingSelection);
    void removeImportedPhoto(const ImportedPhotoAsset &photo);

    // The input-mode menu commands.
    void setMode(InputMode mode);
    // The microphone button: starts a voice session, or ends the one that runs.
    void startComputerUseVoiceMode();

    // Puts the outcome of a command into the conversation for the current turn; with `speak`, and
    // while the input mode is voice, reads its summary aloud.
    void applyRealtimeComputerUseResult(const ComputerUseResult &result, bool speak);

Q_SIGNALS:
    void selectedSectionChanged();
    void selectedArtifactIDChanged();
    void inputModeChanged();
    void assistantProviderKindChanged();
    void promptTextChanged();
    void shouldFocusPromptChanged();
    void realtimeVoiceStateChanged();
    void isWakeWordListeningChanged();
    void isRespondingChanged();
    void tempVoiceArtifactIDChanged();
    void messagesChanged();
    void artifactsChanged();
    void importedPhotosChanged();
    void selectedImportedPhotoIDsChanged();

private:
    // Roads of a typed prompt.
    Task<void> runConnectionTest();
    Task<void> importPhotos(QUrl folder);
    Task<void> runImportedPhotoBatchIntent(ImportedPhotoBatchIntent intent);
    Task<void> runDirectCommand(QString text);
    Task<void> runAssistantTurn(QString prompt);
    Task<void> runAssistantAction(AssistantAction action);
    Task<void> toggleVoiceSession();
    Task<void> switchSessionToQuiet();
    static Task<std::optional<QStringList>> answerImportedPhotoTargets(QPointer<AppModel> model,
                                                                       RealtimeImportedPhotoTargetRequest request);

    // All tray photos when the lower-cased text asks for all of them, else the selected ones.
    QList<ImportedPhotoAsset> targetImportedPhotos(const QString &lower) const;
    std::optional<QStringList> importedPhotoTargetPaths(const RealtimeImportedPhotoTargetRequest &request) const;

    // The voice side (AppModelVoice.cpp): the services' callbacks and what they do.
    void configureRealtimeVoice();
    void configureWakeWordVoice();
    void handleRealtimeStateChange(RealtimeVoiceState state);
    void upsertRealtimeTranscript(const RealtimeTranscriptUpdate &update);
    // The current turn's message, or null when the turn has none (or it went with a cleared
    // conversation).
    ConversationMessage *turnMessage();
    // Rewrites the current turn's message, or starts one when the turn has none yet.
    void writeTurnMessage(const QString &content);
    void handleComputerUseResult(const ComputerUseResult &result);
    void handleRealtimeError(const QString &message);
    void startWakeWordListening();
    void finishSpokenResult();
    // The words after the wake phrase: a direct command runs at once, anything else opens a session.
    void handleWakePhrase(const std::optional<QString> &commandSuffix);
    Task<void> runWakePhraseCommand(QString words);
    // Brings the window forward now and once more a moment later.
    void bringAppToFront();
    void activateAppWindows();
    void activateViaAppleScript();
    // The script that activates the application by its bundle identifier; none without one.
    static std::optional<QString> selfActivationScript(const ApplicationBundle &bundle);

    void appendMessage(const ConversationMessage &message);
    void appendAssistantMessage(const QString &content);
    void appendAndSelectArtifact(const Artifact &artifact);
    void setSelectedSection(std::optional<SidebarSection> section);
    void setInputMode(InputMode mode);
    void setRealtimeVoiceState(RealtimeVoiceState state);
    void setWakeWordListening(bool value);
    void setResponding(bool value);
    void setTempVoiceArtifactID(std::optional<QUuid> id);
    void setSelectedImportedPhotoIDs(QSet<QUuid> ids);
    // Stores a property's new value and announces it, unless nothing changed.
    template <typename T>
    void update(T &field, T value, void (AppModel::*changed)())
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }

    std::optional<SidebarSection> m_selectedSection = SidebarSection::Chat;
    std::optional<QUuid> m_selectedArtifactID;
    InputMode m_inputMode = InputMode::Quiet;
    AssistantProviderKind m_assistantProviderKind = AssistantProviderKind::OpenAI;
    QString m_promptText;
    bool m_shouldFocusPrompt = false;
    RealtimeVoiceState m_realtimeVoiceState = RealtimeVoiceState::Idle;
    bool m_isWakeWordListening = false;
    bool m_isResponding = false;
    std::optional<QUuid> m_tempVoiceArtifactID;
    QList<ConversationMessage> m_messages;
    QList<Artifact> m_artifacts;
    QList<ImportedPhotoAsset> m_importedPhotos;
    QSet<QUuid> m_selectedImportedPhotoIDs;

    Services m_services;
    // The assistant message that the current voice turn rewrites in place.
    std::optional<QUuid> m_realtimeTranscriptMessageID;
    // The session's running transcript as reported, pieces joined, and the white space at its end
    // (left out of a message until more text follows it).
    QString m_realtimeTranscript;
    qsizetype m_realtimeTranscriptTrailingSpace = 0;
    // The message whose content is that transcript trimmed, so that a piece can be appended to it
    // instead of rewriting it whole.
    std::optional<QUuid> m_realtimeTranscriptShownIn;
};

} // namespace korvane
