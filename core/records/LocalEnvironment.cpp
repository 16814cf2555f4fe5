#include "core/records/LocalEnvironment.h"

#include "core/records/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// A few key lines; a larger file is not one of ours.
constexpr qint64 kMaxEnvFileSize = 64 * 1024;
const QString kFileName = QStringLiteral(".env.local");

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

void logSkipped(const QString &file, const char *why)
{
    DebugLog::append(QStringLiteral("Skipped %1: %2.").arg(file, QLatin1String(why)));
}

// The bytes of `file`, or nothing. The working folder may be one that other users write to (/tmp),
// so only a file that the user (or root) owns and that no one else may write can supply a key. The
// open never blocks, so a FIFO planted there cannot hang the lookup; the checks are made on what
// was opened, so the file cannot be swapped between check and read.
std::optional<QByteArray> readPrivateFile(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt; // missing or unreadable: as if absent
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
        logSkipped(file, "not a regular file");
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        logSkipped(file, "owned by another user");
        return std::nullopt;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        logSkipped(file, "writable by other users");
        return std::nullopt;
    }

    QByteArray bytes(kMaxEnvFileSize + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + size, size_t(bytes.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        size += n;
    }
    if (size > kMaxEnvFileSize) {
        logSkipped(file, "larger than 64 KiB");
        return std::nullopt;
    }
    bytes.truncate(size);
    return bytes;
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
    const std::optional<QByteArray> bytes = readPrivateFile(file);
    if (!bytes)
        return std::nullopt;
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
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
