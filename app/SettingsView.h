#pragma once

#include "async/Task.h"

#include <QPointer>
#include <QSettings>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace korvane {

class AppleScriptRunner;
class LightroomService;

namespace kit {
class PlainLabel;
class ShapeFrame;
class Switch;
} // namespace kit

// What the settings window works through. Each field left empty takes what the application
// runs with, so a test names only what it replaces.
struct SettingsViewServices {
    LightroomService *lightroom = nullptr;       // null: LightroomService::shared()
    AppleScriptRunner *scriptRunner = nullptr;   // null: the platform's script runner
    std::function<void(QString)> revealFolder{}; // null: the desktop's file manager
    QString settingsFile{};                      // empty: the application's own settings
};

// The settings window: three switches stored in the user's settings, and the Lightroom Classic
// section that shows whether the plug-in answers, installs it, opens Lightroom's Plug-in
// Manager, shows the installed plug-in folder and tests the connection. The last install or
// test leaves one line of text below the buttons.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // The settings keys and their values while a key is absent.
    static constexpr char kStartInQuietMode[] = "startInQuietMode";
    static constexpr char kReadResponsesAloud[] = "readResponsesAloud";
    static constexpr char kAllowComputerControl[] = "allowComputerControl";

    explicit SettingsView(SettingsViewServices services = {}, QWidget *parent = nullptr);
    ~SettingsView() override;

    // The text of the last install or connection test ("" before either).
    QString installationResult() const { return m_result; }
    kit::Switch *toggle(const char *key) const;
    QPushButton *button(const QString &title) const;
    kit::PlainLabel *resultLabel() const { return m_resultLabel; }
    kit::PlainLabel *statusLabel() const { return m_statusLabel; }
    kit::ShapeFrame *statusDot() const { return m_statusDot; }

    // Shows the switches as the settings hold them now: a removed key shows its default.
    void reloadToggles();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void installPlugin();
    void openPluginManager();
    void revealInstalledPlugin();
    void testConnection();
    Task<void> runConnectionTest();
    void setResult(const QString &text, bool succeeded);
    void showConnection(bool connected);
    void showResult();

    LightroomService &m_lightroom;
    AppleScriptRunner &m_scriptRunner;
    std::function<void(QString)> m_revealFolder;
    std::unique_ptr<QSettings> m_settings;

    QList<QPair<QString, kit::Switch *>> m_toggles;
    QList<QPushButton *> m_buttons;
    kit::ShapeFrame *m_statusDot = nullptr;
    kit::PlainLabel *m_statusLabel = nullptr;
    kit::PlainLabel *m_resultLabel = nullptr;
    QString m_result;
    bool m_resultSucceeded = false;
};

} // namespace korvane
