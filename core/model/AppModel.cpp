#include "core/model/AppModel.h"

#include "control/TextMatching.h"

#include "async/Clock.h"
#include "core/model/ComputerUseOperations.h"
#include "core/model/LightroomOperations.h"
#include "core/model/MainLoop.h"
#include "platform/FolderChooser.h"
#include "platform/Platform.h"
#include "voice/RealtimeVoice.h"
#include "voice/SpeechFeedback.h"
#include "voice/WakeWordListener.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace korvane {

namespace {

const QString kConnectedText = QStringLiteral("Connected to Lightroom Classic plugin.");
const QString kNotConnectedText = QStringLiteral(
    "Lightroom Classic plugin is not connected. Open Korvane Settings, choose Reveal Installed Plugin, then add "
    "that Korvane.lrplugin folder in Lightroom Classic > File > Plug-in Manager.");
const QString kSelectPhotosText = QStringLiteral("Select one or more imported photos in the artifact area first.");

// A tray photo's identity for de-duplication and for Lightroom: its absolute file path with dot
// segments and a trailing separator resolved. A relative path (a typed "Shoot 1") means the folder
// under the current one, as a file URL made from it does; the plug-in must get the absolute path,
// since it resolves nothing against our working folder.
QString standardisedPath(const QUrl &url)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return {};
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// The photos' paths as Lightroom is given them.
QStringList standardisedPaths(const QList<ImportedPhotoAsset> &photos)
{
    QStringList paths;
    for (const ImportedPhotoAsset &photo : photos)
        paths.append(standardisedPath(photo.url));
    return paths;
}

// Whether the Lightroom service's sentence for an import reports photos that were imported.
// The plug-in's "No photos were imported from folder" counts as success: it is also its answer
// to a folder imported again (Lightroom adds nothing it already holds), and then the tray keeps
// its photos and the selection becomes empty, as after any import that adds nothing new.
bool importSucceeded(const QString &reply)
{
    const QString lower = text::lower(reply);
    if (!lower.contains(u"imported"))
        return false;
    for (const QStringView failure : {u"not imported", u"not connected", u"error"}) {
        if (lower.contains(failure))
            return false;
    }
    return true;
}

// File names in the file viewer's order for the user's language: letters without regard to case
// and compared as the language sorts them, runs of digits by their value (IMG_2 before IMG_10).
// The C locale, where no language was chosen, collates by code point and knows no numbers, so
// it sorts as English does.
QCollator fileNameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool isImportedPhotoTargetableAction(const QString &action)
{
    static const QSet<QString> actions{QStringLiteral("lr_adjust_slider"), QStringLiteral("lr_adjust_sliders"),
                                       QStringLiteral("lr_apply_preset"), QStringLiteral("lr_cull_photo"),
                                       QStringLiteral("lr_set_rating")};
    return actions.contains(action.trimmed().toLower());
}

} // namespace

AppModel::AppModel(Services services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
    Q_ASSERT(m_services.assistantProvider && m_services.computerUseService && m_services.realtimeVoiceService
             && m_services.lightroom && m_services.folderChooser && m_services.wakeWordVoiceService
             && m_services.speechFeedbackService);
    if (!m_services.scriptRunner)
        m_services.scriptRunner = &platform::appleScriptRunner();
    if (!m_services.clock)
        m_services.clock = &Clock::system();
    m_assistantProviderKind = m_services.assistantProvider->kind();
    configureRealtimeVoice();
    configureWakeWordVoice();
    startWakeWordListening();
}

AppModel::~AppModel() = default;

const QSet<QString> &AppModel::supportedPhotoExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("dng"),
        QStringLiteral("arw"), QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("nef"),
        QStringLiteral("nrw"), QStringLiteral("raf"), QStringLiteral("rw2"), QStringLiteral("orf"),
        QStringLiteral("pef"), QStringLiteral("srw"), QStringLiteral("x3f")};
    return extensions;
}

