#include "lightroom/LightroomService.h"

#include "async/Awaitables.h"
#include "async/Clock.h"
#include "core/records/DebugLog.h"
#include "lightroom/PluginReply.h"
#include "platform/AppleScriptRunner.h"
#include "platform/ListeningSocketOwner.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <QStringDecoder>
#include <QTcpSocket>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// The plug-in's files live in this static library's resources, which the linker keeps only when
// something names them.
static void initialisePluginResources()
{
    Q_INIT_RESOURCE(plugin);
}

namespace korvane {

namespace {

constexpr Milliseconds kInFlightPoll(50);
constexpr Milliseconds kReplyPoll(100);
constexpr Milliseconds kReplyTimeout(8000);
constexpr Milliseconds kSendTimeout(2000);
constexpr Milliseconds kStartUpSettle(2500);

// Every reply file's name starts so: "korvane-lightroom-<request id>.json".
constexpr char kReplyFilePrefix[] = "korvane-lightroom-";

// Replies are a few hundred bytes; anything far larger is not a reply of ours.
constexpr qint64 kMaxReplyBytes = 1 << 20;

// Bounds on what a command carries, far above any real request: the text may come from a model's
// reply or a prompt.
constexpr qsizetype kMaxBatchItems = 200;
constexpr qsizetype kMaxPresetNameLength = 256;

const QString kPluginSubfolder = QStringLiteral("Library/Application Support/Adobe/Lightroom/Modules/Korvane.lrplugin");
const QString kTokenFileName = QStringLiteral("bridge_token");
const QString kPluginLogFiles[] = {QStringLiteral("lua_debug.log"), QStringLiteral("lua_debug.log.1")};
constexpr int kTokenBytes = 32;

// The plug-in's files in the order they are written: the manifest first, so that a Lightroom
// Classic that starts half-way through finds at least a consistent manifest.
const char *const kPluginFiles[] = {"Info.lua", "LightroomSocketServer.lua", "MenuAction.lua"};

const QString kNotConnectedAdvice = QStringLiteral(
    "In Lightroom Classic, open File > Plug-in Manager, add the installed Korvane.lrplugin folder from Settings, "
    "restart Lightroom Classic, select a photo, then try again.");
const QString kCouldNotStart = QStringLiteral("Could not start Lightroom bridge.");

// Activates Lightroom Classic, then clicks the plug-in's own menu item "Korvane Status" in
// Plug-in Extras, which (re)starts the plug-in's listener. Answers "started" only when it clicked.
const QString kStartUpScript = QStringLiteral(R"(tell application "Adobe Lightroom Classic" to activate
delay 0.5
tell application "System Events"
    if not (exists process "Adobe Lightroom Classic") then return "Lightroom Classic is not running"
    tell process "Adobe Lightroom Classic"
        set frontmost to true
        repeat with menuBarItem in menu bar items of menu bar 1
            try
                repeat with extrasItem in (menu items of menu 1 of menuBarItem whose name is "Plug-in Extras")
                    try
                        repeat with statusItem in (menu items of menu 1 of extrasItem whose name contains "Korvane Status")
                            click statusItem
                            return "started"
                        end repeat
                    end try
                end repeat
            end try
        end repeat
    end tell
end tell
return "Korvane Status was not found in Lightroom Classic > Plug-in Extras")");

// A regular file owned by this user with no other name: the reply folder is shared with every
// user, so anything else may be planted (a second hard link would let a file of ours be read, and
// removed, under a name someone else chose).
bool isOwnSingleFile(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

// Reads a file only when it is one of ours (isOwnSingleFile), opened without following a symbolic
// link. With `makePrivate`, a file that was read is left readable by its owner alone.
std::optional<QByteArray> readOwnRegularFile(const QString &path, qint64 maxBytes, bool makePrivate = false)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<QByteArray> result;
    if (::fstat(fd, &info) == 0 && isOwnSingleFile(info) && info.st_size <= maxBytes) {
        QByteArray bytes;
        char buffer[8192];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && bytes.size() <= maxBytes)
            bytes.append(buffer, n);
        if (n == 0 && bytes.size() <= maxBytes)
            result = std::move(bytes);
        if (result && makePrivate && (info.st_mode & 07777) != 0600)
            ::fchmod(fd, 0600);
    }
    ::close(fd);
    return result;
}

void removeFile(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

// Whether `path` itself (not what a link points to) is a regular file owned by this user with no
// other name: the kind of file a reply of ours is, and the only kind we clear away from the
// shared folder.
bool isOwnRegularFile(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && isOwnSingleFile(info);
}

bool isToken(const QByteArray &text)
{
    if (text.size() != 2 * kTokenBytes)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The bridge token stored at `path`, when the file is ours and holds a well-formed token. With
// `makePrivate`, a file that others could read is made private (the token is kept).
std::optional<QString> readToken(const QString &path, bool makePrivate = false)
{
    const std::optional<QByteArray> bytes = readOwnRegularFile(path, 4096, makePrivate);
    if (!bytes)
        return std::nullopt;
    const QByteArray text = bytes->trimmed();
    if (!isToken(text))
        return std::nullopt;
    return QString::fromLatin1(text);
}

// Writes the whole file under a temporary name in the same folder and renames it over `path`.
// rename() replaces whatever has that name, a symbolic link included, without following it: a
// link planted in the plug-in folder becomes a regular file, and what it pointed to is never
// written (QSaveFile would write through the link).
bool writeReplacing(const QString &path, const QByteArray &bytes, mode_t mode, QString *error)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fchmod(file.handle(), mode) != 0
        || ::fsync(file.handle()) != 0) {
        *error = file.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
        return false;
    }
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

// Makes sure `path` is a regular file of ours with mode 0600, creating it empty when missing and
// replacing a link, and keeps what an existing file holds.
void makePrivateFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ELOOP && ::unlink(name.constData()) == 0)
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
    ::close(fd);
}

