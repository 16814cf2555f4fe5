#pragma once

#include <QObject>

#include <memory>

class QApplication;

namespace korvane {

class AppModel;
class MainWindow;
class SettingsView;

// The application shell: the one model of the run, built once with the real services; the main
// window; the settings window; and what the desktop expects of a program when it has started
// (come to the front, install the Lightroom Classic plug-in).
class KorvaneApp : public QObject {
    Q_OBJECT
public:
    // How long launching waits for the main window's first paint.
    static constexpr int kLaunchBound = 1000; // milliseconds

    // Names the program for the desktop and for its stored settings, and sets the look every
    // window shares. Called once, right after the QApplication is made.
    static void configure(QApplication &application);

    explicit KorvaneApp(QObject *parent = nullptr);
    ~KorvaneApp() override;

    // Builds the model (once), shows the main window and finishes launching. Closing the main
    // window, or "Quit", ends the event loop.
    void launch();

    // The model, built on first use: the realtime voice session, the text assistant and then the
    // model itself. Building it contacts no network and no plug-in.
    AppModel &appModel();
    MainWindow *mainWindow() const { return m_window.get(); }
    // Null until "Settings…" was chosen once; later choices show the same window again.
    SettingsView *settingsWindow() const { return m_settings.get(); }
    void showSettings();

private:
    struct Services;

    // What the desktop expects once the program has started: the Lightroom service made, which
    // installs the plug-in. Runs once.
    void finishLaunching();
    void quit();

    std::unique_ptr<Services> m_services;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<SettingsView> m_settings;
    bool m_launched = false;
};

} // namespace korvane
