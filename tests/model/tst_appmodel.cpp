#include "ModelFakes.h"

#include "core/model/AppIntentRouter.h"
#include "core/model/AppModel.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

void settle()
{
    VirtualClock::settle();
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

AssistantResponse reply(const QString &text, QList<Artifact> artifacts = {},
                        std::optional<AssistantAction> action = std::nullopt)
{
    return {ConversationMessage::make(ConversationRole::Assistant, InputMode::Quiet, text), std::move(artifacts),
            std::move(action)};
}

} // namespace

class AppModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServices> fakes;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QTemporaryDir> folder;

    void submit(const QString &prompt)
    {
        model->setPromptText(prompt);
        model->submitPrompt();
        settle();
    }

    // A tray filled by a successful import of `names` from the temporary folder.
    void importIntoTray(const QStringList &names)
    {
        for (const QString &name : names)
            touch(folder->filePath(name));
        fakes->lightroom.reply = QStringLiteral("Lightroom Classic: Imported %1 photos from folder").arg(names.size());
        submit(QStringLiteral("import photos from ") + folder->path());
        QCOMPARE(model->importedPhotos().size(), names.size());
        fakes->lightroom.calls.clear();
        fakes->lightroom.targets.clear();
    }

    QString photoPath(const QString &name) const { return QDir::cleanPath(folder->filePath(name)); }

