#pragma once

#include "async/Task.h"
#include "lightroom/LightroomFallbacks.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class AppleScriptRunner;
class Clock;
class ListeningSocketOwner;
class Workspace;

// The plug-in's fixed port on the loopback interface.
inline constexpr quint16 kPluginPort = 54321;

// Everything LightroomService depends on. Each field left at its default takes the value the
// application runs with, so a test names only what it replaces, for example
// LightroomService service({.port = fake.port(), .replyFolder = dir.path(), .clock = &clock});
struct LightroomServiceOptions {
    // Where the plug-in listens, on 127.0.0.1.
    quint16 port = kPluginPort;
    // Where the plug-in writes "korvane-lightroom-<request id>.json".
    QString replyFolder = QStringLiteral("/tmp");
    // The home folder below which the plug-in is installed; empty: the current user's home.
    QString homeFolder{};
    // Runs the start-up script; null: the platform's runner.
    AppleScriptRunner *scriptRunner = nullptr;
    // Lists and activates applications; null: the platform's workspace.
    Workspace *workspace = nullptr;
    // Tells whose program holds the port; a command goes only to a listener of this user. Null:
    // the platform's.
    ListeningSocketOwner *portOwner = nullptr;
    // Every delay and timeout; null: the system clock.
    Clock *clock = nullptr;
    // The window-control fallbacks; null: UnavailableLightroomFallbacks. Also settable later.
    std::shared_ptr<LightroomFallbacks> fallbacks{};
    // Wake a reply wait as soon as a reply is renamed into the reply folder (file-system
    // notifications, only while a command waits for its reply); the 100 ms poll always stays as
    // the fallback. False: poll alone.
    bool watchReplyFolder = true;
    // Makes each command's request id; null: a fresh random UUID.
    std::function<QUuid()> requestIdSource{};
};

// Reaches Adobe Lightroom Classic through the Korvane plug-in running inside it: one local TCP
// connection per command carries the command's JSON text; the plug-in answers with a JSON file in
// the reply folder that the service waits for. On top of that channel sit the Lightroom
// operations the rest of the application calls (sliders, presets, import, flags, ratings,
// navigation, status), each returning one sentence for the user and never failing with an
// error. When the plug-in does not answer, the slider batch, flag, rating and navigation go to
// the window-control fallbacks; the others return a fixed explanation.
//
// Lives on the main thread; every member must be called there.
class LightroomService : public QObject {
    Q_OBJECT
    // True after a reply was read; false after a failed send, a reply that did not come in time,
    // or a ping that got no "pong".
    Q_PROPERTY(bool isPluginConnected READ isPluginConnected NOTIFY isPluginConnectedChanged)
    // The last formatted reply or the last failure text of the channel.
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY lastMessageChanged)

public:
    explicit LightroomService(LightroomServiceOptions options = {}, QObject *parent = nullptr);
    ~LightroomService() override;

    // The process-wide instance, created on first use with the default options and never
    // released; creating it installs the plug-in (its result ignored). Main thread only.
    static LightroomService &shared();

    bool isPluginConnected() const { return m_isPluginConnected; }
    QString lastMessage() const { return m_lastMessage; }

    // Replaces the window-control fallbacks (null restores UnavailableLightroomFallbacks).
    void setFallbacks(std::shared_ptr<LightroomFallbacks> fallbacks);

    // Tests the connection with a "ping" command. With autoStart, a ping without "pong" runs the
    // start-up script that clicks the plug-in's menu item, waits 2.5 seconds and pings once
    // more; that second ping decides. True when the plug-in answered "pong".
    Task<bool> ping(bool autoStart);

    // Writes the plug-in's three files (and its bridge token, when missing) into Lightroom
    // Classic's Modules folder below the home folder, replacing links rather than writing through
    // them, and makes the token and the plug-in's log files private (mode 0600). True when the
    // folder exists and the files were written; on failure prints "Failed to install Lightroom
    // plugin: <error>" and returns false.
    bool installPlugin();

    // The folder the plug-in is installed into.
    QString pluginFolderPath() const;

    // Sets (or, relative, nudges by value) one develop slider on the target photos (none or an
    // empty list: Lightroom's active photo).
    Task<QString> adjustSlider(QString sliderName, double value, bool relative,
                               std::optional<QStringList> targetPaths = std::nullopt);
    // Sets several sliders at once: items "name:value:relative" joined by ";", relative "1" or
    // "0", for example "exposure:0.5:0;contrast:10:1".
    Task<QString> adjustSliders(QString adjustments, std::optional<QStringList> targetPaths = std::nullopt);
    // Applies the develop preset found by name (exact match first, else the first containing it).
    Task<QString> applyPreset(QString name, std::optional<QStringList> targetPaths = std::nullopt);
    // Imports the supported photo files directly inside the folder into the catalog.
    Task<QString> importFolder(QString path);
    // Flags the photos: "pick", "reject" or "unflag".
    Task<QString> cullPhoto(QString type, std::optional<QStringList> targetPaths = std::nullopt);
    // Sets the star rating, 0 to 5.
    Task<QString> setRating(int value, std::optional<QStringList> targetPaths = std::nullopt);
    // Goes to the "next" or "prev" photo among the target photos.
    Task<QString> navigate(QString direction);
    // Reports the active photo's file name, exposure and rating.
    Task<QString> getStatus();

Q_SIGNALS:
    void isPluginConnectedChanged(bool isPluginConnected);
    void lastMessageChanged(const QString &lastMessage);

private:
    struct Command;
    struct Outcome;

    Task<std::optional<QString>> sendPluginCommand(Command command);
    Task<bool> sendCommand(QByteArray text);
    Task<QString> operate(Command command, Outcome withoutPlugin);
    bool startLightroomBridgeFromMenu();
    bool activateLightroom();
    Command makeCommand(const QString &action) const;
    QString replyPath(const QString &requestId) const;
    std::optional<QString> takeReply(const QString &path);
    QString bridgeToken();

    void setPluginConnected(bool connected);
    void setLastMessage(const QString &message);

    LightroomServiceOptions m_options;
    AppleScriptRunner &m_scriptRunner;
    Workspace &m_workspace;
    Clock &m_clock;
    const ListeningSocketOwner &m_portOwner;
    std::shared_ptr<LightroomFallbacks> m_fallbacks;
    // Wakes reply waits when the reply folder changes, watching it only during a wait; null: poll
    // alone.
    QObject *m_replyFolderWatch = nullptr;
    QString m_token;

    bool m_isPluginConnected = false;
    QString m_lastMessage;
    bool m_isCommandInFlight = false;
};

} // namespace korvane
