#pragma once

#include "core/model/ComputerUseOperations.h"

namespace korvane {

class MacComputerUseService;

// The model's direct commands and assistant actions carried out by the computer-use service
// and its action dispatcher.
class MacComputerUseOperations final : public ComputerUseOperations {
public:
    explicit MacComputerUseOperations(MacComputerUseService &service) : m_service(service) {}

    bool canExecute(const QString &text) const override;
    Task<ComputerUseResult> execute(QString text) override;
    Task<ComputerUseResult> executeAction(AssistantAction action) override;

private:
    MacComputerUseService &m_service;
};

} // namespace korvane
