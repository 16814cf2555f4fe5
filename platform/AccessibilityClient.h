#pragma once

#include <QHashFunctions>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace korvane {

// One element of an application's user interface as the Accessibility interface hands it out:
// an opaque reference. Two references are equal when they name the same element.
class AccessibilityElement {
public:
    AccessibilityElement() = default;
    explicit AccessibilityElement(quint64 id) : m_id(id) {}

    quint64 id() const { return m_id; }
    bool isNull() const { return m_id == 0; }
    bool operator==(const AccessibilityElement &) const = default;

private:
    quint64 m_id = 0;
};

inline size_t qHash(const AccessibilityElement &element, size_t seed = 0) noexcept
{
    return ::qHash(element.id(), seed);
}

// The value of one attribute: a text, a number, a Boolean, a position, a size, one element (such
// as "AXParent") or an array of elements (such as "AXChildren").
using AccessibilityValue =
    std::variant<QString, double, bool, QPointF, QSizeF, AccessibilityElement, QList<AccessibilityElement>>;

// The Accessibility interface through which Korvane reads and drives another application's
// window. Every call may block while the other application answers.
class AccessibilityClient {
public:
    virtual ~AccessibilityClient() = default;

    // Whether this process may use the interface. With `prompt`, the system asks the user to
    // allow it when it may not.
    virtual bool isProcessTrusted(bool prompt) = 0;
    // The element that stands for the whole application with this process identifier.
    virtual AccessibilityElement applicationElement(qint64 pid) = 0;
    // The attribute's value; nothing when it is missing or cannot be read.
    virtual std::optional<AccessibilityValue> attribute(const AccessibilityElement &element, const QString &name) = 0;
    // True when the application accepted the new value.
    virtual bool setAttribute(const AccessibilityElement &element, const QString &name,
                              const AccessibilityValue &value) = 0;
    // The names of the actions the element offers; nothing when they cannot be read.
    virtual std::optional<QStringList> actionNames(const AccessibilityElement &element) = 0;
    // True when the application reports that it performed the action.
    virtual bool performAction(const AccessibilityElement &element, const QString &action) = 0;
};

} // namespace korvane
