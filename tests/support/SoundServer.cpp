#include "tests/support/SoundServer.h"
#include "tests/support/SoundAnalysis.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <csignal>
#include <sys/prctl.h>

namespace korvane::test {

namespace {

constexpr auto kStartBound = std::chrono::seconds(10);

// The server and its clients end with the test process, even one that crashes or is killed for
// taking too long, so no test leaves a server running.
void endWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Gives PULSE_SERVER back the value it had before this process pointed it elsewhere.
void restorePulseServer(const QByteArray &old)
{
    if (old.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", old);
}

} // namespace

SoundServer::SoundServer(Devices devices) : m_devices(devices) {}

SoundServer::~SoundServer()
{
    stop();
}

QString SoundServer::address() const
{
    return m_runtime ? QStringLiteral("unix:") + m_runtime->filePath(QStringLiteral("pulse/native")) : QString();
}

QProcessEnvironment SoundServer::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!m_runtime)
        return environment;
    const QString runtime = m_runtime->path();
    // The server and its clients keep everything in the runtime folder and never look for a
    // desktop session, so nothing outside the test is touched.
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime + QStringLiteral("/pulse"));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), runtime + QStringLiteral("/state"));
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime + QStringLiteral("/config"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

bool SoundServer::start()
{
    if (isRunning())
        return true;
    m_error.clear();
    if (!m_runtime)
        m_runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/korvane-sound-XXXXXX"));
    if (!m_runtime->isValid()) {
        m_error = QStringLiteral("no temporary runtime folder");
        return false;
    }
    QFile::setPermissions(m_runtime->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(m_runtime->path()).mkpath(QStringLiteral("pulse"));

    QStringList arguments{QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--disallow-exit=yes"), QStringLiteral("-n"),
                          QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                          QStringLiteral("-L"),
                          QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=")
                              + m_runtime->filePath(QStringLiteral("pulse/native"))};
    if (m_devices == Devices::VirtualMicAndSpeaker) {
        arguments << QStringLiteral("-L") << QStringLiteral("module-null-sink sink_name=speaker norewinds=1")
                  << QStringLiteral("-L") << QStringLiteral("module-null-sink sink_name=micfeed norewinds=1")
                  << QStringLiteral("-L")
                  << QStringLiteral("module-remap-source source_name=vmic master=micfeed.monitor");
    }
    m_server.setProcessEnvironment(environment());
    endWithParent(m_server);
    m_server.setStandardOutputFile(QProcess::nullDevice());
    // Its warnings (running as root, no D-Bus) are expected; only a failed start matters.
    m_server.setStandardErrorFile(m_runtime->filePath(QStringLiteral("server.log")));
    m_server.start(QStringLiteral("pulseaudio"), arguments);
    if (!m_server.waitForStarted(5000)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
        return false;
    }

    const QDeadlineTimer deadline(kStartBound);
    while (!runClient(QStringLiteral("pactl"), {QStringLiteral("info")}, std::chrono::seconds(2))) {
        if (deadline.hasExpired() || m_server.state() != QProcess::Running) {
            QFile log(m_runtime->filePath(QStringLiteral("server.log")));
            log.open(QIODevice::ReadOnly);
            m_error = QStringLiteral("pulseaudio does not answer: ") + QString::fromLocal8Bit(log.readAll().right(2000));
            stop();
            return false;
        }
        QThread::msleep(20);
    }
    if (!m_pointsPulseServer)
        m_oldPulseServer = qgetenv("PULSE_SERVER");
    m_pointsPulseServer = true;
    qputenv("PULSE_SERVER", address().toLocal8Bit());
    if (m_devices == Devices::None)
        return true;

    runClient(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("speaker")});
    runClient(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("vmic")});
    for (const QString &sink : {QStringLiteral("speaker"), QStringLiteral("micfeed")}) {
        m_keepAlive.push_back(startClient(QStringLiteral("pacat"),
                                          {QStringLiteral("--latency-msec=10"), QStringLiteral("-d"), sink,
                                           QStringLiteral("/dev/zero")}));
    }
    // Sound flows once a short recording of the microphone yields data promptly.
    auto probe = startClient(QStringLiteral("parec"), {QStringLiteral("--latency-msec=10"), QStringLiteral("-d"),
                                                       QStringLiteral("vmic"), QStringLiteral("--raw")});
    qint64 received = 0;
    while (received < 8820 && !deadline.hasExpired() && probe->state() == QProcess::Running) {
        probe->waitForReadyRead(50);
        received += probe->readAllStandardOutput().size();
    }
    end(*probe);
    if (received < 8820) {
        m_error = QStringLiteral("no sound flows through the private server");
        stop();
        return false;
    }
    return true;
}

bool SoundServer::isRunning() const
{
    return m_server.state() == QProcess::Running;
}

