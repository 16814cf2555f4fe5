#include "app/intents/IntentBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>

#include <cstdio>

namespace korvane::intents {

namespace {

void printLine(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

// The object other processes call on the bus. Only these two methods are exported; each runs
// its intent on the main thread, where the bus delivers calls.
class IntentBusObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.korvane.Korvane1")

public:
    explicit IntentBusObject(IntentBus *bus) : QObject(bus), m_bus(bus) {}

public Q_SLOTS:
    // Returns the intent's dialog, empty when it has none.
    Q_SCRIPTABLE QString OpenSection(const QString &section)
    {
        const auto value = sectionFromRawValue(section);
        if (!value) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Unknown section: ") + section);
            return {};
        }
        return run(OpenKorvaneSectionIntent{*value});
    }
    Q_SCRIPTABLE QString CreateNote(const QString &text) { return run(CreateKorvaneNoteIntent{text}); }

private:
    QString run(const LaunchIntent &intent)
    {
        const IntentResult result = m_bus->perform(intent);
        Q_EMIT m_bus->activationRequested();
        return result.dialog.value_or(QString());
    }

    IntentBus *m_bus;
};

std::variant<LaunchIntent, QString> parseCommandLine(const QStringList &arguments)
{
    const QString usage = QStringLiteral("usage: korvane [--open-section chat | --create-note TEXT]");
    const QStringList args = arguments.mid(1);
    if (args.isEmpty())
        return LaunchIntent{};
    if (args.size() != 2)
        return usage;
    if (args.at(0) == QLatin1String("--open-section")) {
        const auto section = sectionFromRawValue(args.at(1));
        if (!section)
            return QStringLiteral("korvane: unknown section \"%1\"; the only section is \"chat\"").arg(args.at(1));
        return LaunchIntent{OpenKorvaneSectionIntent{*section}};
    }
    if (args.at(0) == QLatin1String("--create-note"))
        return LaunchIntent{CreateKorvaneNoteIntent{args.at(1)}};
    return usage;
}

IntentBus::IntentBus(AppIntentRouter &router, QObject *parent) : QObject(parent), m_router(router) {}

IntentBus::~IntentBus()
{
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath());
        bus.unregisterService(serviceName());
    }
}

IntentResult IntentBus::perform(const LaunchIntent &intent)
{
    if (const auto *open = std::get_if<OpenKorvaneSectionIntent>(&intent))
        return open->perform(m_router);
    if (const auto *note = std::get_if<CreateKorvaneNoteIntent>(&intent))
        return note->perform(m_router);
    return {};
}

bool IntentBus::registerInstance()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // The object is in place before the name is taken, so no call can arrive at nothing.
    if (!m_exported)
        m_exported = new IntentBusObject(this);
    if (!bus.registerObject(objectPath(), m_exported, QDBusConnection::ExportScriptableSlots))
        return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(serviceName(), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(objectPath());
        return false;
    }
    m_registered = true;
    return true;
}

std::variant<IntentResult, QString> IntentBus::forward(const LaunchIntent &intent)
{
    // A plain start while Korvane runs shows the conversation, as opening the program would.
    QString method = QStringLiteral("OpenSection");
    QString argument = rawValue(KorvaneSectionIntentValue::Chat);
    if (const auto *open = std::get_if<OpenKorvaneSectionIntent>(&intent)) {
        argument = rawValue(open->section);
    } else if (const auto *note = std::get_if<CreateKorvaneNoteIntent>(&intent)) {
        method = QStringLiteral("CreateNote");
        argument = note->text;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), method);
    call << argument;
    // A running Korvane answers at once; a hung one must not hang the command line.
    const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (!reply.isValid())
        return reply.error().message();
    const QString dialog = reply.value();
    return IntentResult{dialog.isEmpty() ? std::nullopt : std::optional<QString>(dialog)};
}

std::optional<int> IntentBus::start(const QStringList &arguments)
{
    const auto parsed = parseCommandLine(arguments);
    if (const auto *error = std::get_if<QString>(&parsed)) {
        printLine(stderr, *error);
        return 2;
    }
    const LaunchIntent &intent = std::get<LaunchIntent>(parsed);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!registerInstance() && bus.isConnected() && bus.interface() &&
        bus.interface()->isServiceRegistered(serviceName()).value()) {
        const auto forwarded = forward(intent);
        if (const auto *error = std::get_if<QString>(&forwarded)) {
            printLine(stderr, QStringLiteral("korvane: the running Korvane did not answer: ") + *error);
            return 1;
        }
        if (const auto &dialog = std::get<IntentResult>(forwarded).dialog)
            printLine(stdout, *dialog);
        return 0;
    }
    // This is the one Korvane (or there is no session bus, and so no other to find): the route
    // waits in the router until the window appears.
    if (const auto dialog = perform(intent).dialog)
        printLine(stdout, *dialog);
    return std::nullopt;
}

} // namespace korvane::intents

#include "IntentBus.moc"
