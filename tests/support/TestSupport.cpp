#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

namespace korvane::test {

quint16 freeListenPort()
{
    constexpr quint16 kFirst = 20000;
    constexpr quint16 kLast = 32000;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(kFirst, kLast));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    qFatal("no free loopback port between %d and %d", kFirst, kLast);
}

qint64 commandExpiry(std::chrono::milliseconds after)
{
    return QDateTime::currentMSecsSinceEpoch() + after.count();
}

bool sendOverLoopback(quint16 port, const QByteArray &bytes, std::chrono::milliseconds bound)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(int(bound.count())))
        return false;
    socket.write(bytes);
    bool written = true;
    while (written && socket.bytesToWrite() > 0)
        written = socket.waitForBytesWritten(int(bound.count()));
    socket.disconnectFromHost();
    return written;
}

qint64 processMemoryKiB(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 peakMemoryGrowthKiB(const std::function<void()> &work)
{
#if defined(__SANITIZE_ADDRESS__)
    work();
    return -1;
#endif
    // Writing 5 makes the peak the present size again.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        return -1;
    clearRefs.close();
    const qint64 before = processMemoryKiB(QCoreApplication::applicationPid(), "VmRSS");
    work();
    return processMemoryKiB(QCoreApplication::applicationPid(), "VmHWM") - before;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

TemporaryHome::TemporaryHome()
    : m_oldHome(qgetenv("HOME")), m_oldState(qgetenv("XDG_STATE_HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qunsetenv("XDG_STATE_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(m_dir.path()).filePath(QStringLiteral(".config"))));
}

TemporaryHome::~TemporaryHome()
{
    auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("HOME", m_oldHome);
    restore("XDG_STATE_HOME", m_oldState);
    restore("XDG_CONFIG_HOME", m_oldConfig);
}

} // namespace korvane::test
