#pragma once

#include "async/Task.h"
#include "core/records/AssistantProvider.h"
#include "core/records/ComputerUseResult.h"

#include <QString>

namespace korvane {

// The direct Lightroom commands and structured actions the application model hands on.
class ComputerUseOperations {
public:
    virtual ~ComputerUseOperations() = default;

    // Whether the text is one direct Lightroom command.
    virtual bool canExecute(const QString &text) const = 0;
    // Parses the text again and runs the command; a failure is a result that explains it.
    virtual Task<ComputerUseResult> execute(QString text) = 0;
    // Runs the action a text reply asked for. A text reply never names an application, a window
    // element, a key or tray photos: Lightroom acts on its own selection.
    virtual Task<ComputerUseResult> executeAction(AssistantAction action) = 0;
};

} // namespace korvane
