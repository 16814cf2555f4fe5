#include "tests/support/PluginHostProcess.h"

#include "tests/support/StrictJson.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

namespace korvane::test {

namespace {

QString fromEnvironment(const char *name)
{
    return QFile::decodeName(qgetenv(name));
}

} // namespace

PluginHostProcess::PluginHostProcess() : PluginHostProcess(Options{}) {}

PluginHostProcess::PluginHostProcess(Options options) : m_options(std::move(options))
{
    m_home = m_options.home.isEmpty() ? m_temporaryHome.path() : m_options.home;
    m_token = m_options.token.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : m_options.token;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

PluginHostProcess::~PluginHostProcess()
{
    if (m_process.state() != QProcess::NotRunning)
        stop(std::chrono::seconds(2));
}

QString PluginHostProcess::executable()
{
    const QString configured = fromEnvironment("KORVANE_PLUGINHOST");
    if (!configured.isEmpty())
        return configured;
#ifdef KORVANE_PLUGINHOST_EXECUTABLE
    if (QFileInfo(QStringLiteral(KORVANE_PLUGINHOST_EXECUTABLE)).isExecutable())
        return QStringLiteral(KORVANE_PLUGINHOST_EXECUTABLE);
#endif
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../pluginhost/korvane-pluginhost"));
}

QString PluginHostProcess::pluginSourceFolder()
{
    const QString configured = fromEnvironment("KORVANE_PLUGIN_DIR");
    if (!configured.isEmpty())
        return configured;
#ifdef KORVANE_PLUGIN_SOURCE_DIR
    return QStringLiteral(KORVANE_PLUGIN_SOURCE_DIR);
#else
    return QString();
#endif
}

QString PluginHostProcess::pluginFolder(const QString &home)
{
    return QDir(home).filePath(QStringLiteral("Library/Application Support/Adobe/Lightroom/Modules/Korvane.lrplugin"));
}

bool PluginHostProcess::copyPluginFiles(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const char *name : {"Info.lua", "LightroomSocketServer.lua", "MenuAction.lua"}) {
        const QString target = QDir(folder).filePath(QLatin1String(name));
        QFile::remove(target);
        if (!QFile::copy(QDir(pluginSourceFolder()).filePath(QLatin1String(name)), target)) {
            qWarning("PluginHostProcess: cannot copy %s from %s", name, qPrintable(pluginSourceFolder()));
            return false;
        }
    }
    // The plug-in only writes into its log files; the application's installation creates them.
    for (const char *name : {"lua_debug.log", "lua_debug.log.1"}) {
        QFile log(QDir(folder).filePath(QLatin1String(name)));
        if (!log.open(QIODevice::Append) || !log.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            qWarning("PluginHostProcess: cannot create %s in %s", name, qPrintable(folder));
            return false;
        }
    }
    return true;
}

bool PluginHostProcess::start(std::chrono::milliseconds bound)
{
    if (m_options.installPlugin) {
        const QString folder = pluginFolder();
        if (!copyPluginFiles(folder))
            return false;
        QFile token(QDir(folder).filePath(QStringLiteral("bridge_token")));
        if (!token.open(QIODevice::WriteOnly | QIODevice::Truncate) || token.write(m_token.toUtf8()) < 0)
            return false;
        token.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QStringList arguments;
    if (!m_options.catalogJson.isEmpty()) {
        m_catalogPath = QDir(m_home).filePath(QStringLiteral("catalog.json"));
        QFile file(m_catalogPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(m_options.catalogJson) < 0)
            return false;
        arguments << QStringLiteral("--catalog") << m_catalogPath;
    }
    if (m_options.listenPort != 0)
        arguments << QStringLiteral("--listen-port") << QString::number(m_options.listenPort);
    arguments << m_options.extraArguments;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home);
    m_process.setProcessEnvironment(environment);
    m_process.start(executable(), arguments);
    if (!m_process.waitForStarted(int(bound.count()))) {
        qWarning("PluginHostProcess: cannot start %s: %s", qPrintable(executable()), qPrintable(m_process.errorString()));
        return false;
    }
    const auto listening = waitForLine(QStringLiteral("listening: 127.0.0.1:"), bound);
    if (!listening) {
        qWarning("PluginHostProcess: the plug-in did not start listening: %s", qPrintable(errorOutput()));
        return false;
    }
    // "listening: 127.0.0.1:PORT (plug-in name)"
    m_port = quint16(listening->mid(21).section(QLatin1Char(' '), 0, 0).toUInt());
    return m_port != 0;
}

bool PluginHostProcess::stop(std::chrono::milliseconds bound)
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    sendControl(QStringLiteral("quit"));
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(int(bound.count()))) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return false;
    }
    readOutput();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void PluginHostProcess::sendControl(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten(2000);
}