// JSON text with exact control over numbers: the plug-in reads a number as a run of digits,
// points and minus signs, so it must never see exponent notation.
class JsonWriter {
public:
    void key(const char *name)
    {
        m_out += m_first ? "{\"" : ",\"";
        m_first = false;
        m_out += name;
        m_out += "\":";
    }
    void string(const QString &text)
    {
        m_out += '"';
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                m_out += QString(text.mid(i, 2)).toUtf8();
                ++i;
            } else if (c.isSurrogate()) {
                m_ok = false; // half a character: no valid UTF-8 exists for it
            } else if (c == u'"' || c == u'\\') {
                m_out += '\\';
                m_out += char(c.unicode());
            } else if (c.unicode() < 0x20) {
                m_out += QByteArray("\\u00") + QByteArray::number(c.unicode(), 16).rightJustified(2, '0');
            } else {
                m_out += QString(c).toUtf8();
            }
        }
        m_out += '"';
    }
    void number(double value)
    {
        if (!std::isfinite(value)) {
            m_ok = false;
            return;
        }
        // Shortest text that reads back as the same double, in plain decimal notation.
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        if (result.ec != std::errc()) {
            m_ok = false;
            return;
        }
        m_out.append(buffer, result.ptr - buffer);
    }
    void boolean(bool value) { m_out += value ? "true" : "false"; }
    void raw(const char *text) { m_out += text; }

    std::optional<QByteArray> finish()
    {
        if (!m_ok)
            return std::nullopt;
        m_out += '}';
        return m_out;
    }

private:
    QByteArray m_out;
    bool m_first = true;
    bool m_ok = true;
};

