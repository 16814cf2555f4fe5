#include "core/records/DebugLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

QString logFileIn(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("app_debug.log"));
}

} // namespace

QString DebugLog::folderPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("korvane"));
}

QString DebugLog::filePath()
{
    return logFileIn(folderPath());
}

QString DebugLog::previousFilePath()
{
    return filePath() + QStringLiteral(".1");
}

QString DebugLog::cut(const QString &value, qsizetype limit)
{
    if (value.size() <= limit)
        return value;
    qsizetype keep = limit;
    // A surrogate pair stays whole, so the kept part is still valid text.
    if (keep > 0 && value.at(keep - 1).isHighSurrogate())
        --keep;
    return value.left(keep) + QStringLiteral("... [cut: %1 characters in all]").arg(value.size());
}

QString DebugLog::escapeControlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void DebugLog::append(const QString &message)
{
    static QMutex mutex;
    const QString line = QLatin1Char('[')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        + QStringLiteral("] ") + escapeControlCharacters(cut(message, kMaxEntryLength)) + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();

    QMutexLocker lock(&mutex);
    const QString folder = folderPath();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QByteArray path = QFile::encodeName(logFileIn(folder));
    // O_APPEND writes one entry in one call; O_NOFOLLOW keeps the log from being redirected
    // through a planted link.
    const auto openLog = [&path]() {
        return ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    };
    int fd = openLog();
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size >= kMaxFileBytes) {
        // The full file becomes the previous part (a rename keeps its mode) and a new one begins.
        ::close(fd);
        ::rename(path.constData(), QFile::encodeName(previousFilePath()).constData());
        fd = openLog();
        if (fd < 0)
            return;
    }
    ::fchmod(fd, 0600);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
}

} // namespace korvane
