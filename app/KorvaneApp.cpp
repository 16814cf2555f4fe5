#include "app/KorvaneApp.h"

#include "app/AppWindowActivation.h"
#include "app/DialogFolderChooser.h"
#include "app/MainWindow.h"
#include "app/SettingsView.h"
#include "app/SharedLightroomOperations.h"
#include "async/Clock.h"
#include "control/MacComputerUseService.h"
#include "core/assistant/HttpSession.h"
#include "core/assistant/OpenAIAssistantProvider.h"
#include "core/model/AppIntentRouter.h"
#include "core/model/AppModel.h"
#include "core/model/MacComputerUseOperations.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "platform/audio/AudioDevices.h"
#include "voice/OpenAIRealtimeVoiceService.h"
#include "voice/SpeechFeedbackService.h"
#include "voice/WakeWordVoiceService.h"

#include <QApplication>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace korvane {

namespace {

// Runs `then` once, from the event loop, after the watched window has first been drawn.
class FirstPaintWatcher : public QObject {
public:
    FirstPaintWatcher(QWidget *window, std::function<void()> then) : QObject(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(this, [this] { m_then(); deleteLater(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

} // namespace

// The services the model is given, kept here for the model's whole life.
struct KorvaneApp::Services {
    // The one HTTP session of the run (the platform's shared URL session).
    HttpSession http;
    // The realtime session's own computer-use service, for its tool calls, and its sound devices.
    MacComputerUseService voiceComputerUse;
    std::unique_ptr<AudioCapture> voiceCapture = platform::makeAudioCapture();
    std::unique_ptr<AudioPlayer> voicePlayer = platform::makeAudioPlayer();
    std::unique_ptr<OpenAIRealtimeVoiceService> realtimeVoice;
    std::unique_ptr<OpenAIAssistantProvider> assistantProvider;
    MacComputerUseService computerUseService;
    std::unique_ptr<MacComputerUseOperations> computerUse;
    SharedLightroomOperations lightroom;
    DialogFolderChooser folderChooser;
    AppWindowActivation windowActivation{platform::workspace()};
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
        .capture = s.voiceCapture.get(),
        .player = s.voicePlayer.get(),
        .permissions = &platform::permissionStore(),
        .computerUse = &s.voiceComputerUse,
    });
    s.assistantProvider = std::make_unique<OpenAIAssistantProvider>(&s.http, Clock::system());
    s.computerUse = std::make_unique<MacComputerUseOperations>(s.computerUseService);
    m_model = std::make_unique<AppModel>(AppModel::Services{
        .assistantProvider = s.assistantProvider.get(),
        .computerUseService = s.computerUse.get(),
        .realtimeVoiceService = s.realtimeVoice.get(),
        .lightroom = &s.lightroom,
        .folderChooser = &s.folderChooser,
        .wakeWordVoiceService = WakeWordVoiceService::makeDefault(),
        .speechFeedbackService = std::make_unique<SpeechFeedbackService>(),
        .windowActivation = &s.windowActivation,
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
    m_window->resize(m_window->sizeHint().expandedTo(m_window->minimumSizeHint()));
    // Centred on the screen; a window manager may still place it as it likes.
    if (const QScreen *screen = m_window->screen()) {
        const QRect available = screen->availableGeometry();
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(available.center());
        m_window->move(std::max(frame.left(), available.left()), std::max(frame.top(), available.top()));
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    platform::workspace().activateSelf();

    // Launching ends once the window has been drawn; a window that is never drawn (started
    // minimised) does not hold it up for long.
    const bool reportFirstPaint = qEnvironmentVariableIsSet("KORVANE_REPORT_FIRST_PAINT");
    new FirstPaintWatcher(m_window.get(), [this, reportFirstPaint] {
        // Tells the start-up benchmark that the main window has been drawn.
        if (reportFirstPaint) {
            std::fputs("korvane: first paint\n", stderr);
            std::fflush(stderr);
        }
        finishLaunching();
    });
    QTimer::singleShot(kLaunchBound, this, &KorvaneApp::finishLaunching);
}

void KorvaneApp::finishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    // Unless a prompt or the settings window came first, this is the Lightroom service's first
    // use: it writes the plug-in's files into Lightroom Classic's Modules folder.
    applicationLightroomService();
}

void KorvaneApp::showSettings()
{
    if (!m_settings) {
        m_settings = std::make_unique<SettingsView>(SettingsViewServices{.lightroom = &applicationLightroomService()});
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