private Q_SLOTS:
    void init()
    {
        fakes = std::make_unique<FakeServices>();
        model = std::make_unique<AppModel>(fakes->services());
        folder = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        model.reset();
        fakes.reset();
        folder.reset();
    }

    void constructionPublishesInitialStateAndStartsOnlyTheWakeListener()
    {
        QCOMPARE(model->selectedSection(), std::optional(SidebarSection::Chat));
        QCOMPARE(model->selectedArtifactID(), std::nullopt);
        QCOMPARE(model->inputMode(), InputMode::Quiet);
        QCOMPARE(model->assistantProviderKind(), AssistantProviderKind::OpenAI);
        QCOMPARE(model->promptText(), QString());
        QVERIFY(!model->shouldFocusPrompt() && !model->isWakeWordListening() && !model->isResponding());
        QCOMPARE(model->realtimeVoiceState(), RealtimeVoiceState::Idle);
        QVERIFY(model->messages().isEmpty() && model->artifacts().isEmpty() && model->importedPhotos().isEmpty());
        QCOMPARE(fakes->wake->starts, 1);
        QCOMPARE(fakes->voice.starts, 0);
        QVERIFY(fakes->lightroom.calls.isEmpty());
        // Every callback of both voice services is installed.
        const RealtimeVoice &voice = fakes->voice;
        QVERIFY(voice.importedPhotoTargetPathsProvider && voice.onStateChange && voice.onAssistantTranscript
                && voice.onComputerUseStart && voice.onComputerUseResult && voice.onResponseDone
                && voice.onWakePhraseDetected && voice.onError);
        const WakeWordListener &wake = *fakes->wake;
        QVERIFY(wake.onWake && wake.onListeningStateChange && wake.onError);
        QCOMPARE(fakes->windows.activations, 0);
        // Properties are observable through the meta-object, as views read them.
        QCOMPARE(model->property("promptText").toString(), QString());
        QCOMPARE(model->property("isResponding").toBool(), false);
    }

    void selectedArtifactFallsBackToTheOldest()
    {
        QCOMPARE(model->selectedArtifact(), std::nullopt);
        fakes->assistant.response = reply(QStringLiteral("one"), {note(QStringLiteral("first"))});
        submit(QStringLiteral("hello"));
        fakes->assistant.response = reply(QStringLiteral("two"), {note(QStringLiteral("second"))});
        submit(QStringLiteral("hello again"));
        const QList<Artifact> artifacts = model->artifacts();
        QCOMPARE(artifacts.size(), 2);
        QCOMPARE(model->selectedArtifact()->title, QStringLiteral("second"));
        model->setSelectedArtifactID(QUuid::createUuid());
        QCOMPARE(model->selectedArtifact()->title, QStringLiteral("first"));
        model->setSelectedArtifactID(artifacts.at(1).id);
        QCOMPARE(model->selectedArtifact()->title, QStringLiteral("second"));
    }

    void intentRoutesPrefillThePromptWithoutSubmitting()
    {
        QSignalSpy focus(model.get(), &AppModel::shouldFocusPromptChanged);
        model->setPromptText(QStringLiteral("kept"));
        model->applyIntentRoute(AppIntentRoute{});
        model->applyIntentRoute(AppIntentRoute{QUuid::createUuid(), SidebarSection::Chat, QString()});
        QCOMPARE(model->promptText(), QStringLiteral("kept"));
        QCOMPARE(focus.count(), 0);

        model->applyIntentRoute(AppIntentRoute{QUuid::createUuid(), SidebarSection::Chat, QStringLiteral("  ")});
        QCOMPARE(model->promptText(), QStringLiteral("  "));
        QCOMPARE(focus.count(), 1);
        QVERIFY(model->messages().isEmpty());
    }

    void routesAreEqualByIdAndEveryNewRouteIsAChange()
    {
        const AppIntentRoute a{QUuid::createUuid(), SidebarSection::Chat, QStringLiteral("same")};
        const AppIntentRoute b{QUuid::createUuid(), SidebarSection::Chat, QStringLiteral("same")};
        QVERIFY(a != b);
        QVERIFY(a == (AppIntentRoute{a.id, SidebarSection::Chat, QStringLiteral("other")}));

        AppIntentRouter router;
        QSignalSpy changed(&router, &AppIntentRouter::pendingRouteChanged);
        router.setPendingRoute(a);
        router.setPendingRoute(b);
        router.setPendingRoute(b);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(router.pendingRoute()->id, b.id);
        QCOMPARE(&AppIntentRouter::shared(), &AppIntentRouter::shared());
        QCOMPARE(AppIntentRouter::shared().pendingRoute(), std::nullopt);
    }

    void blankOrBusyPromptsChangeNothing()
    {
        model->setPromptText(QStringLiteral("  \n\t "));
        model->submitPrompt();
        QVERIFY(model->messages().isEmpty());
        QCOMPARE(model->promptText(), QStringLiteral("  \n\t "));
        QVERIFY(!model->isResponding());

        fakes->assistant.gate.closed = true;
        submit(QStringLiteral("  what is exposure?\n"));
        QCOMPARE(fakes->assistant.requests.size(), 1);
        QCOMPARE(fakes->assistant.requests.first().prompt, QStringLiteral("what is exposure?"));
        QCOMPARE(model->promptText(), QString());
        QVERIFY(model->isResponding());
        QCOMPARE(model->messages().first().role, ConversationRole::User);

        submit(QStringLiteral("second prompt"));
        QCOMPARE(model->promptText(), QStringLiteral("second prompt"));
        QCOMPARE(model->messages().size(), 1);
        QCOMPARE(fakes->assistant.requests.size(), 1);
    }

    void roadsStartOnlyAfterSubmitPromptReturns_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::newRow("connection test") << "test lightroom connection";
        QTest::newRow("direct command") << "next photo";
        QTest::newRow("text assistant") << "what is exposure?";
    }
    void roadsStartOnlyAfterSubmitPromptReturns()
    {
        // The fakes answer at once, so a road started inside the call would leave its results
        // before the call returned, ahead of the window's drawing of the user's message.
        QFETCH(QString, prompt);
        model->setPromptText(prompt);
        model->submitPrompt();
        QCOMPARE(contents(model->messages()), QStringList{prompt});
        QVERIFY(model->isResponding());
        QVERIFY(fakes->lightroom.calls.isEmpty() && fakes->computerUse.executed.isEmpty()
                && fakes->assistant.requests.isEmpty());
        settle();
        QVERIFY(model->messages().size() > 1);
        QVERIFY(!model->isResponding());
    }

    void connectionTestReportsEitherFixedText()
    {
        submit(QStringLiteral("test lightroom connection"));
        QCOMPARE(fakes->lightroom.calls, QStringList{QStringLiteral("ping 1")});
        QCOMPARE(model->messages().last().content, QStringLiteral("Connected to Lightroom Classic plugin."));
        QVERIFY(!model->isResponding());

        fakes->lightroom.pingAnswers = false;
        submit(QStringLiteral("Lightroom-connection test"));
        QVERIFY(model->messages().last().content.startsWith(QStringLiteral("Lightroom Classic plugin is not connected.")));
        QCOMPARE(model->messages().size(), 4);
    }

    void directCommandWritesTheTurnMessageAndAMessageOfItsOwn()
    {
        submit(QStringLiteral("next photo"));
        QCOMPARE(fakes->computerUse.executed, QStringList{QStringLiteral("next photo")});
        QCOMPARE(contents(model->messages()),
                 (QStringList{"next photo", "Moved to the next photo.", "Moved to the next photo."}));
        QVERIFY(!model->isResponding());
        QVERIFY(fakes->speech->spoken.isEmpty());

        // The second command rewrites the turn message the first one left, then adds its own.
        fakes->computerUse.result.summary = QStringLiteral("Moved again.");
        fakes->computerUse.result.artifact = note(QStringLiteral("command"));
        submit(QStringLiteral("NEXT PHOTO"));
        QCOMPARE(contents(model->messages()),
                 (QStringList{"next photo", "Moved again.", "Moved to the next photo.", "NEXT PHOTO", "Moved again."}));
        QCOMPARE(model->selectedArtifact()->title, QStringLiteral("command"));
    }

    void voiceModeSpeaksADirectCommandAndListensAgainAfterwards()
    {
        model->setMode(InputMode::Voice);
        settle();
        QCOMPARE(fakes->voice.starts, 1);
        QCOMPARE(fakes->wake->stops, 1);
        const int wakeStarts = fakes->wake->starts;

        submit(QStringLiteral("next photo"));
        QCOMPARE(fakes->speech->spoken, QStringList{QStringLiteral("Moved to the next photo.")});
        QCOMPARE(model->messages().last().mode, std::optional(InputMode::Voice));
        fakes->speech->finishSpeaking();
        settle();
        QCOMPARE(fakes->wake->starts, wakeStarts + 1);
        // The spoken turn is over: the next result starts a new turn message.
        submit(QStringLiteral("next photo"));
        QCOMPARE(model->messages().size(), 6);
    }

    void assistantReplyItsArtifactAndItsAction()
    {
        AssistantAction action;
        action.type = QStringLiteral(" LR_NAVIGATE ");
        action.text = QStringLiteral("next");
        action.scriptCode = QStringLiteral("ignored");
        const Artifact artifact = note(QStringLiteral("from reply"));
        fakes->assistant.response = reply(QString(), {artifact}, action);
        fakes->computerUse.gate.closed = true;
        model->setSelectedArtifactID(QUuid::createUuid());
        model->setMode(InputMode::Voice);
        submit(QStringLiteral("go on"));

        // The reply is in (empty content and all), its artifact selected, the action still running.
        QCOMPARE(contents(model->messages()), (QStringList{"go on", ""}));
        QCOMPARE(model->selectedArtifactID(), std::optional(artifact.id));
        QVERIFY(model->isResponding());
        QCOMPARE(fakes->computerUse.actions.size(), 1);
        QCOMPARE(fakes->computerUse.actions.first().type, action.type);
        QCOMPARE(fakes->computerUse.actions.first().text, action.text);

        submit(QStringLiteral("typed meanwhile"));
        QCOMPARE(model->promptText(), QStringLiteral("typed meanwhile"));

        fakes->computerUse.gate.open();
        settle();
        QVERIFY(!model->isResponding());
        const QList<ConversationMessage> messages = model->messages();
        QCOMPARE(contents(messages), (QStringList{"go on", "", "Moved to the next photo."}));
        QCOMPARE(messages.at(1).mode, std::optional(InputMode::Quiet));
        QCOMPARE(messages.at(2).mode, std::optional(InputMode::Voice));
        QVERIFY(fakes->speech->spoken.isEmpty());
    }

    void assistantRequestCarriesTheArtifactsAndAReplyWithoutArtifactKeepsTheSelection()
    {
        fakes->assistant.response = reply(QStringLiteral("with"), {note(QStringLiteral("a"))});
        submit(QStringLiteral("one"));
        const auto selected = model->selectedArtifactID();
        fakes->assistant.response = reply(QStringLiteral("without"));
        submit(QStringLiteral("two"));
        QCOMPARE(fakes->assistant.requests.at(1).artifacts, model->artifacts());
        QCOMPARE(model->artifacts().size(), 1);
        QCOMPARE(model->selectedArtifactID(), selected);
    }

    void newSessionClearsTheConversationButKeepsTrayAndRunningRequest()
    {
        importIntoTray({QStringLiteral("a.jpg")});
        const QSet<QUuid> selection = model->selectedImportedPhotoIDs();
        fakes->assistant.gate.closed = true;
        submit(QStringLiteral("explain"));
        model->setPromptText(QStringLiteral("draft"));

        model->startNewSession();
        QCOMPARE(fakes->voice.stops, 1);
        QVERIFY(model->messages().isEmpty() && model->artifacts().isEmpty());
        QCOMPARE(model->selectedArtifactID(), std::nullopt);
        QCOMPARE(model->promptText(), QString());
        QCOMPARE(model->importedPhotos().size(), 1);
        QCOMPARE(model->selectedImportedPhotoIDs(), selection);
        QVERIFY(model->isResponding());

        fakes->assistant.response = reply(QStringLiteral("late answer"));
        fakes->assistant.gate.open();
        settle();
        QCOMPARE(contents(model->messages()), QStringList{QStringLiteral("late answer")});
    }

    void folderScanListsPhotoFilesInFinderOrder()
    {
        for (const char *name : {"IMG_10.JPG", "IMG_2.jpg", ".hidden.jpg", "notes.txt", "b.CR3", "A.dng",
                                 "Zebra.jpg", "\u00c9tude.jpg", "\u00c4rlig.jpg"})
            touch(folder->filePath(QString::fromUtf8(name)));
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("sub.jpg")));
        touch(folder->filePath(QStringLiteral("sub.jpg/inner.jpg")));
        const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
        const auto names = [this]() {
            QStringList names;
            for (const QUrl &url : AppModel::photoURLs(QUrl::fromLocalFile(folder->path() + QStringLiteral("/./"))))
                names.append(url.fileName());
            return names;
        };

        // Without a language (the C locale) as in English: accented letters beside their base letter.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(names(), (QStringList{"A.dng", "\u00c4rlig.jpg", "b.CR3", "\u00c9tude.jpg", "IMG_2.jpg", "IMG_10.JPG",
                                       "Zebra.jpg"}));
        // The user's language decides: Swedish sorts \u00c4 after Z.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        QCOMPARE(names(), (QStringList{"A.dng", "b.CR3", "\u00c9tude.jpg", "IMG_2.jpg", "IMG_10.JPG", "Zebra.jpg",
                                       "\u00c4rlig.jpg"}));
        QVERIFY(AppModel::photoURLs(QUrl::fromLocalFile(folder->filePath(QStringLiteral("missing")))).isEmpty());
        QVERIFY(AppModel::photoURLs(QUrl()).isEmpty());
    }

    void importFillsTheTrayWithNewPhotosOnly()
    {
        touch(folder->filePath(QStringLiteral("IMG_2.jpg")));
        touch(folder->filePath(QStringLiteral("IMG_10.jpg")));
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("sub")));
        // A trailing separator and dot segments name the same folder.
        const QString messy = folder->path() + QStringLiteral("/sub/../");
        fakes->lightroom.gate.closed = true;
        submit(QStringLiteral("Import photos from \"%1\".").arg(messy));
        QVERIFY(model->isResponding());
        QCOMPARE(fakes->lightroom.calls, QStringList{QStringLiteral("import ") + QDir::cleanPath(folder->path())});
        fakes->lightroom.gate.open();
        settle();

        const QList<ImportedPhotoAsset> tray = model->importedPhotos();
        QCOMPARE(tray.size(), 2);
        QCOMPARE(tray.at(0).url, QUrl::fromLocalFile(photoPath(QStringLiteral("IMG_2.jpg"))));
        QCOMPARE(tray.at(0).displayName, QStringLiteral("IMG_2"));
        QCOMPARE(model->selectedImportedPhotoIDs(), (QSet<QUuid>{tray.at(0).id, tray.at(1).id}));
        QCOMPARE(model->selectedArtifact()->title, QStringLiteral("Imported Photos"));
        QCOMPARE(model->selectedArtifact()->body,
                 fakes->lightroom.reply + QStringLiteral("\n\nFolder: ") + QDir::cleanPath(folder->path())
                     + QStringLiteral("\n\nPhotos found: 2"));
        QCOMPARE(model->messages().last().content, fakes->lightroom.reply);
        QVERIFY(!model->isResponding());

        // The same folder again, now with one more photo: only the new one is added and selected.
        touch(folder->filePath(QStringLiteral("IMG_3.jpg")));
        submit(QStringLiteral("import photos from ") + folder->path());
        QCOMPARE(model->importedPhotos().size(), 3);
        QCOMPARE(model->importedPhotos().last().displayName, QStringLiteral("IMG_3"));
        QCOMPARE(model->selectedImportedPhotoIDs(), QSet<QUuid>{model->importedPhotos().last().id});
        // A third time, answered as the plug-in answers a folder it already holds: a success that
        // adds nothing, so the selection becomes empty.
        fakes->lightroom.reply = QStringLiteral("Lightroom Classic: No photos were imported from folder");
        submit(QStringLiteral("import photos from ") + folder->path());
        QCOMPARE(model->importedPhotos().size(), 3);
        QVERIFY(model->selectedImportedPhotoIDs().isEmpty());
        QCOMPARE(model->artifacts().size(), 3);
        QCOMPARE(model->messages().last().content, fakes->lightroom.reply);
        QVERIFY(model->selectedArtifact()->body.endsWith(QStringLiteral("Photos found: 3")));
    }

    void relativeFolderReachesLightroomAsAnAbsolutePath()
    {
        touch(folder->filePath(QStringLiteral("a.jpg")));
        const QString working = QDir::currentPath();
        QDir parent(folder->path());
        QVERIFY(parent.cdUp());
        QVERIFY(QDir::setCurrent(parent.path()));
        submit(QStringLiteral("import photos from ") + QDir(folder->path()).dirName());
        QVERIFY(QDir::setCurrent(working));

        const QString absolute = QDir::cleanPath(folder->path());
        QCOMPARE(fakes->lightroom.calls, QStringList{QStringLiteral("import ") + absolute});
        QCOMPARE(model->importedPhotos().size(), 1);
        QCOMPARE(model->importedPhotos().first().url, QUrl::fromLocalFile(absolute + QStringLiteral("/a.jpg")));
    }

    void importReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("fillsTray");
        QTest::newRow("imported") << "Lightroom Classic: Imported 2 photos from folder" << true;
        QTest::newRow("zero imported, no negation") << "Lightroom Classic: Imported 0 photos from folder" << true;
        QTest::newRow("error in capitals") << "ERROR: photos imported? no" << false;
        QTest::newRow("Error") << "Import Error, 2 imported" << false;
        QTest::newRow("not connected") << "Lightroom Classic plugin is not connected, so photos were not imported." << false;
        QTest::newRow("plug-in adds nothing") << "Lightroom Classic: No photos were imported from folder" << true;
        QTest::newRow("folder not found") << "Folder not found: /x" << false;
    }
    void importReplies()
    {
        QFETCH(QString, reply);
        QFETCH(bool, fillsTray);
        touch(folder->filePath(QStringLiteral("a.jpg")));
        fakes->lightroom.reply = reply;
        submit(QStringLiteral("import photos from ") + folder->path());
        QCOMPARE(model->importedPhotos().isEmpty(), !fillsTray);
        QCOMPARE(model->selectedImportedPhotoIDs().isEmpty(), !fillsTray);
        // Either way the user sees the reply, as an artifact and a message.
        QCOMPARE(model->artifacts().size(), 1);
        QCOMPARE(model->messages().last().content, reply);
        QVERIFY(!model->isResponding());
    }

    void importOfAFolderWithoutPhotosNeverAsksLightroom()
    {
        touch(folder->filePath(QStringLiteral("notes.txt")));
        submit(QStringLiteral("import photos from ") + folder->path() + QStringLiteral("/"));
        QVERIFY(fakes->lightroom.calls.isEmpty());
        QCOMPARE(model->messages().last().content,
                 QStringLiteral("No supported photo files were found in ") + QDir(folder->path()).dirName() + u'.');
        QVERIFY(model->artifacts().isEmpty());
        QVERIFY(!model->isResponding());
    }

    void folderChooserImportsTheChosenFolder()
    {
        model->importPhotosFromFolder();
        settle();
        QCOMPARE(fakes->folderChooser.shown().size(), 1);
        QCOMPARE(fakes->folderChooser.shown().first().prompt, QStringLiteral("Import Photos"));
        QCOMPARE(fakes->folderChooser.shown().first().message,
                 QStringLiteral("Choose a folder to import into Lightroom Classic."));
        QVERIFY(model->messages().isEmpty());

        touch(folder->filePath(QStringLiteral("a.jpg")));
        fakes->folderChooser.setAnswer(QUrl::fromLocalFile(folder->path()));
        model->importPhotosFromFolder();
        settle();
        QCOMPARE(model->importedPhotos().size(), 1);
    }

    void traySelectionAndRemoval()
    {
        importIntoTray({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
        const QList<ImportedPhotoAsset> tray = model->importedPhotos();
        model->selectImportedPhoto(tray.at(0), false);
        QCOMPARE(model->selectedImportedPhotos(), QList<ImportedPhotoAsset>{tray.at(0)});
        model->selectImportedPhoto(tray.at(1), true);
        model->selectImportedPhoto(tray.at(1), true);
        QCOMPARE(model->selectedImportedPhotoIDs(), QSet<QUuid>{tray.at(0).id});

        ImportedPhotoAsset stranger = tray.at(1);
        stranger.displayName = QStringLiteral("renamed");
        model->selectImportedPhoto(stranger, false);
        QCOMPARE(model->selectedImportedPhotoIDs(), QSet<QUuid>{tray.at(0).id});

        model->removeImportedPhoto(tray.at(0));
        QCOMPARE(model->importedPhotos(), QList<ImportedPhotoAsset>{tray.at(1)});
        QVERIFY(model->selectedImportedPhotoIDs().isEmpty());
        QVERIFY(fakes->lightroom.calls.isEmpty());
    }

    void batchActionsReachLightroomWithTheTargetPaths_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("targets");
        QTest::newRow("preset on selected") << "apply Vivid preset to these" << "preset Vivid" << 1;
        QTest::newRow("flag on all") << "flag all imported photos" << "cull pick" << 3;
        QTest::newRow("rating on selected") << "rate the selected 4 stars" << "rating 4" << 1;
        QTest::newRow("one slider") << "increase exposure of these by 0.5" << "slider exposure 0.5 1" << 1;
        QTest::newRow("a look") << "make all photos warmer" << "sliders temperature:500:1" << 3;
    }
    void batchActionsReachLightroomWithTheTargetPaths()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, call);
        QFETCH(int, targets);
        importIntoTray({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
        model->selectImportedPhoto(model->importedPhotos().at(1), false);
        fakes->lightroom.reply = QStringLiteral("Lightroom Classic: done");
        submit(prompt);
        QCOMPARE(fakes->lightroom.calls, QStringList{call});
        const QStringList paths = fakes->lightroom.targets.first().value();
        QCOMPARE(paths.size(), targets);
        QVERIFY(paths.contains(photoPath(QStringLiteral("b.jpg"))));
        QCOMPARE(model->messages().last().content, QStringLiteral("Lightroom Classic: done"));
        QCOMPARE(model->selectedArtifact()->title, QStringLiteral("Imported Photo Action"));
        QCOMPARE(model->selectedArtifact()->body,
                 QStringLiteral("Lightroom Classic: done\n\nPhotos targeted: %1").arg(targets));
        QVERIFY(!model->isResponding());
    }

    void batchActionWithoutTargetsAsksForASelection_data()
    {
        QTest::addColumn<QStringList>("tray");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("selected, none selected") << QStringList{"a.jpg"} << "rate the selected 3 stars";
        QTest::newRow("all, empty tray") << QStringList{} << "flag all imported photos";
    }
    void batchActionWithoutTargetsAsksForASelection()
    {
        QFETCH(QStringList, tray);
        QFETCH(QString, prompt);
        if (!tray.isEmpty()) {
            importIntoTray(tray);
            model->selectImportedPhoto(model->importedPhotos().first(), true);
        }
        const qsizetype artifacts = model->artifacts().size();
        submit(prompt);
        QVERIFY(fakes->lightroom.calls.isEmpty());
        QCOMPARE(model->messages().last().content,
                 QStringLiteral("Select one or more imported photos in the artifact area first."));
        QCOMPARE(model->artifacts().size(), artifacts);
        QVERIFY(!model->isResponding());
    }

    void voiceToolAsksWhichTrayPhotosAreMeant_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QString>>("transcript");
        QTest::addColumn<bool>("selectFirst");
        QTest::addColumn<std::optional<QStringList>>("expected");
        const std::optional<QString> none;
        QTest::newRow("rating in capitals, these") << "LR_SET_RATING " << std::optional<QString>("rate these")
                                                   << none << true << std::optional<QStringList>(QStringList{"a.jpg"});
        QTest::newRow("navigation never") << "lr_navigate" << std::optional<QString>("all photos") << none << true
                                          << std::optional<QStringList>();
        QTest::newRow("preset without selection words") << "lr_apply_preset" << std::optional<QString>("Vivid")
                                                        << none << true << std::optional<QStringList>();
        QTest::newRow("all photos") << "lr_cull_photo" << none << std::optional<QString>("Flagging all photos.")
                                    << false << std::optional<QStringList>(QStringList{"a.jpg", "b.jpg"});
        QTest::newRow("selected, none selected") << "lr_cull_photo" << none
                                                 << std::optional<QString>("Flagging the selected ones") << false
                                                 << std::optional<QStringList>(QStringList{});
    }
    void voiceToolAsksWhichTrayPhotosAreMeant()
    {
        QFETCH(QString, action);
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QString>, transcript);
        QFETCH(bool, selectFirst);
        QFETCH(std::optional<QStringList>, expected);
        importIntoTray({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
        const ImportedPhotoAsset first = model->importedPhotos().first();
        model->selectImportedPhoto(first, false);
        if (!selectFirst)
            model->selectImportedPhoto(first, true); // toggled off: nothing is selected
        RealtimeImportedPhotoTargetRequest request{action, text, std::nullopt, std::nullopt, std::nullopt, transcript};
        auto answer = KORVANE_AWAIT(fakes->voice.importedPhotoTargetPathsProvider(request));
        if (expected) {
            for (QString &name : *expected)
                name = photoPath(name);
        }
        QCOMPARE(answer, expected);
    }
};

QTEST_GUILESS_MAIN(AppModelTest)
#include "tst_appmodel.moc"