void SoundServer::stop()
{
    stopKeepingAddress();
    if (m_pointsPulseServer)
        restorePulseServer(m_oldPulseServer);
    m_pointsPulseServer = false;
    m_runtime.reset();
}

void SoundServer::stopKeepingAddress()
{
    stopRecordingSpeakers();
    if (m_microphone)
        end(*m_microphone);
    m_microphone.reset();
    for (auto &client : m_keepAlive)
        end(*client);
    m_keepAlive.clear();
    if (m_server.state() != QProcess::NotRunning)
        end(m_server);
}

std::unique_ptr<QProcess> SoundServer::startClient(const QString &program, const QStringList &arguments) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    endWithParent(*process);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments);
    process->waitForStarted(5000);
    return process;
}

bool SoundServer::runClient(const QString &program, const QStringList &arguments,
                            std::chrono::milliseconds bound) const
{
    auto process = startClient(program, arguments);
    if (!process->waitForFinished(int(bound.count()))) {
        end(*process);
        return false;
    }
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

// SIGTERM to the process id this object started, SIGKILL if it lingers.
void SoundServer::end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

void SoundServer::playIntoMicrophone(const QString &soundFile)
{
    if (m_microphone)
        end(*m_microphone);
    m_microphone = startClient(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), soundFile});
}

bool SoundServer::waitMicrophonePlayed(std::chrono::milliseconds bound)
{
    if (!m_microphone)
        return false;
    const bool finished = m_microphone->waitForFinished(int(bound.count()));
    if (!finished)
        end(*m_microphone);
    return finished && m_microphone->exitCode() == 0;
}

void SoundServer::startRecordingSpeakers(int sampleRate)
{
    stopRecordingSpeakers();
    m_recorded.clear();
    m_recordingRate = sampleRate;
    m_recordingSince.start();
    m_recorder = startClient(QStringLiteral("parec"),
                             {QStringLiteral("--latency-msec=10"), QStringLiteral("-d"), QStringLiteral("speaker.monitor"),
                              QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                              QStringLiteral("--rate=") + QString::number(sampleRate)});
    // The recording begins some time after the recorder starts, later on a busy machine; sound
    // played before it would be missing, so wait for its first data.
    const QDeadlineTimer deadline(kStartBound);
    while (m_recorded.isEmpty() && !deadline.hasExpired() && m_recorder->state() == QProcess::Running) {
        m_recorder->waitForReadyRead(20);
        m_recorded += m_recorder->readAllStandardOutput();
    }
}

QByteArray SoundServer::recordedSpeakers()
{
    if (m_recorder) {
        m_recorder->waitForReadyRead(0);
        m_recorded += m_recorder->readAllStandardOutput();
    }
    return m_recorded;
}

qsizetype SoundServer::recordingPosition() const
{
    return qsizetype(m_recordingSince.elapsed() * m_recordingRate / 1000);
}

bool SoundServer::waitForRecording(qsizetype samples, std::chrono::milliseconds bound)
{
    return QTest::qWaitFor([&] { return recordedSpeakers().size() / 2 >= samples; }, int(bound.count()));
}

bool SoundServer::waitForSpeakerSound(double threshold, std::chrono::milliseconds bound)
{
    return QTest::qWaitFor([&] { return onsetOf(samplesOf(recordedSpeakers()), threshold) >= 0; }, int(bound.count()));
}

void SoundServer::stopRecordingSpeakers()
{
    if (!m_recorder)
        return;
    recordedSpeakers();
    end(*m_recorder);
    m_recorded += m_recorder->readAllStandardOutput();
    m_recorder.reset();
}

NoSoundServer::NoSoundServer() : m_oldPulseServer(qgetenv("PULSE_SERVER"))
{
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_nowhere.filePath(QStringLiteral("native"))));
}

NoSoundServer::~NoSoundServer()
{
    restorePulseServer(m_oldPulseServer);
}

bool writeSpokenWav(const QString &text, const QString &path, const QString &voice, int wordsPerMinute)
{
    QStringList arguments{QStringLiteral("-w"), path};
    if (!voice.isEmpty())
        arguments << QStringLiteral("-v") << voice;
    if (wordsPerMinute > 0)
        arguments << QStringLiteral("-s") << QString::number(wordsPerMinute);
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), arguments << text);
    return espeak.waitForFinished(20000) && espeak.exitStatus() == QProcess::NormalExit && espeak.exitCode() == 0;
}

QByteArray wavSamples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray wav = file.readAll();
    if (!wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return {};
    // Walk the chunks to "data"; its stated size may be a placeholder, so take what is there.
    qsizetype offset = 12;
    while (offset + 8 <= wav.size()) {
        const QByteArray id = wav.mid(offset, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + offset + 4);
        if (id == "data")
            return wav.mid(offset + 8, std::min<qsizetype>(size, wav.size() - offset - 8));
        offset += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

} // namespace korvane::test
