#pragma once

#include "control/KeyboardKey.h"
#include "platform/AccessibilityClient.h"
#include "platform/EventPoster.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace korvane {

class Workspace;

// The outcome of one operation on another application's window.
struct UIAutomationResult {
    enum class Kind { Success, Failure, AccessibilityNotTrusted };
    Kind kind = Kind::Failure;
    QString message; // empty for AccessibilityNotTrusted

    static UIAutomationResult success(QString message) { return {Kind::Success, std::move(message)}; }
    static UIAutomationResult failure(QString message) { return {Kind::Failure, std::move(message)}; }
    static UIAutomationResult accessibilityNotTrusted() { return {Kind::AccessibilityNotTrusted, {}}; }
    bool operator==(const UIAutomationResult &) const = default;
};

// One control of a window that a user could act on, as listed for the user and the models.
struct UIElementDescription {
    QString role;
    QString subrole;
    QString name;
    std::optional<QString> description;
    std::optional<QString> value;

    bool operator==(const UIElementDescription &) const = default;

    // Keys "role", "subrole", "name", and "description" and "value" only when present.
    QJsonObject toJson() const;
    // Nothing when "role", "subrole" or "name" is not a string.
    static std::optional<UIElementDescription> fromJson(const QJsonObject &object);
};

// Reads and drives the frontmost application's window through the Accessibility interface: lists
// the controls a user could act on, finds the control that best matches a spoken or typed name,
// presses or clicks it, focuses a text field, types, and presses keys with synthetic events.
// Every operation that touches another application asks the platform first whether Korvane is
// trusted for Accessibility, with the system's permission prompt, so a user who has not granted
// it is asked at the moment it is needed.
//
// Synchronous; the calls block while the other application answers. Main thread.
class UIAutomationService {
public:
    // What a name search looks for.
    enum class ElementPurpose { Click, Field };
    struct ElementCandidate {
        AccessibilityElement element;
        int score = 0;
    };

    // Null arguments take the platform's facilities.
    explicit UIAutomationService(Workspace *workspace = nullptr, AccessibilityClient *accessibility = nullptr,
                                 EventPoster *events = nullptr);

    QList<UIElementDescription> getVisibleElements();
    UIAutomationResult clickVisibleElement(const QString &name);
    UIAutomationResult focusField(const QString &name);
    UIAutomationResult typeText(const QString &text);
    UIAutomationResult typeText(const QString &text, const QString &field);
    UIAutomationResult pressKey(const KeyboardKey &key);

    // The events themselves, each posted down then up with no pause.
    void postKey(quint16 keyCode, EventFlags modifiers);
    void postText(const QString &text);
    void postClick(QPointF point);

    std::optional<AccessibilityElement> findElement(const QString &name, const AccessibilityElement &root,
                                                    ElementPurpose purpose);
    std::optional<ElementCandidate> candidate(const AccessibilityElement &element, const QString &normalizedTarget,
                                              ElementPurpose purpose);
    // Lower-cased letters, digits and white space only, blanks collapsed to one.
    static QString normalized(const QString &text);
    QStringList elementTextValues(const AccessibilityElement &element);
    QList<AccessibilityElement> children(const AccessibilityElement &element);
    std::optional<QString> stringAttribute(const QString &name, const AccessibilityElement &element);
    QStringList actionNames(const AccessibilityElement &element);
    static bool isTextInput(const QString &role, const QString &subrole);
    static bool isClickable(const QString &role, const QString &subrole);
    std::optional<QPointF> centerPoint(const AccessibilityElement &element);

    // The listing stops after this many elements taken from the walk's queue, repeats included.
    static constexpr int kListingStepLimit = 1500;

private:
    std::optional<AccessibilityElement> frontmostApplicationElement();
    // Breadth first through every children attribute, each element visited once; with a limit,
    // the walk stops after that many elements taken from its queue, repeats included.
    void walk(const AccessibilityElement &root, std::optional<int> stepLimit,
              const std::function<void(const AccessibilityElement &)> &visit);
    // After the trust check, the element a click or a focus acts on, or why there is none.
    std::variant<UIAutomationResult, AccessibilityElement> locate(const QString &target, ElementPurpose purpose,
                                                                  const QString &notFound);

    Workspace &m_workspace;
    AccessibilityClient &m_accessibility;
    EventPoster &m_events;
};

} // namespace korvane