// One TCP send of a command: connect, write the text, and finish exactly once, with true when
// the whole text was handed to the connection, with false when the connection failed or was
// closed, or when the bound passed first. Every way of finishing ends the connection.
class CommandSend : public QObject {
    Q_OBJECT
public:
    CommandSend(quint16 port, QByteArray bytes, Clock &clock, const ListeningSocketOwner &portOwner, QObject *parent)
        : QObject(parent), m_clock(clock), m_bytes(std::move(bytes)), m_socket(new QTcpSocket(this))
    {
        // The command carries the token, so it goes only to a listener of this user. Asked once
        // connected, when the listener that took the connection is in place: nothing is sent
        // before the answer.
        connect(m_socket, &QTcpSocket::connected, this, [this, port, &portOwner]() {
            m_listenerOwner = portOwner.loopbackListenerOwner(port);
            if (m_listenerOwner != ListeningSocketOwner::Owner::CurrentUser) {
                finish(false);
                return;
            }
            m_socket->write(m_bytes);
        });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 written) {
            m_written += written;
            if (m_written >= m_bytes.size())
                finish(true);
        });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this]() { finish(false); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this]() { finish(false); });
        QPointer<CommandSend> self(this);
        m_timer = m_clock.schedule(kSendTimeout, [self]() {
            if (self)
                self->finish(false);
        });
        m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    ~CommandSend() override { m_clock.cancel(m_timer); }

    bool isFinished() const { return m_finished; }
    bool succeeded() const { return m_succeeded; }
    // Who held the port, once the connection was made.
    std::optional<ListeningSocketOwner::Owner> listenerOwner() const { return m_listenerOwner; }

    // The first call decides; later ones (the bound after a send, the close after a cancel)
    // change nothing.
    void finish(bool succeeded)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_succeeded = succeeded;
        // What was written is already with the system, which still delivers it after the close.
        m_socket->abort();
        Q_EMIT finished(succeeded);
    }

Q_SIGNALS:
    void finished(bool succeeded);

private:
    Clock &m_clock;
    QByteArray m_bytes;
    QTcpSocket *m_socket;
    qint64 m_written = 0;
    Clock::TimerId m_timer = 0;
    bool m_finished = false;
    bool m_succeeded = false;
    std::optional<ListeningSocketOwner::Owner> m_listenerOwner;
};

// Watches the reply folder while a command waits for its reply, and says, without arguments,
// that a reply may have arrived, so that the wait can await it. The folder is usually /tmp, shared
// with every user: watched all the time, it would cost an idle Korvane a wake-up for each file
// anyone creates or removes there.
//
// Plain inotify, asking only for names moved into the folder (the plug-in renames each reply into
// place). QFileSystemWatcher also asks for changes to the files themselves, and a watch that asks
// for those makes the kernel visit every name the folder has ever held before the watch starts:
// 5 to 20 ms on a /tmp with many past files, for every command.
class ReplyFolderWatch : public QObject {
    Q_OBJECT
public:
    ReplyFolderWatch(QString folder, QObject *parent) : QObject(parent), m_folder(QFile::encodeName(folder))
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return;
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ReplyFolderWatch::readEvents);
    }
    ~ReplyFolderWatch() override
    {
        delete m_notifier;
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // False when the system gives no notifications (no inotify, the folder gone): poll alone.
    bool start()
    {
        if (m_fd >= 0 && m_watch < 0)
            m_watch = ::inotify_add_watch(m_fd, m_folder.constData(), IN_ONLYDIR | IN_MOVED_TO);
        return m_watch >= 0;
    }
    void stop()
    {
        if (m_watch >= 0)
            ::inotify_rm_watch(m_fd, m_watch);
        m_watch = -1;
    }

Q_SIGNALS:
    void changed();

private:
    void readEvents()
    {
        bool relevant = false;
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // Other programs' files are not worth a look; a lost event may have been ours.
                if ((event->mask & IN_Q_OVERFLOW)
                    || (event->len > 0 && qstrncmp(event->name, kReplyFilePrefix, qstrlen(kReplyFilePrefix)) == 0))
                    relevant = true;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        if (relevant)
            Q_EMIT changed();
    }

    QByteArray m_folder;
    int m_fd = -1;
    int m_watch = -1;
    QSocketNotifier *m_notifier = nullptr;
};

