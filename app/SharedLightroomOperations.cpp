#include "app/SharedLightroomOperations.h"

#include "control/LightroomWindowFallbacks.h"
#include "lightroom/LightroomService.h"

#include <memory>

namespace korvane {

LightroomService &applicationLightroomService()
{
    static LightroomService &service = []() -> LightroomService & {
        LightroomService &shared = LightroomService::shared();
        shared.setFallbacks(std::make_shared<LightroomWindowFallbacks>());
        return shared;
    }();
    return service;
}

LightroomServiceOperations &SharedLightroomOperations::operations()
{
    if (!m_operations)
        m_operations.emplace(applicationLightroomService());
    return *m_operations;
}

} // namespace korvane
