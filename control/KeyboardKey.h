#pragma once

#include "platform/EventPoster.h"

#include <QString>

#include <optional>

namespace korvane {

// A key named in words ("command shift s", "escape", "5"): the name shown in messages, the
// virtual key code of the US keyboard layout when the name is one Korvane knows, and the
// modifier flags to press with it.
struct KeyboardKey {
    QString displayName; // modifiers and key name joined by "-", such as Command-Shift-S
    std::optional<quint16> keyCode;
    EventFlags modifiers = 0;

    bool operator==(const KeyboardKey &) const = default;

    // Modifier words ("command"/"cmd", "shift", "option"/"alt", "control"/"ctrl") count in any
    // position; the other words, joined by one blank, name the key. Every "key" in the text is
    // dropped first ("escape key"). Nothing when no key name remains.
    static std::optional<KeyboardKey> parse(const QString &words);
    // Command, Shift, Option, Control (those set, always in this order), then the key name with
    // each word capitalised.
    static QString displayNameFor(const QString &keyName, EventFlags modifiers);
    static std::optional<quint16> keyCodeFor(const QString &keyName);
};

} // namespace korvane