// Ends the reply folder's watch however the wait ends; the service, and the watch with it, may
// be gone by the time the waiting coroutine is destroyed.
struct WatchDuringWait {
    QPointer<ReplyFolderWatch> watch;
    explicit WatchDuringWait(ReplyFolderWatch *folderWatch)
    {
        if (folderWatch && folderWatch->start())
            watch = folderWatch;
    }
    ~WatchDuringWait()
    {
        if (watch)
            watch->stop();
    }
    WatchDuringWait(const WatchDuringWait &) = delete;
    WatchDuringWait &operator=(const WatchDuringWait &) = delete;
};

// A finished task, for an operation decided before anything is sent.
Task<QString> ready(QString sentence)
{
    co_return sentence;
}

QString noPluginSentence(const QString &what)
{
    return QStringLiteral("Lightroom Classic plugin is not connected, so %1. ").arg(what) + kNotConnectedAdvice;
}

} // namespace

// One command to the plug-in. Fields left empty are not written.
struct LightroomService::Command {
    QString requestId;
    QString action;
    std::optional<QString> slider;
    std::optional<double> value;
    std::optional<bool> relative;
    std::optional<QString> type;
    std::optional<QString> adjustments;
    std::optional<QString> presetName;
    std::optional<QString> folderPath;
    std::optional<QStringList> targetPaths;

    // Compact JSON, or nothing when some field cannot be written (a number that is not finite,
    // text that is not valid Unicode). The token and the expiry (milliseconds since 1970, UTC)
    // go right after the fixed keys: the plug-in takes the first occurrence of each key.
    std::optional<QByteArray> jsonText(const QString &token, qint64 expiresAtMs) const
    {
        JsonWriter json;
        json.key("request_id");
        json.string(requestId);
        json.key("action");
        json.string(action);
        if (!token.isEmpty()) {
            json.key("token");
            json.string(token);
        }
        json.key("expires_at");
        json.number(double(expiresAtMs));
        const auto optionalString = [&json](const char *key, const std::optional<QString> &text) {
            if (text) {
                json.key(key);
                json.string(*text);
            }
        };
        optionalString("slider", slider);
        if (value) {
            json.key("value");
            json.number(*value);
        }
        if (relative) {
            json.key("relative");
            json.boolean(*relative);
        }
        optionalString("type", type);
        optionalString("adjustments", adjustments);
        optionalString("preset_name", presetName);
        optionalString("folder_path", folderPath);
        if (targetPaths && !targetPaths->isEmpty()) {
            json.key("target_paths");
            json.raw("[");
            for (qsizetype i = 0; i < targetPaths->size(); ++i) {
                if (i > 0)
                    json.raw(",");
                json.string(targetPaths->at(i));
            }
            json.raw("]");
        }
        return json.finish();
    }
};

