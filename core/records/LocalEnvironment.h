#pragma once

#include "core/records/ApplicationBundle.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// Looks a variable up in the process environment, then in .env.local files beside the working
// directory and the application bundle. Nothing is cached: every call reads everything anew.
class LocalEnvironment {
public:
    LocalEnvironment() = delete;

    // The variable's value, or nothing.
    static std::optional<QString> value(const QString &key);

    // The .env.local files to try, in order, without repeats; existence is not checked.
    static QStringList candidateEnvFiles(const QString &workingDirectory, const ApplicationBundle &bundle);
    // The value of the first line in `file` that names `key`, or nothing. Only a regular file of at
    // most 64 KiB, owned by the user or root and writable by no one else, is read; any other is
    // skipped with a line in the debug log.
    static std::optional<QString> value(const QString &key, const QString &file);
};

} // namespace korvane
