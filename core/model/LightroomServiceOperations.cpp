#include "core/model/LightroomServiceOperations.h"

#include "lightroom/LightroomService.h"

namespace korvane {

Task<bool> LightroomServiceOperations::ping(bool autoStart)
{
    return m_service.ping(autoStart);
}

Task<QString> LightroomServiceOperations::importFolder(QString path)
{
    return m_service.importFolder(std::move(path));
}

Task<QString> LightroomServiceOperations::applyPreset(QString name, std::optional<QStringList> targetPaths)
{
    return m_service.applyPreset(std::move(name), std::move(targetPaths));
}

Task<QString> LightroomServiceOperations::cullPhoto(QString type, std::optional<QStringList> targetPaths)
{
    return m_service.cullPhoto(std::move(type), std::move(targetPaths));
}

Task<QString> LightroomServiceOperations::setRating(int value, std::optional<QStringList> targetPaths)
{
    return m_service.setRating(value, std::move(targetPaths));
}

Task<QString> LightroomServiceOperations::adjustSlider(QString sliderName, double value, bool relative,
                                                       std::optional<QStringList> targetPaths)
{
    return m_service.adjustSlider(std::move(sliderName), value, relative, std::move(targetPaths));
}

Task<QString> LightroomServiceOperations::adjustSliders(QString adjustments, std::optional<QStringList> targetPaths)
{
    return m_service.adjustSliders(std::move(adjustments), std::move(targetPaths));
}

} // namespace korvane