LightroomService::LightroomService(LightroomServiceOptions options, QObject *parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_scriptRunner(m_options.scriptRunner ? *m_options.scriptRunner : platform::appleScriptRunner()),
      m_workspace(m_options.workspace ? *m_options.workspace : platform::workspace()),
      m_clock(m_options.clock ? *m_options.clock : Clock::system()),
      m_portOwner(m_options.portOwner ? *m_options.portOwner : platform::listeningSocketOwner())
{
    if (m_options.homeFolder.isEmpty())
        m_options.homeFolder = QDir::homePath();
    setFallbacks(m_options.fallbacks);
    if (m_options.watchReplyFolder)
        m_replyFolderWatch = new ReplyFolderWatch(m_options.replyFolder, this);
}

LightroomService::~LightroomService() = default;

LightroomService &LightroomService::shared()
{
    static LightroomService *const instance = [] {
        auto *service = new LightroomService;
        service->installPlugin();
        return service;
    }();
    return *instance;
}

void LightroomService::setFallbacks(std::shared_ptr<LightroomFallbacks> fallbacks)
{
    m_fallbacks = fallbacks ? std::move(fallbacks) : std::make_shared<UnavailableLightroomFallbacks>();
}

void LightroomService::setPluginConnected(bool connected)
{
    if (m_isPluginConnected == connected)
        return;
    m_isPluginConnected = connected;
    Q_EMIT isPluginConnectedChanged(connected);
}

void LightroomService::setLastMessage(const QString &message)
{
    if (m_lastMessage == message)
        return;
    m_lastMessage = message;
    Q_EMIT lastMessageChanged(message);
}

// ---- The channel ----------------------------------------------------------------------------

LightroomService::Command LightroomService::makeCommand(const QString &action) const
{
    const QUuid id = m_options.requestIdSource ? m_options.requestIdSource() : QUuid::createUuid();
    Command command;
    command.requestId = id.toString(QUuid::WithoutBraces).toUpper();
    command.action = action;
    return command;
}

QString LightroomService::replyPath(const QString &requestId) const
{
    return QDir(m_options.replyFolder).filePath(QLatin1String(kReplyFilePrefix) + requestId + QStringLiteral(".json"));
}

// A reply counts only once it is whole: the file parses as one JSON object. An empty or
// half-written file, or one that is not ours to trust, is "not there yet".
std::optional<QString> LightroomService::takeReply(const QString &path)
{
    const std::optional<QByteArray> bytes = readOwnRegularFile(path, kMaxReplyBytes);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    if (!QJsonDocument::fromJson(*bytes, &error).isObject() || error.error != QJsonParseError::NoError)
        return std::nullopt;
    removeFile(path);
    return text;
}

QString LightroomService::bridgeToken()
{
    if (m_token.isEmpty())
        m_token = readToken(QDir(pluginFolderPath()).filePath(kTokenFileName)).value_or(QString());
    return m_token;
}

Task<bool> LightroomService::sendCommand(QByteArray text)
{
    text.append('\n');
    auto *send = new CommandSend(m_options.port, std::move(text), m_clock, m_portOwner, this);
    if (!send->isFinished())
        co_await signalOrTimeout(this, m_clock, send, &CommandSend::finished, std::nullopt);
    const bool succeeded = send->succeeded();
    if (const auto owner = send->listenerOwner(); owner && *owner != ListeningSocketOwner::Owner::CurrentUser) {
        DebugLog::append(*owner == ListeningSocketOwner::Owner::OtherUser
                             ? QStringLiteral("Lightroom bridge: another user's program holds 127.0.0.1:%1; nothing was sent to it.")
                                   .arg(m_options.port)
                             : QStringLiteral("Lightroom bridge: could not tell whose program holds 127.0.0.1:%1; nothing was sent to it.")
                                   .arg(m_options.port));
    }
    send->deleteLater();
    co_return succeeded;
}

Task<std::optional<QString>> LightroomService::sendPluginCommand(Command command)
{
    // One command at a time: the flag is tested and set with no suspension in between.
    while (m_isCommandInFlight)
        co_await sleepFor(this, m_clock, kInFlightPoll);
    m_isCommandInFlight = true;

    // The wait for the reply ends kReplyTimeout from now, the send included, and the command
    // carries that moment on the wall clock, which the plug-in reads too: a command that reaches
    // it later, once the user has been told it was not carried out, changes nothing.
    const qint64 deadline = m_clock.nowMs() + kReplyTimeout.count();
    const qint64 expiresAt = QDateTime::currentMSecsSinceEpoch() + kReplyTimeout.count();
    const std::optional<QByteArray> text = command.jsonText(bridgeToken(), expiresAt);
    if (!text) {
        setLastMessage(QStringLiteral("Failed to encode Lightroom command."));
        m_isCommandInFlight = false;
        co_return std::nullopt;
    }
    // A file left under this name is not the answer to this command.
    const QString path = replyPath(command.requestId);
    removeFile(path);

    // Watched from before the send, so that no change between the send and the wait is missed.
    const WatchDuringWait watch(static_cast<ReplyFolderWatch *>(m_replyFolderWatch));
    const bool sent = co_await sendCommand(*text);
    if (!sent) {
        setPluginConnected(false);
        m_isCommandInFlight = false;
        co_return std::nullopt;
    }

    while (m_clock.nowMs() < deadline) {
        if (std::optional<QString> reply = takeReply(path)) {
            setPluginConnected(true);
            setLastMessage(formattedPluginResponse(*reply));
            m_isCommandInFlight = false;
            co_return reply;
        }
        // Woken by the next poll or, sooner, by a reply renamed into the reply folder.
        if (watch.watch)
            co_await signalOrTimeout(this, m_clock, watch.watch.data(), &ReplyFolderWatch::changed, kReplyPoll);
        else
            co_await sleepFor(this, m_clock, kReplyPoll);
    }
    // A reply that never became readable (not JSON, say) would otherwise stay in the shared
    // folder for ever: nothing else ever asks for this request id again.
    if (isOwnRegularFile(path))
        removeFile(path);
    setPluginConnected(false);
    m_isCommandInFlight = false;
    co_return std::nullopt;
}

Task<bool> LightroomService::ping(bool autoStart)
{
    const std::optional<QString> reply = co_await sendPluginCommand(makeCommand(QStringLiteral("ping")));
    if (reply && reply->contains(QLatin1String("pong"))) {
        setPluginConnected(true);
        co_return true;
    }
    if (autoStart) {
        startLightroomBridgeFromMenu();
        co_await sleepFor(this, m_clock, kStartUpSettle);
        const bool answered = co_await ping(false);
        co_return answered;
    }
    setPluginConnected(false);
    co_return false;
}

bool LightroomService::startLightroomBridgeFromMenu()
{
    const AppleScriptResult result = m_scriptRunner.run(kStartUpScript);
    if (!result.succeeded) {
        setLastMessage(result.errorMessage.isEmpty() ? kCouldNotStart : result.errorMessage);
        return false;
    }
    const QString answer = result.stringValue.isEmpty() ? kCouldNotStart : result.stringValue;
    if (answer == QLatin1String("started"))
        return true;
    setLastMessage(answer);
    return false;
}

// ---- Installation ---------------------------------------------------------------------------

QString LightroomService::pluginFolderPath() const
{
    return QDir(m_options.homeFolder).filePath(kPluginSubfolder);
}

bool LightroomService::installPlugin()
{
    const QString folder = pluginFolderPath();
    const auto fail = [](const QString &description) {
        const QByteArray line = QStringLiteral("Failed to install Lightroom plugin: %1\n").arg(description).toUtf8();
        std::fputs(line.constData(), stdout);
        std::fflush(stdout);
        return false;
    };

    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        return fail(QStringLiteral("Could not create the folder %1: %2").arg(folder, QString::fromStdString(error.message())));
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("Could not create the folder %1: it exists and is not a folder").arg(folder));

    // The token comes before the scripts, so a freshly installed plug-in never runs without it.
    const QString tokenPath = QDir(folder).filePath(kTokenFileName);
    QString writeError;
    if (const std::optional<QString> existing = readToken(tokenPath, true)) {
        m_token = *existing;
    } else {
        QByteArray random(kTokenBytes, Qt::Uninitialized);
        QRandomGenerator::system()->generate(random.begin(), random.end());
        const QByteArray token = random.toHex();
        if (!writeReplacing(tokenPath, token, 0600, &writeError))
            return fail(QStringLiteral("Could not write %1: %2").arg(kTokenFileName, writeError));
        m_token = QString::fromLatin1(token);
    }
    // The plug-in cannot give a file it creates a private mode, so its log and the log's earlier
    // part are made here; it only writes into them.
    for (const QString &log : kPluginLogFiles)
        makePrivateFile(QDir(folder).filePath(log));

    initialisePluginResources();
    for (const char *name : kPluginFiles) {
        const QString fileName = QString::fromLatin1(name);
        QFile resource(QStringLiteral(":/korvane/plugin/") + fileName);
        if (!resource.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("The plug-in file %1 is missing from the application").arg(fileName));
        const QByteArray text = resource.readAll();
        if (!writeReplacing(QDir(folder).filePath(fileName), text, 0644, &writeError))
            return fail(QStringLiteral("Could not write %1: %2").arg(fileName, writeError));
    }

    QFile::remove(QDir(folder).filePath(QStringLiteral("source_reference.txt")));
    return true;
}