void PluginHostProcess::readOutput()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
    }
}

QString PluginHostProcess::errorOutput()
{
    return QString::fromUtf8(m_process.readAllStandardError());
}

std::optional<QString> PluginHostProcess::waitForLine(const QString &prefix, std::chrono::milliseconds bound)
{
    QDeadlineTimer deadline(bound);
    while (true) {
        readOutput();
        for (qsizetype i = m_consumed; i < m_lines.size(); ++i) {
            if (m_lines.at(i).startsWith(prefix)) {
                m_consumed = i + 1;
                return m_lines.at(i);
            }
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return std::nullopt;
        m_process.waitForReadyRead(int(std::min<qint64>(100, std::max<qint64>(1, deadline.remainingTime()))));
    }
}

std::optional<QJsonObject> PluginHostProcess::catalog(std::chrono::milliseconds bound)
{
    sendControl(QStringLiteral("catalog"));
    const auto line = waitForLine(QStringLiteral("catalog-json: "), bound);
    if (!line)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(line->mid(14).toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QJsonValue PluginHostProcess::photoField(const QJsonObject &catalog, const QString &path, const char *key,
                                         const char *developKey)
{
    for (const QJsonValue value : catalog.value(QStringLiteral("photos")).toArray()) {
        const QJsonObject photo = value.toObject();
        if (photo.value(QStringLiteral("path")).toString() != path)
            continue;
        const QJsonValue found = photo.value(QLatin1String(key));
        return developKey ? found.toObject().value(QLatin1String(developKey)) : found;
    }
    return {};
}

QList<QJsonObject> PluginHostProcess::dialogs()
{
    readOutput();
    QList<QJsonObject> dialogs;
    for (const QString &line : std::as_const(m_lines)) {
        if (line.startsWith(QLatin1String("dialog: ")))
            dialogs << QJsonDocument::fromJson(line.mid(8).toUtf8()).object();
    }
    return dialogs;
}

std::optional<QJsonObject> PluginHostProcess::command(QJsonObject command, std::chrono::milliseconds bound)
{
    if (!command.contains(QStringLiteral("request_id")))
        command.insert(QStringLiteral("request_id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    command.insert(QStringLiteral("token"), m_token);
    if (!command.contains(QStringLiteral("expires_at")))
        command.insert(QStringLiteral("expires_at"), commandExpiry());
    const QString replyPath = QStringLiteral("/tmp/korvane-lightroom-%1.json").arg(command.value(QStringLiteral("request_id")).toString());
    QFile::remove(replyPath);

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(2000))
        return std::nullopt;
    socket.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) {
    }
    socket.disconnectFromHost();

    QDeadlineTimer deadline(bound);
    while (!deadline.hasExpired()) {
        QFile file(replyPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            file.remove();
            QString problem;
            const QJsonDocument document = QJsonDocument::fromJson(text);
            if (!isStrictJson(text, &problem) || !document.isObject()) {
                qWarning("the reply is no strict JSON object (%s): %s", qPrintable(problem), text.constData());
                return std::nullopt;
            }
            return document.object();
        }
        readOutput();
        QThread::msleep(10);
    }
    return std::nullopt;
}

} // namespace korvane::test