QList<QUrl> AppModel::photoURLs(const QUrl &folder)
{
    const QString folderPath = standardisedPath(folder);
    // An empty path would list the working folder.
    if (folderPath.isEmpty())
        return {};
    // Only files: a folder whose name happens to end in ".jpg" is no photo Lightroom can import.
    const QStringList entries = QDir(folderPath).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Ordered by the file-name collation, and where that sees two names as equal, by the
    // case-sensitive collation QDir's own name order uses. Sort keys are made once per name: with
    // tens of thousands of photos, collating each pair anew costs seconds of a frozen window (ties
    // are rare, so they are collated as they come).
    const QCollator collator = fileNameCollator();
    QCollator tieBreaker(collator.locale());
    QStringList names;
    std::vector<QCollatorSortKey> keys;
    for (const QString &name : entries) {
        if (supportedPhotoExtensions().contains(QFileInfo(name).suffix().toLower())) {
            names.append(name);
            keys.push_back(collator.sortKey(name));
        }
    }
    // Sorted by index: the keys stay where they are.
    std::vector<qsizetype> order(size_t(names.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (const int byKey = keys[size_t(a)].compare(keys[size_t(b)]))
            return byKey < 0;
        if (const int byTie = tieBreaker.compare(names.at(a), names.at(b)))
            return byTie < 0;
        return names.at(a) < names.at(b);
    });
    // Joined by QDir, so the root folder gives "/a.jpg" and not "//a.jpg", which a file URL
    // would read as a host name.
    const QDir dir(folderPath);
    QList<QUrl> urls;
    urls.reserve(names.size());
    for (const qsizetype index : order)
        urls.append(QUrl::fromLocalFile(dir.filePath(names.at(index))));
    return urls;
}

void AppModel::setSelectedArtifactID(std::optional<QUuid> id)
{
    update(m_selectedArtifactID, std::move(id), &AppModel::selectedArtifactIDChanged);
}

void AppModel::setPromptText(const QString &text)
{
    update(m_promptText, text, &AppModel::promptTextChanged);
}

void AppModel::setShouldFocusPrompt(bool value)
{
    update(m_shouldFocusPrompt, value, &AppModel::shouldFocusPromptChanged);
}

std::optional<Artifact> AppModel::selectedArtifact() const
{
    if (m_selectedArtifactID) {
        for (const Artifact &artifact : m_artifacts) {
            if (artifact.id == *m_selectedArtifactID)
                return artifact;
        }
    }
    if (m_artifacts.isEmpty())
        return std::nullopt;
    return m_artifacts.first();
}

QList<ImportedPhotoAsset> AppModel::selectedImportedPhotos() const
{
    QList<ImportedPhotoAsset> result;
    for (const ImportedPhotoAsset &photo : m_importedPhotos) {
        if (m_selectedImportedPhotoIDs.contains(photo.id))
            result.append(photo);
    }
    return result;
}

void AppModel::startNewSession()
{
    // Ending the voice session runs on; the conversation is cleared without waiting for it.
    (void)m_services.realtimeVoiceService->stop();
    if (!m_messages.isEmpty()) {
        m_messages.clear();
        Q_EMIT messagesChanged();
    }
    if (!m_artifacts.isEmpty()) {
        m_artifacts.clear();
        Q_EMIT artifactsChanged();
    }
    setSelectedArtifactID(std::nullopt);
    setSelectedSection(SidebarSection::Chat);
    setPromptText(QString());
}

void AppModel::applyIntentRoute(const AppIntentRouter::Route &route)
{
    setSelectedSection(SidebarSection::Chat);
    // Blanks count as text here: what the shortcut carried is shown as it came.
    if (route.prefilledPrompt && !route.prefilledPrompt->isEmpty()) {
        setPromptText(*route.prefilledPrompt);
        setShouldFocusPrompt(!m_shouldFocusPrompt);
    }
}

void AppModel::submitPrompt()
{
    const QString text = m_promptText.trimmed();
    if (text.isEmpty() || m_isResponding)
        return;
    appendMessage(ConversationMessage::make(ConversationRole::User, m_inputMode, text));
    setPromptText(QString());
    setResponding(true);

    // The road starts from the event loop, never inside this call: tasks run eagerly, and the
    // window must draw the user's message before a road's first results arrive.
    const QPointer<AppModel> self(this);
    if (promptrules::isLightroomConnectionTest(text)) {
        onMainLoop(self, [](AppModel &model) { (void)model.runConnectionTest(); });
    } else if (const auto folder = promptrules::importFolderPath(text)) {
        // Whether the folder exists is for the import to find out and report.
        onMainLoop(self, [url = QUrl::fromLocalFile(*folder)](AppModel &model) { (void)model.importPhotos(url); });
    } else if (auto intent = promptrules::importedPhotoBatchIntent(text)) {
        onMainLoop(self, [intent = std::move(*intent)](AppModel &model) { (void)model.runImportedPhotoBatchIntent(intent); });
    } else if (m_services.computerUseService->canExecute(text)) {
        onMainLoop(self, [text](AppModel &model) { (void)model.runDirectCommand(text); });
    } else {
        onMainLoop(self, [text](AppModel &model) { (void)model.runAssistantTurn(text); });
    }
}

Task<void> AppModel::runConnectionTest()
{
    const QPointer<AppModel> alive(this);
    const bool connected = co_await m_services.lightroom->ping(true);
    if (!alive)
        co_return;
    appendAssistantMessage(connected ? kConnectedText : kNotConnectedText);
    setResponding(false);
}

