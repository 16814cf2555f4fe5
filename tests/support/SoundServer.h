#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

namespace korvane::test {

// A private PulseAudio server for tests that need real sound, never the desktop's or a
// system-wide one. It lives in a temporary runtime folder with its own socket, and while it runs
// this process's sound clients (and the children started with environment()) talk to it alone.
//
// Its devices: the default sink "speaker", whose monitor records what the speakers play, and the
// default source "vmic", a virtual microphone that plays what is written to the sink "micfeed".
// Null sinks that no low-latency stream keeps busy render in blocks of up to two seconds, so the
// first sound of a fresh stream may take that long to show up; two silent keep-alive streams make
// both sinks render in small blocks from the start.
//
// Everything it starts is stopped by the process id it started, and ends with the test process
// if that dies first.
class SoundServer {
public:
    enum class Devices { VirtualMicAndSpeaker, None };

    explicit SoundServer(Devices devices = Devices::VirtualMicAndSpeaker);
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // Starts the server and waits until sound flows. False, with the reason in error(), when the
    // server would not start.
    bool start();
    void stop();
    // Stops the server as a crash or a restart of the user's own would: its clients lose it, the
    // address stays this process's sound server, and start() brings it back there.
    void stopKeepingAddress();
    bool isRunning() const;
    QString error() const { return m_error; }

    // "unix:<socket>", what PULSE_SERVER holds while the server runs.
    QString address() const;
    // The environment for a child process that should use this server.
    QProcessEnvironment environment() const;
    // Runs one of the server's command-line clients (pactl, paplay, ...) against it; true when it
    // exits with 0 within the bound.
    bool runClient(const QString &program, const QStringList &arguments,
                   std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

    // Plays a sound file into the virtual microphone; returns at once, the sound takes its time.
    void playIntoMicrophone(const QString &soundFile);
    // Waits until what playIntoMicrophone() started has been played out.
    bool waitMicrophonePlayed(std::chrono::milliseconds bound = std::chrono::seconds(20));

    // Records what the speakers play from now on, as 16-bit mono samples at `sampleRate`; returns
    // once the recording has begun. It runs without a break (silence included) and reaches this
    // process a little late,
    // later on a busy machine; so tests place events on the recording's own timeline with
    // recordingPosition() and wait for it with waitForRecording(), never for a fixed time.
    void startRecordingSpeakers(int sampleRate);
    // Everything recorded so far.
    QByteArray recordedSpeakers();
    // The sample of the recording that sounds now, or a later one: counted from the moment the
    // recording was asked for, before it really began.
    qsizetype recordingPosition() const;
    // Runs the event loop until the recording holds `samples` samples; false when the bound passes.
    bool waitForRecording(qsizetype samples, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Runs the event loop until the recording holds a sample louder than `threshold`; false when
    // none comes within the bound.
    bool waitForSpeakerSound(double threshold = 0.05, std::chrono::milliseconds bound = std::chrono::seconds(5));
    void stopRecordingSpeakers();

private:
    std::unique_ptr<QProcess> startClient(const QString &program, const QStringList &arguments) const;
    static void end(QProcess &process);

    Devices m_devices;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QProcess m_server;
    std::vector<std::unique_ptr<QProcess>> m_keepAlive;
    std::unique_ptr<QProcess> m_microphone;
    std::unique_ptr<QProcess> m_recorder;
    QByteArray m_recorded;
    QElapsedTimer m_recordingSince;
    int m_recordingRate = 0;
    QByteArray m_oldPulseServer;
    bool m_pointsPulseServer = false; // PULSE_SERVER holds address()
    QString m_error;
};

// For its lifetime, points this process's sound clients at a socket nobody listens on, as on a
// machine without a sound server.
class NoSoundServer {
public:
    NoSoundServer();
    ~NoSoundServer();
    NoSoundServer(const NoSoundServer &) = delete;
    NoSoundServer &operator=(const NoSoundServer &) = delete;

private:
    QTemporaryDir m_nowhere;
    QByteArray m_oldPulseServer;
};

// Writes `text` spoken by espeak-ng (22050 Hz, mono, 16-bit) to a WAV file, in its default voice
// and speed unless `voice` ("en-us+f3") or `wordsPerMinute` are given; false on failure.
bool writeSpokenWav(const QString &text, const QString &path, const QString &voice = {}, int wordsPerMinute = 0);
// The 16-bit samples of a mono WAV file as written by writeSpokenWav(), without the header.
QByteArray wavSamples(const QString &path);

} // namespace korvane::test
