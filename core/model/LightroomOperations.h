#pragma once

#include "async/Task.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// The Lightroom work the application model asks for. Every operation answers with the sentence
// to show the user, failures included. Target paths restrict an operation to those photo files;
// none lets Lightroom work on its own current photos.
class LightroomOperations {
public:
    virtual ~LightroomOperations() = default;

    // Whether the plug-in answers; with autoStart, starts its listener once when it does not.
    virtual Task<bool> ping(bool autoStart) = 0;
    virtual Task<QString> importFolder(QString path) = 0;
    virtual Task<QString> applyPreset(QString name, std::optional<QStringList> targetPaths) = 0;
    virtual Task<QString> cullPhoto(QString type, std::optional<QStringList> targetPaths) = 0;
    virtual Task<QString> setRating(int value, std::optional<QStringList> targetPaths) = 0;
    virtual Task<QString> adjustSlider(QString sliderName, double value, bool relative,
                                       std::optional<QStringList> targetPaths) = 0;
    virtual Task<QString> adjustSliders(QString adjustments, std::optional<QStringList> targetPaths) = 0;
};

} // namespace korvane
