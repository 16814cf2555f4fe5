// korvane-pluginhost: runs Lightroom Classic plug-ins on a machine without Lightroom. It loads the
// plug-ins, gives them a catalog from a JSON file or a folder of images, and takes control
// commands on standard input (see docs/pluginhost.md).
#include "pluginhost/HostCatalog.h"
#include "pluginhost/PluginHost.h"
#include "pluginhost/PluginRuntime.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace korvane;
using namespace korvane::pluginhost;

namespace {

constexpr int kBadInput = 2;
constexpr int kPluginFailed = 3;

void writeLine(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int fail(int code, const QString &message)
{
    writeLine(stderr, QStringLiteral("korvane-pluginhost: ") + message);
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvane-pluginhost"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs Lightroom Classic plug-ins with a stand-in catalog."));
    parser.addHelpOption();
    const QCommandLineOption pluginOption(QStringLiteral("plugin"), QStringLiteral("Load this .lrplugin folder only."), QStringLiteral("DIR"));
    const QCommandLineOption catalogOption(QStringLiteral("catalog"), QStringLiteral("Catalog JSON file, written back after every change."), QStringLiteral("FILE"));
    const QCommandLineOption photosOption(QStringLiteral("photos"), QStringLiteral("Make a catalog of the photo files in this folder."), QStringLiteral("DIR"));
    const QCommandLineOption portOption(QStringLiteral("listen-port"),
                                        QStringLiteral("Let plug-in sockets listen on this port instead of the one they ask for."),
                                        QStringLiteral("PORT"));
    parser.addOptions({pluginOption, catalogOption, photosOption, portOption});
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(kBadInput, QStringLiteral("unexpected argument %1 (see --help)").arg(parser.positionalArguments().first()));
    if (parser.isSet(catalogOption) && parser.isSet(photosOption))
        return fail(kBadInput, QStringLiteral("--catalog and --photos exclude each other"));

    std::optional<quint16> listenPort;
    if (parser.isSet(portOption)) {
        bool valid = false;
        const uint port = parser.value(portOption).toUInt(&valid);
        if (!valid || port > 65535)
            return fail(kBadInput, QStringLiteral("--listen-port takes a port number from 0 to 65535"));
        listenPort = quint16(port);
    }

    QString error;
    std::optional<HostCatalog> catalog;
    QString catalogLine;
    if (parser.isSet(catalogOption)) {
        const QString path = QDir::current().absoluteFilePath(parser.value(catalogOption));
        catalog = HostCatalog::fromFile(path, &error);
        catalogLine = path;
    } else if (parser.isSet(photosOption)) {
        const QString folder = QDir::current().absoluteFilePath(parser.value(photosOption));
        catalog = HostCatalog::fromPhotoFolder(folder, &error);
        catalogLine = QStringLiteral("photos in %1 (not saved)").arg(folder);
    } else {
        catalog = HostCatalog::fromJson("{}", &error);
        catalogLine = QStringLiteral("empty (not saved)");
    }
    if (!catalog)
        return fail(kBadInput, error);

    QStringList folders;
    if (parser.isSet(pluginOption)) {
        folders << QDir::current().absoluteFilePath(parser.value(pluginOption));
    } else {
        const QString home = QDir::homePath();
        folders = PluginHost::installedPlugins(home);
        if (folders.isEmpty())
            return fail(kBadInput, QStringLiteral("no .lrplugin folder in %1").arg(PluginHost::modulesFolder(home)));
    }

    PluginHost host(
        Clock::system(), std::move(*catalog), [](const QString &line) { writeLine(stdout, line); },
        [](const QString &line) { writeLine(stderr, line); });
    host.setListenPort(listenPort);
    writeLine(stdout, QStringLiteral("catalog: %1 (%2 photos)").arg(catalogLine).arg(host.catalog().photos().size()));
    for (const QString &folder : std::as_const(folders)) {
        if (!QFileInfo(folder).isDir())
            return fail(kBadInput, QStringLiteral("no plug-in folder %1").arg(folder));
        if (!host.loadPlugin(folder, &error))
            return fail(kPluginFailed, error);
    }

    // Control commands, one per line; the end of standard input quits, so a host whose parent
    // has gone does not linger.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&]() {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, qsizetype(count));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (!host.handleControlLine(line)) {
                input.setEnabled(false);
                QCoreApplication::exit(0);
                return;
            }
        }
    });
    return app.exec();
}
