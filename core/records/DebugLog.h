#pragma once

#include <QString>

namespace korvane {

// The application's debug log, app_debug.log in the user's state folder
// ($XDG_STATE_HOME/korvane, by default ~/.local/state/korvane; folder 0700, file 0600).
// One line per entry: "[yyyy-MM-dd HH:mm:ss.SSS] message". Entries may come from any thread and
// never interleave; control characters in a message are escaped so an entry stays one line.
// Write errors are ignored: logging never disturbs the caller.
//
// Entries quote what peers send (transcripts, tool arguments, server errors), so the log is
// bounded twice: each quoted value is cut with cut(), every entry as a whole at kMaxEntryLength,
// and once the file has grown past kMaxFileBytes it is moved to app_debug.log.1 (replacing the
// earlier one) and a fresh file begins.
class DebugLog {
public:
    DebugLog() = delete;

    static constexpr qsizetype kMaxValueLength = 4096;  // characters of one quoted value
    static constexpr qsizetype kMaxEntryLength = 16384; // characters of one entry
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    static void append(const QString &message);

    // `value` itself when it has at most `limit` characters; otherwise its first `limit`
    // characters followed by a mark that it was cut and how long it was.
    static QString cut(const QString &value, qsizetype limit = kMaxValueLength);

    static QString folderPath();
    static QString filePath();
    // Where the earlier part of the log is kept.
    static QString previousFilePath();

    // Escapes line breaks and other control characters (\n, \r, \t, \xNN).
    static QString escapeControlCharacters(const QString &text);
};

} // namespace korvane