// ---- Operations -----------------------------------------------------------------------------

bool LightroomService::activateLightroom()
{
    return korvane::activateLightroom(m_workspace, m_clock).has_value();
}

// What an operation gives when the plug-in does not answer: a fixed sentence, or one of the
// window-control fallbacks with its argument.
struct LightroomService::Outcome {
    enum class Fallback { None, Sliders, Flag, Rating, Navigation };
    QString sentence{};
    Fallback fallback = Fallback::None;
    QString text{};
    int number = 0;
    // Whether a successful reply brings Lightroom forward (the status report does not).
    bool bringForward = true;
};

// The common course of an operation: ping first (starting the listener when it must) while the
// service is not marked connected, send, and turn the reply into the sentence; without a reply,
// the operation's own outcome.
Task<QString> LightroomService::operate(Command command, Outcome withoutPlugin)
{
    // Each await stands in a statement of its own: GCC 12 miscompiles an await inside && or ||.
    bool answered = m_isPluginConnected;
    if (!answered)
        answered = co_await ping(true);
    std::optional<QString> reply;
    if (answered)
        reply = co_await sendPluginCommand(std::move(command));
    if (reply) {
        const QString sentence = formattedPluginResponse(*reply);
        if (withoutPlugin.bringForward && pluginResponseSucceeded(*reply))
            activateLightroom();
        co_return sentence;
    }

    using Fallback = Outcome::Fallback;
    // Held for the whole await, in case the fallbacks are replaced meanwhile.
    const std::shared_ptr<LightroomFallbacks> fallbacks = m_fallbacks;
    Task<QString> fallback;
    switch (withoutPlugin.fallback) {
    case Fallback::None:
        co_return withoutPlugin.sentence;
    case Fallback::Sliders:
        fallback = fallbacks->adjustSlidersThroughAccessibility(withoutPlugin.text);
        break;
    case Fallback::Flag:
        fallback = fallbacks->pressFlagKey(withoutPlugin.text);
        break;
    case Fallback::Rating:
        fallback = fallbacks->pressRatingKey(withoutPlugin.number);
        break;
    case Fallback::Navigation:
        fallback = fallbacks->pressNavigationKey(withoutPlugin.text);
        break;
    }
    const QString sentence = co_await fallback;
    co_return sentence;
}

