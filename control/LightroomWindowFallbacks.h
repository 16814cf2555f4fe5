#pragma once

#include "control/UIAutomationService.h"
#include "lightroom/LightroomFallbacks.h"

#include <functional>
#include <optional>

namespace korvane {

class AccessibilityClient;
class Clock;
class EventPoster;
class Workspace;

struct LightroomWindowFallbacksOptions {
    Workspace *workspace = nullptr;               // null: the platform's workspace
    AccessibilityClient *accessibility = nullptr; // null: the platform's Accessibility interface
    EventPoster *events = nullptr;                // null: the platform's event poster
    Clock *clock = nullptr;                       // null: the system clock
};

// Drives Lightroom Classic's window when its plug-in does not answer: sets develop sliders
// through the Accessibility interface and presses Lightroom's own shortcuts for flags, ratings
// and the next or previous photo. The application hands one to LightroomService::setFallbacks().
//
// Keys are pressed only into Lightroom: when no Lightroom runs, or it does not come to the
// front when activated, nothing is pressed and the sentence says why.
class LightroomWindowFallbacks final : public LightroomFallbacks {
public:
    explicit LightroomWindowFallbacks(LightroomWindowFallbacksOptions options = {});

    Task<QString> adjustSlidersThroughAccessibility(QString adjustments) override;
    Task<QString> pressFlagKey(QString type) override;
    Task<QString> pressRatingKey(int rating) override;
    Task<QString> pressNavigationKey(QString direction) override;

    // One slider: true when the new value was written and reads back as written.
    bool adjustSliderAccessibility(const QString &sliderName, double value, bool relative);
    std::optional<AccessibilityElement> findSliderDirectly(const AccessibilityElement &element, const QString &sliderName);
    std::optional<AccessibilityElement> findSliderByTextLabel(const AccessibilityElement &element,
                                                              const QString &sliderName);

private:
    struct Sentences {
        QString simulated;    // followed by the key press's message
        QString failed;       // followed by the key press's message
        QString notTrusted;
    };
    Task<QString> pressLightroomKey(QString word, Sentences sentences);
    // Whether the application with this pid is the one in front now.
    bool isFrontmost(qint64 pid) const;
    using TreeMatch = std::function<std::optional<AccessibilityElement>(const AccessibilityElement &)>;
    // Depth first through "AXChildren", each element once: the first element for which `match`
    // gives a result, that result.
    std::optional<AccessibilityElement> firstInTree(const AccessibilityElement &root, const TreeMatch &match);
    std::optional<AccessibilityElement> sliderAmong(const QList<AccessibilityElement> &elements);
    QString role(const AccessibilityElement &element);

    Workspace &m_workspace;
    AccessibilityClient &m_accessibility;
    Clock &m_clock;
    UIAutomationService m_automation;
};

} // namespace korvane