void AppModel::importPhotosFromFolder()
{
    const QPointer<AppModel> self(this);
    m_services.folderChooser->chooseFolder(
        QStringLiteral("Import Photos"), QStringLiteral("Choose a folder to import into Lightroom Classic."),
        [self](std::optional<QUrl> folder) {
            if (!folder || folder->isEmpty())
                return;
            onMainLoop(self, [folder = *folder](AppModel &model) { (void)model.importPhotos(folder); });
        });
}

Task<void> AppModel::importPhotos(QUrl folder)
{
    const QPointer<AppModel> alive(this);
    const QString folderPath = standardisedPath(folder);
    const QList<QUrl> urls = photoURLs(QUrl::fromLocalFile(folderPath));
    if (urls.isEmpty()) {
        // The root folder has no last component of its own: it is named "/".
        const QString name = QFileInfo(folderPath).fileName();
        appendAssistantMessage(QStringLiteral("No supported photo files were found in ")
                               + (name.isEmpty() ? folderPath : name) + u'.');
        setResponding(false);
        co_return;
    }

    setResponding(true);
    const QString reply = co_await m_services.lightroom->importFolder(folderPath);
    if (!alive)
        co_return;

    if (importSucceeded(reply)) {
        // The tray may have changed during the wait, so it is read only now.
        QSet<QString> inTray;
        for (const ImportedPhotoAsset &photo : std::as_const(m_importedPhotos))
            inTray.insert(standardisedPath(photo.url));
        QList<ImportedPhotoAsset> added;
        QSet<QUuid> addedIDs;
        for (const QUrl &url : urls) {
            if (inTray.contains(standardisedPath(url)))
                continue;
            added.append({QUuid::createUuid(), url, QFileInfo(url.toLocalFile()).completeBaseName()});
            addedIDs.insert(added.last().id);
        }
        if (!added.isEmpty()) {
            m_importedPhotos.append(added);
            Q_EMIT importedPhotosChanged();
        }
        setSelectedImportedPhotoIDs(addedIDs);
    }

    appendAndSelectArtifact(Artifact::make(ArtifactKind::Markdown, QStringLiteral("Imported Photos"),
                                           ArtifactStatus::Ready,
                                           reply + QStringLiteral("\n\nFolder: ") + folderPath
                                               + QStringLiteral("\n\nPhotos found: ") + QString::number(urls.size())));
    appendAssistantMessage(reply);
    setResponding(false);
}

void AppModel::selectImportedPhoto(const ImportedPhotoAsset &photo, bool extendingSelection)
{
    if (!m_importedPhotos.contains(photo))
        return;
    QSet<QUuid> ids = m_selectedImportedPhotoIDs;
    if (!extendingSelection)
        ids = {photo.id};
    else if (!ids.remove(photo.id))
        ids.insert(photo.id);
    setSelectedImportedPhotoIDs(std::move(ids));
}

void AppModel::removeImportedPhoto(const ImportedPhotoAsset &photo)
{
    if (m_importedPhotos.removeIf([&photo](const ImportedPhotoAsset &p) { return p.id == photo.id; }) > 0)
        Q_EMIT importedPhotosChanged();
    QSet<QUuid> ids = m_selectedImportedPhotoIDs;
    ids.remove(photo.id);
    setSelectedImportedPhotoIDs(std::move(ids));
}

QList<ImportedPhotoAsset> AppModel::targetImportedPhotos(const QString &lower) const
{
    if (promptrules::meansAllImportedPhotos(lower))
        return m_importedPhotos;
    return selectedImportedPhotos();
}

Task<void> AppModel::runImportedPhotoBatchIntent(ImportedPhotoBatchIntent intent)
{
    const QPointer<AppModel> alive(this);
    const QStringList paths = standardisedPaths(targetImportedPhotos(text::lower(intent.prompt)));
    if (paths.isEmpty()) {
        appendAssistantMessage(kSelectPhotosText);
        setResponding(false);
        co_return;
    }

    LightroomOperations &lightroom = *m_services.lightroom;
    using Intent = ImportedPhotoBatchIntent;
    struct Run {
        LightroomOperations &lightroom;
        const QStringList &paths;
        Task<QString> operator()(const Intent::ApplyPreset &a) const { return lightroom.applyPreset(a.name, paths); }
        Task<QString> operator()(const Intent::Cull &a) const { return lightroom.cullPhoto(a.type, paths); }
        Task<QString> operator()(const Intent::Rate &a) const { return lightroom.setRating(a.rating, paths); }
        Task<QString> operator()(const Intent::AdjustSlider &a) const
        {
            return lightroom.adjustSlider(a.command.sliderName, a.command.value, a.command.relative, paths);
        }
        Task<QString> operator()(const Intent::AdjustSliders &a) const
        {
            return lightroom.adjustSliders(a.adjustments, paths);
        }
    };
    const Run run{lightroom, paths};
    Task<QString> operation = std::visit(run, intent.action);
    const QString reply = co_await operation;
    if (!alive)
        co_return;

    appendAssistantMessage(reply);
    appendAndSelectArtifact(Artifact::make(ArtifactKind::Markdown, QStringLiteral("Imported Photo Action"),
                                           ArtifactStatus::Ready,
                                           reply + QStringLiteral("\n\nPhotos targeted: ")
                                               + QString::number(paths.size())));
    setResponding(false);
}