Task<QString> LightroomService::adjustSlider(QString sliderName, double value, bool relative,
                                             std::optional<QStringList> targetPaths)
{
    if (!std::isfinite(value))
        return ready(QStringLiteral("The value for %1 is not a finite number, so nothing was changed.").arg(sliderName));
    Command command = makeCommand(QStringLiteral("adjust_slider"));
    command.slider = sliderName;
    command.value = value;
    command.relative = relative;
    command.targetPaths = std::move(targetPaths);
    return operate(std::move(command), {.sentence = noPluginSentence(sliderName + QStringLiteral(" was not changed"))});
}

Task<QString> LightroomService::adjustSliders(QString adjustments, std::optional<QStringList> targetPaths)
{
    const qsizetype items = adjustments.split(QLatin1Char(';'), Qt::SkipEmptyParts).size();
    if (items > kMaxBatchItems)
        return ready(QStringLiteral("That is %1 slider changes at once; Korvane sends at most %2 in one batch, so nothing "
                                    "was changed.")
                         .arg(items)
                         .arg(kMaxBatchItems));
    Command command = makeCommand(QStringLiteral("adjust_sliders"));
    command.adjustments = adjustments;
    command.targetPaths = std::move(targetPaths);
    return operate(std::move(command), {.fallback = Outcome::Fallback::Sliders, .text = adjustments});
}

