#include "app/KorvaneApp.h"

#include "app/DialogFolderChooser.h"
#include "app/MainWindow.h"
#include "app/SettingsView.h"
#include "async/Clock.h"
#include "control/LightroomWindowFallbacks.h"
#include "control/MacComputerUseService.h"
#include "core/assistant/HttpSession.h"
#include "core/assistant/OpenAIAssistantProvider.h"
#include "core/model/AppIntentRouter.h"
#include "core/model/AppModel.h"
#include "core/model/LightroomServiceOperations.h"
#include "core/model/MacComputerUseOperations.h"
#include "lightroom/LightroomService.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "platform/audio/AudioDevices.h"
#include "voice/OpenAIRealtimeVoiceService.h"
#include "voice/SpeechFeedbackService.h"
#include "voice/WakeWordVoiceService.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>

namespace korvane {

namespace {

// Tells the start-up benchmark when the main window has first been drawn: with
// KORVANE_REPORT_FIRST_PAINT set, one line "korvane: first paint" goes to the standard error.
class FirstPaintReporter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            std::fputs("korvane: first paint\n", stderr);
            std::fflush(stderr);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

} // namespace

// The services the model is given, kept here for the model's whole life.
struct KorvaneApp::Services {
    // The one HTTP session of the run (the platform's shared URL session).
    HttpSession http;
    // The realtime session's own computer-use service, for its tool calls, and its sound devices.
    MacComputerUseService voiceComputerUse;
    std::unique_ptr<AudioCapture> microphone = platform::makeAudioCapture();
    std::unique_ptr<AudioPlayer> speakers = platform::makeAudioPlayer();
    std::unique_ptr<RealtimeVoice> realtimeVoice;
    std::unique_ptr<OpenAIAssistantProvider> assistantProvider;
    MacComputerUseService computerUseService;
    std::unique_ptr<MacComputerUseOperations> computerUse;
    std::unique_ptr<LightroomServiceOperations> lightroom;
    DialogFolderChooser folderChooser;
};

void KorvaneApp::configure(QApplication &application)
{
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("korvane"));
    // One look on every desktop, so sizes and colours are what the views were drawn for.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(style);
    // The main window decides when the program ends (see MainWindow::closed).
    application.setQuitOnLastWindowClosed(false);
}

KorvaneApp::KorvaneApp(QObject *parent) : QObject(parent) {}

KorvaneApp::~KorvaneApp()
{
    // The windows observe the model, and the model holds the services: tear down in that order.
    m_settings.reset();
    m_window.reset();
    m_model.reset();
    m_services.reset();
}

AppModel &KorvaneApp::appModel()
{
    if (m_model)
        return *m_model;
    m_services = std::make_unique<Services>();
    Services &s = *m_services;
    s.realtimeVoice = std::make_unique<OpenAIRealtimeVoiceService>(RealtimeVoiceServiceOptions{
        .capture = s.microphone.get(),
        .player = s.speakers.get(),
        .permissions = &platform::permissionStore(),
        .computerUse = &s.voiceComputerUse,
    });
    s.assistantProvider = std::make_unique<OpenAIAssistantProvider>(&s.http, Clock::system());
    s.computerUse = std::make_unique<MacComputerUseOperations>(s.computerUseService);
    s.lightroom = std::make_unique<LightroomServiceOperations>(LightroomService::shared());
    m_model = std::make_unique<AppModel>(AppModel::Services{
        .assistantProvider = s.assistantProvider.get(),
        .computerUseService = s.computerUse.get(),
        .realtimeVoiceService = s.realtimeVoice.get(),
        .lightroom = s.lightroom.get(),
        .folderChooser = &s.folderChooser,
        .wakeWordVoiceService = WakeWordVoiceService::makeDefault(),
        .speechFeedbackService = std::make_unique<SpeechFeedbackService>(),
    });
    return *m_model;
}

void KorvaneApp::launch()
{
    AppModel &model = appModel();
    m_window = std::make_unique<MainWindow>(model, AppIntentRouter::shared());
    m_services->folderChooser.setWindow(m_window.get());
    connect(m_window.get(), &MainWindow::settingsRequested, this, &KorvaneApp::showSettings);
    connect(m_window.get(), &MainWindow::quitRequested, this, &KorvaneApp::quit);
    connect(m_window.get(), &MainWindow::closed, this, &KorvaneApp::quit);
    if (qEnvironmentVariableIsSet("KORVANE_REPORT_FIRST_PAINT"))
        m_window->installEventFilter(new FirstPaintReporter(m_window.get()));
    m_window->resize(m_window->sizeHint().expandedTo(m_window->minimumSizeHint()));
    m_window->show();
    finishLaunching();
}

void KorvaneApp::finishLaunching()
{
    m_window->raise();
    m_window->activateWindow();
    platform::workspace().activateSelf();
    // The first use of the Lightroom service writes the plug-in's files into Lightroom Classic's
    // Modules folder. When the plug-in does not answer, operations fall back to driving
    // Lightroom's window.
    LightroomService::shared().setFallbacks(std::make_shared<LightroomWindowFallbacks>());
}

void KorvaneApp::showSettings()
{
    if (!m_settings) {
        m_settings = std::make_unique<SettingsView>();
        m_settings->setAttribute(Qt::WA_QuitOnClose, false);
        m_settings->adjustSize();
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void KorvaneApp::quit()
{
    if (m_settings)
        m_settings->close();
    QCoreApplication::quit();
}

} // namespace korvane
