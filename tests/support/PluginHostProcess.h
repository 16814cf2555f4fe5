#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

namespace korvane::test {

// korvane-pluginhost as a child process, for end-to-end tests: it stands where Lightroom Classic
// would, runs the plug-in from a home folder's Modules folder and answers on 127.0.0.1:54321.
// Tests that let it keep that port must be registered with LOCK_PORT; Options::listenPort moves
// the listener elsewhere.
//
// The executable is found, in this order, from the environment variable KORVANE_PLUGINHOST, from
// the path compiled in by the build (tests/pluginhost/CMakeLists.txt), or as
// ../../pluginhost/korvane-pluginhost relative to the test executable's folder. The plug-in files
// come from KORVANE_PLUGIN_DIR or the source tree's lightroom/plugin/.
class PluginHostProcess {
public:
    struct Options {
        // Catalog the host starts with (written to catalog.json in the home folder); empty for the
        // host's empty catalog.
        QByteArray catalogJson;
        // The home folder; empty for a temporary one of this object's own.
        QString home;
        // Copy the plug-in files and `token` into the home's plug-in folder. Leave it false when
        // the code under test installs the plug-in itself.
        bool installPlugin = true;
        // The bridge token to write; empty for a fresh random one.
        QString token;
        QStringList extraArguments;
        // Let the plug-in listen on this port instead of its own (0: its own, 54321). A test
        // that keeps the plug-in's port must be registered with LOCK_PORT.
        quint16 listenPort = 0;
    };

    PluginHostProcess();
    explicit PluginHostProcess(Options options);
    ~PluginHostProcess(); // stops the host if it still runs

    PluginHostProcess(const PluginHostProcess &) = delete;
    PluginHostProcess &operator=(const PluginHostProcess &) = delete;

    static QString executable();
    static QString pluginSourceFolder();
    // The plug-in folder below a home folder, where the application installs the plug-in.
    static QString pluginFolder(const QString &home);
    // Copies the plug-in's Lua files from pluginSourceFolder() into `folder`, creating it and
    // replacing files already there, and makes its private log files as the application's
    // installation does. Warns and returns false when a file cannot be copied.
    static bool copyPluginFiles(const QString &folder);

    // Starts the host and waits, for at most `bound`, until it reports that the plug-in listens.
    bool start(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Sends "quit" and waits for the exit; kills the host if it does not go within `bound`.
    // Returns whether it exited on its own with code 0.
    bool stop(std::chrono::milliseconds bound = std::chrono::seconds(5));

    QString home() const { return m_home; }
    QString pluginFolder() const { return pluginFolder(m_home); }
    QString catalogPath() const { return m_catalogPath; }
    QString token() const { return m_token; }
    // The port the plug-in listens on, once start() has succeeded.
    quint16 port() const { return m_port; }

    // One control command line (see docs/pluginhost.md): "menu TITLE", "select ID-OR-PATH", ...
    void sendControl(const QString &line);
    // The first line, from now on or already read, that starts with `prefix`; waits at most `bound`.
    std::optional<QString> waitForLine(const QString &prefix, std::chrono::milliseconds bound = std::chrono::seconds(5));
    // The catalog as the host holds it now ("catalog" command).
    std::optional<QJsonObject> catalog(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // A photo's field in a catalog the host reported, found by path; with `developKey`, one of
    // its develop settings. Undefined when there is no such photo or field.
    static QJsonValue photoField(const QJsonObject &catalog, const QString &path, const char *key,
                                 const char *developKey = nullptr);
    // Every "dialog:" line so far, parsed.
    QList<QJsonObject> dialogs();

    // Sends one plug-in command with this host's token and a fresh request id (unless the command
    // has one) over TCP, and waits for its reply file, which it reads and deletes.
    std::optional<QJsonObject> command(QJsonObject command, std::chrono::milliseconds bound = std::chrono::seconds(8));

    QStringList output() { readOutput(); return m_lines; }
    QString errorOutput();
    QProcess &process() { return m_process; }

private:
    void readOutput();

    Options m_options;
    QTemporaryDir m_temporaryHome;
    QString m_home;
    QString m_catalogPath;
    QString m_token;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
    qsizetype m_consumed = 0; // lines before this index have been returned by waitForLine
    quint16 m_port = 0;
};

} // namespace korvane::test
