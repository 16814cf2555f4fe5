#pragma once

#include "core/model/LightroomOperations.h"
#include "core/model/LightroomServiceOperations.h"

#include <optional>

namespace korvane {

class LightroomService;

// The process-wide Lightroom service as the application runs it: made on first use, which
// installs the plug-in, and given the window-control fallbacks, so that a plug-in that does not
// answer falls back to driving Lightroom's window.
LightroomService &applicationLightroomService();

// The model's Lightroom work through the process-wide Lightroom service, which is made (and
// which installs the plug-in) at the first call rather than when the model is built: start-up
// leaves that to the end of launching, after the window has been drawn.
class SharedLightroomOperations final : public LightroomOperations {
public:
    Task<bool> ping(bool autoStart) override { return operations().ping(autoStart); }
    Task<QString> importFolder(QString path) override { return operations().importFolder(std::move(path)); }
    Task<QString> applyPreset(QString name, std::optional<QStringList> targetPaths) override
    {
        return operations().applyPreset(std::move(name), std::move(targetPaths));
    }
    Task<QString> cullPhoto(QString type, std::optional<QStringList> targetPaths) override
    {
        return operations().cullPhoto(std::move(type), std::move(targetPaths));
    }
    Task<QString> setRating(int value, std::optional<QStringList> targetPaths) override
    {
        return operations().setRating(value, std::move(targetPaths));
    }
    Task<QString> adjustSlider(QString sliderName, double value, bool relative,
                               std::optional<QStringList> targetPaths) override
    {
        return operations().adjustSlider(std::move(sliderName), value, relative, std::move(targetPaths));
    }
    Task<QString> adjustSliders(QString adjustments, std::optional<QStringList> targetPaths) override
    {
        return operations().adjustSliders(std::move(adjustments), std::move(targetPaths));
    }

private:
    LightroomServiceOperations &operations();

    std::optional<LightroomServiceOperations> m_operations;
};

} // namespace korvane
