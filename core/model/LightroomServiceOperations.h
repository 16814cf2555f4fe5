#pragma once

#include "core/model/LightroomOperations.h"

namespace korvane {

class LightroomService;

// The model's Lightroom work carried out by the Lightroom service and its plug-in.
class LightroomServiceOperations final : public LightroomOperations {
public:
    explicit LightroomServiceOperations(LightroomService &service) : m_service(service) {}

    Task<bool> ping(bool autoStart) override;
    Task<QString> importFolder(QString path) override;
    Task<QString> applyPreset(QString name, std::optional<QStringList> targetPaths) override;
    Task<QString> cullPhoto(QString type, std::optional<QStringList> targetPaths) override;
    Task<QString> setRating(int value, std::optional<QStringList> targetPaths) override;
    Task<QString> adjustSlider(QString sliderName, double value, bool relative,
                               std::optional<QStringList> targetPaths) override;
    Task<QString> adjustSliders(QString adjustments, std::optional<QStringList> targetPaths) override;

private:
    LightroomService &m_service;
};

} // namespace korvane
