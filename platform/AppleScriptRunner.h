#pragma once

#include <QString>

namespace korvane {

// The outcome of one script: its result as text, or the error message of a failed run.
struct AppleScriptResult {
    bool succeeded = false;
    QString stringValue;
    QString errorMessage;

    static AppleScriptResult success(QString value) { return {true, std::move(value), {}}; }
    static AppleScriptResult failure(QString message) { return {false, {}, std::move(message)}; }
};

// Runs AppleScript source synchronously on the calling thread.
class AppleScriptRunner {
public:
    virtual ~AppleScriptRunner() = default;
    virtual AppleScriptResult run(const QString &source) = 0;
};

} // namespace korvane
