#pragma once

#include <QString>

namespace korvane {

// The application's debug log, app_debug.log in the user's state folder
// ($XDG_STATE_HOME/korvane, by default ~/.local/state/korvane; folder 0700, file 0600).
// One line per entry: "[yyyy-MM-dd HH:mm:ss.SSS] message". Entries may come from any thread and
// never interleave; control characters in a message are escaped so an entry stays one line.
// Write errors are ignored: logging never disturbs the caller.
class DebugLog {
public:
    DebugLog() = delete;

    static void append(const QString &message);

    static QString folderPath();
    static QString filePath();

    // Escapes line breaks and other control characters (\n, \r, \t, \xNN).
    static QString escapeControlCharacters(const QString &text);
};

} // namespace korvane