std::optional<QStringList> AppModel::importedPhotoTargetPaths(const RealtimeImportedPhotoTargetRequest &request) const
{
    if (!isImportedPhotoTargetableAction(request.action))
        return std::nullopt;
    QStringList texts;
    for (const std::optional<QString> &text :
         {request.text, request.targetName, request.prompt, request.presetName, request.transcript}) {
        if (text)
            texts.append(*text);
    }
    const QString combined = text::lower(texts.join(u' '));
    if (!promptrules::referencesImportedPhotoSelection(combined))
        return std::nullopt;
    // An empty list, unlike no answer, tells the tool to ask the user to select photos.
    return standardisedPaths(targetImportedPhotos(combined));
}

Task<void> AppModel::runDirectCommand(QString text)
{
    const QPointer<AppModel> alive(this);
    const ComputerUseResult result = co_await m_services.computerUseService->execute(text);
    if (!alive)
        co_return;
    applyRealtimeComputerUseResult(result, m_inputMode == InputMode::Voice);
    appendAssistantMessage(result.summary);
    setResponding(false);
}

Task<void> AppModel::runAssistantTurn(QString prompt)
{
    const QPointer<AppModel> alive(this);
    // The request is a named local: a braced temporary inside the awaited expression is not
    // kept alive correctly across the suspension by every compiler we build with.
    AssistantRequest request;
    request.prompt = prompt;
    request.artifacts = m_artifacts;
    Task<AssistantResponse> turn = m_services.assistantProvider->respond(request);
    const AssistantResponse response = co_await turn;
    if (!alive)
        co_return;
    appendMessage(response.message);
    if (!response.artifacts.isEmpty()) {
        m_artifacts.append(response.artifacts);
        Q_EMIT artifactsChanged();
        setSelectedArtifactID(response.artifacts.last().id);
    }
    setResponding(false);
    if (response.action) {
        // Set again at once, so no prompt can slip in before the action has run.
        setResponding(true);
        (void)runAssistantAction(*response.action);
    }
}

Task<void> AppModel::runAssistantAction(AssistantAction action)
{
    const QPointer<AppModel> alive(this);
    const ComputerUseResult result = co_await m_services.computerUseService->executeAction(action);
    if (!alive)
        co_return;
    setResponding(false);
    if (result.artifact)
        appendAndSelectArtifact(*result.artifact);
    appendAssistantMessage(result.summary);
}

void AppModel::appendMessage(const ConversationMessage &message)
{
    m_messages.append(message);
    Q_EMIT messagesChanged();
}

void AppModel::appendAssistantMessage(const QString &content)
{
    appendMessage(ConversationMessage::make(ConversationRole::Assistant, m_inputMode, content));
}

void AppModel::appendAndSelectArtifact(const Artifact &artifact)
{
    m_artifacts.append(artifact);
    Q_EMIT artifactsChanged();
    setSelectedArtifactID(artifact.id);
}

void AppModel::setSelectedSection(std::optional<SidebarSection> section)
{
    update(m_selectedSection, std::move(section), &AppModel::selectedSectionChanged);
}

void AppModel::setInputMode(InputMode mode)
{
    update(m_inputMode, mode, &AppModel::inputModeChanged);
}

void AppModel::setRealtimeVoiceState(RealtimeVoiceState state)
{
    update(m_realtimeVoiceState, state, &AppModel::realtimeVoiceStateChanged);
}

void AppModel::setWakeWordListening(bool value)
{
    update(m_isWakeWordListening, value, &AppModel::isWakeWordListeningChanged);
}

void AppModel::setResponding(bool value)
{
    update(m_isResponding, value, &AppModel::isRespondingChanged);
}

void AppModel::setTempVoiceArtifactID(std::optional<QUuid> id)
{
    update(m_tempVoiceArtifactID, std::move(id), &AppModel::tempVoiceArtifactIDChanged);
}

void AppModel::setSelectedImportedPhotoIDs(QSet<QUuid> ids)
{
    update(m_selectedImportedPhotoIDs, std::move(ids), &AppModel::selectedImportedPhotoIDsChanged);
}

} // namespace korvane
