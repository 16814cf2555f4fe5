#include "core/records/LocalEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace korvane {

namespace {

constexpr qint64 kMaxEnvFileSize = 1024 * 1024;
const QString kFileName = QStringLiteral(".env.local");

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

} // namespace

std::optional<QString> LocalEnvironment::value(const QString &key)
{
    const QByteArray fromProcess = qgetenv(key.toUtf8().constData());
    if (!fromProcess.isEmpty())
        return QString::fromLocal8Bit(fromProcess);
    for (const QString &file : candidateEnvFiles(QDir::currentPath(), ApplicationBundle::main())) {
        auto found = value(key, file);
        if (found && !found->isEmpty())
            return found;
    }
    return std::nullopt;
}

QStringList LocalEnvironment::candidateEnvFiles(const QString &workingDirectory, const ApplicationBundle &bundle)
{
    const QString bundleFolder = QFileInfo(bundle.path()).absolutePath();
    QStringList folders{
        workingDirectory,
        QFileInfo(bundleFolder).absolutePath(), // the folder that holds the bundle's folder
        bundleFolder,                           // the folder that holds the bundle
    };
    if (auto resources = bundle.resourcesPath())
        folders.append(*resources);

    QStringList files;
    for (const QString &folder : folders) {
        const QString file = QDir::cleanPath(QDir(folder).absoluteFilePath(kFileName));
        if (!files.contains(file))
            files.append(file);
    }
    return files;
}

std::optional<QString> LocalEnvironment::value(const QString &key, const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxEnvFileSize)
        return std::nullopt;
    const QByteArray bytes = f.read(kMaxEnvFileSize + 1);
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;

    // Lines end at a line feed; a carriage return before it is white space and trimmed away.
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq) != key)
            continue;
        QString result = line.mid(eq + 1);
        qsizetype start = 0;
        qsizetype end = result.size();
        while (start < end && isQuote(result.at(start)))
            ++start;
        while (end > start && isQuote(result.at(end - 1)))
            --end;
        return result.mid(start, end - start);
    }
    return std::nullopt;
}

} // namespace korvane
