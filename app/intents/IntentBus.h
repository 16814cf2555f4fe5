#pragma once

#include "app/intents/AppIntents.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace korvane::intents {

// The intent a command line asks for, if any.
using LaunchIntent = std::variant<std::monostate, OpenKorvaneSectionIntent, CreateKorvaneNoteIntent>;

// Reads the program's whole command line: "--open-section chat" or "--create-note TEXT", or
// nothing. Returns an error text for anything else.
std::variant<LaunchIntent, QString> parseCommandLine(const QStringList &arguments);

// One Korvane per user: the first process takes a well-known name on the session bus and runs
// the intents that later command lines send it; a later process hands its intent over and ends.
// The session bus admits only the user's own processes.
class IntentBus : public QObject {
    Q_OBJECT

public:
    static QString serviceName() { return QStringLiteral("org.korvane.Korvane"); }
    static QString objectPath() { return QStringLiteral("/org/korvane/Korvane"); }
    static QString interfaceName() { return QStringLiteral("org.korvane.Korvane1"); }

    explicit IntentBus(AppIntentRouter &router = AppIntentRouter::shared(), QObject *parent = nullptr);
    ~IntentBus() override;

    // Handles the command line at start. Returns an exit code when this process is to end at
    // once: a bad command line (2), an intent handed to the running Korvane (0, or 1 when it
    // could not be delivered). Otherwise this process is the one Korvane: the command line's
    // intent has set the pending route, and intents from later command lines arrive here. The
    // intent's dialog goes to standard output.
    std::optional<int> start(const QStringList &arguments);

    // Whether this process holds the bus name.
    bool isRegistered() const { return m_registered; }

    // Runs an intent here, as the running Korvane does for one that arrives over the bus.
    IntentResult perform(const LaunchIntent &intent);

Q_SIGNALS:
    // An intent arrived from another process: the window should come to the front.
    void activationRequested();

private:
    bool registerInstance();
    // Hands the intent to the Korvane holding the bus name; its dialog, or an error text.
    static std::variant<IntentResult, QString> forward(const LaunchIntent &intent);

    AppIntentRouter &m_router;
    QObject *m_exported = nullptr;
    bool m_registered = false;
};

} // namespace korvane::intents
