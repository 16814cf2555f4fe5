#include "core/model/MacComputerUseOperations.h"

#include "control/MacComputerUseService.h"

namespace korvane {

bool MacComputerUseOperations::canExecute(const QString &text) const
{
    return m_service.canExecute(text);
}

Task<ComputerUseResult> MacComputerUseOperations::execute(QString text)
{
    return m_service.execute(std::move(text));
}

Task<ComputerUseResult> MacComputerUseOperations::executeAction(AssistantAction action)
{
    // A text reply names no application, window element, key or tray photos: those stay absent.
    return m_service.executeAction(ComputerUseAction::fromAssistantAction(action));
}

} // namespace korvane