Task<QString> LightroomService::applyPreset(QString name, std::optional<QStringList> targetPaths)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return ready(QStringLiteral("No Lightroom preset name was provided."));
    if (trimmed.size() > kMaxPresetNameLength)
        return ready(QStringLiteral("That preset name is %1 characters long; Korvane sends names of at most %2 characters, "
                                    "so no preset was applied.")
                         .arg(trimmed.size())
                         .arg(kMaxPresetNameLength));
    Command command = makeCommand(QStringLiteral("apply_preset"));
    command.presetName = trimmed;
    command.targetPaths = std::move(targetPaths);
    return operate(std::move(command),
                   {.sentence = noPluginSentence(QStringLiteral("preset ") + trimmed + QStringLiteral(" was not applied"))});
}

Task<QString> LightroomService::importFolder(QString path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return ready(QStringLiteral("No folder path was provided."));
    const QFileInfo folder(trimmed);
    if (!folder.isDir())
        return ready(QStringLiteral("Folder not found: ") + trimmed);
    Command command = makeCommand(QStringLiteral("import_folder"));
    // The plug-in would read a relative path against its own working folder, not the one it was
    // checked in here.
    command.folderPath = QDir::cleanPath(folder.absoluteFilePath());
    return operate(std::move(command),
                   {.sentence = QStringLiteral("Lightroom Classic plugin is not connected, so photos were not imported. "
                                               "In Lightroom Classic, open File > Plug-in Manager, add the installed "
                                               "Korvane.lrplugin folder from Settings, restart Lightroom Classic, then "
                                               "try again.")});
}

Task<QString> LightroomService::cullPhoto(QString type, std::optional<QStringList> targetPaths)
{
    // The plug-in knows only the three lower-case words and unflags for anything else, so "Pick "
    // or "maybe" must be refused here rather than reported back as a success.
    const QString flag = type.trimmed().toLower();
    if (flag != QLatin1String("pick") && flag != QLatin1String("reject") && flag != QLatin1String("unflag"))
        return ready(QStringLiteral("Unsupported flag type: ") + type);
    Command command = makeCommand(QStringLiteral("cull"));
    command.type = flag;
    command.targetPaths = std::move(targetPaths);
    return operate(std::move(command), {.fallback = Outcome::Fallback::Flag, .text = flag});
}

Task<QString> LightroomService::setRating(int value, std::optional<QStringList> targetPaths)
{
    if (value < 0 || value > 5)
        return ready(QStringLiteral("Star ratings run from 0 to 5, so %1 was not set.").arg(value));
    Command command = makeCommand(QStringLiteral("rating"));
    command.value = double(value);
    command.targetPaths = std::move(targetPaths);
    return operate(std::move(command), {.fallback = Outcome::Fallback::Rating, .number = value});
}

Task<QString> LightroomService::navigate(QString direction)
{
    // One reading of the direction for the command and the key fallback alike.
    const QString step = direction.toLower() == QLatin1String("prev") ? QStringLiteral("prev") : QStringLiteral("next");
    return operate(makeCommand(step), {.fallback = Outcome::Fallback::Navigation, .text = step});
}

Task<QString> LightroomService::getStatus()
{
    return operate(makeCommand(QStringLiteral("get_status")),
                   {.sentence = QStringLiteral("Lightroom Classic plugin is not connected. Open Korvane Settings, choose "
                                               "Reveal Installed Plugin, then add that Korvane.lrplugin folder in "
                                               "Lightroom Classic > File > Plug-in Manager."),
                    .bringForward = false});
}

} // namespace korvane

#include "LightroomService.moc"
