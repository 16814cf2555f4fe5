#pragma once

#include <QPointF>
#include <QString>

namespace korvane {

// Modifier flags carried by a synthetic event, with the window system's own values.
using EventFlags = quint64;
namespace EventFlag {
inline constexpr EventFlags Shift = 0x20000;
inline constexpr EventFlags Control = 0x40000;
inline constexpr EventFlags Alternate = 0x80000;
inline constexpr EventFlags Command = 0x100000;
} // namespace EventFlag

// One synthetic key event: a virtual key code with modifier flags, or (with key code 0) the UTF-16
// code units of the text the event types.
struct KeyboardEvent {
    bool keyDown = true;
    quint16 keyCode = 0;
    EventFlags flags = 0;
    QString unicodeText;

    bool operator==(const KeyboardEvent &) const = default;
};

// One synthetic left-button event at a point in screen coordinates.
struct MouseEvent {
    enum class Type { LeftDown, LeftUp };
    Type type = Type::LeftDown;
    QPointF location;

    bool operator==(const MouseEvent &) const = default;
};

// Posts synthetic keyboard and mouse events as if they came from the hardware: from an event
// source with the system-wide hardware state, at the point where hardware events enter the
// window system. Events reach whatever application and element have the focus.
class EventPoster {
public:
    virtual ~EventPoster() = default;

    // False when the event could not be created; it is then not posted.
    virtual bool post(const KeyboardEvent &event) = 0;
    virtual bool post(const MouseEvent &event) = 0;
};

} // namespace korvane
