#pragma once

#include "control/KeyboardKey.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace korvane {

class Workspace;

// One direct command for Lightroom or for Lightroom's window, read from free text.
namespace lightroom_command {
struct OpenLightroom {
    QString name; // the application wish, as the user wrote it
    bool operator==(const OpenLightroom &) const = default;
};
struct ClickElement {
    QString name;
    bool operator==(const ClickElement &) const = default;
};
struct TypeText {
    QString text;
    bool operator==(const TypeText &) const = default;
};
struct TypeTextIntoField {
    QString text;
    QString field;
    bool operator==(const TypeTextIntoField &) const = default;
};
struct PressKey {
    KeyboardKey key;
    bool operator==(const PressKey &) const = default;
};
struct AdjustSlider {
    QString sliderName;
    double value = 0;
    bool relative = true;
    bool operator==(const AdjustSlider &) const = default;
};
// No rule of the parser yields this one; the computer-use service runs it when handed one.
struct AdjustSliders {
    QString adjustments;
    bool operator==(const AdjustSliders &) const = default;
};
struct ApplyPreset {
    QString name;
    bool operator==(const ApplyPreset &) const = default;
};
struct ImportFolder {
    QString path; // as written
    bool operator==(const ImportFolder &) const = default;
};
struct CullPhoto {
    QString type; // "pick", "reject" or "unflag"
    bool operator==(const CullPhoto &) const = default;
};
struct SetRating {
    int value = 0; // 0 to 5
    bool operator==(const SetRating &) const = default;
};
struct Navigate {
    QString direction; // "next" or "prev"
    bool operator==(const Navigate &) const = default;
};
struct InspectUI {
    bool operator==(const InspectUI &) const = default;
};
struct GetStatus {
    bool operator==(const GetStatus &) const = default;
};
} // namespace lightroom_command

using LightroomComputerUseCommand =
    std::variant<lightroom_command::OpenLightroom, lightroom_command::ClickElement, lightroom_command::TypeText,
                 lightroom_command::TypeTextIntoField, lightroom_command::PressKey, lightroom_command::AdjustSlider,
                 lightroom_command::AdjustSliders, lightroom_command::ApplyPreset, lightroom_command::ImportFolder,
                 lightroom_command::CullPhoto, lightroom_command::SetRating, lightroom_command::Navigate,
                 lightroom_command::InspectUI, lightroom_command::GetStatus>;

// Whether the frontmost application is Lightroom: its name or, failing that, its bundle
// identifier, lower-cased, contains "lightroom". Asked afresh on every call.
bool isLightroomFrontmost(const Workspace &workspace);

// The one rule for opening the application: "open", "launch" or "start", a blank, and a wish
// that mentions Lightroom ("Open Lightroom Classic" gives "Lightroom Classic").
class LightroomLaunchCommandParser {
public:
    static std::optional<QString> parse(const QString &text);
};

// Decides, with fixed keyword rules and no model, whether a typed or spoken text is a direct
// command for Lightroom or its window, and which one. Rules are tried in a fixed order and the
// first that matches decides. Keywords are found in the lower-cased text; values are taken from
// the text as written, so names and paths keep their case. Except for the slider, inspect and
// launch rules, a text counts only when it mentions Lightroom ("lightroom" or "lr ") or
// Lightroom is the frontmost application.
class LightroomCommandParser {
public:
    // Null: the platform's workspace.
    explicit LightroomCommandParser(const Workspace *workspace = nullptr);

    std::optional<LightroomComputerUseCommand> parse(const QString &text) const;
    bool isLightroomFrontmost() const;

    // The single rules, each on the text form that parse() hands it.
    static bool asksForStatus(const QString &lowerText);
    static std::optional<QString> importFolderPath(const QString &trimmedText);
    static std::optional<QString> presetName(const QString &trimmedText);
    static std::optional<QString> cullType(const QString &lowerText);
    static std::optional<int> ratingValue(const QString &lowerText);
    static std::optional<QString> navigationDirection(const QString &lowerText);
    static std::optional<QString> clickTarget(const QString &trimmedText);
    static std::optional<KeyboardKey> keyPress(const QString &trimmedText);
    static std::optional<std::pair<QString, QString>> typedTextIntoField(const QString &trimmedText);

    static QString cleanPresetName(const QString &name);
    static QString stripLightroomSuffix(const QString &text);
    static QString stripMatchingQuotes(const QString &text);

private:
    const Workspace &m_workspace;
};

} // namespace korvane
