#include "control/KeyboardKey.h"

#include "control/TextMatching.h"

#include <QHash>
#include <QStringList>

namespace korvane {

namespace {

struct Modifier {
    const char *word;
    EventFlags flag;
};

constexpr Modifier kModifierWords[] = {
    {"command", EventFlag::Command}, {"cmd", EventFlag::Command},    {"shift", EventFlag::Shift},
    {"option", EventFlag::Alternate}, {"alt", EventFlag::Alternate}, {"control", EventFlag::Control},
    {"ctrl", EventFlag::Control},
};

struct ModifierName {
    EventFlags flag;
    const char *name;
};

constexpr ModifierName kModifierNames[] = {
    {EventFlag::Command, "Command"},
    {EventFlag::Shift, "Shift"},
    {EventFlag::Alternate, "Option"},
    {EventFlag::Control, "Control"},
};

// Virtual key codes of the ANSI layout.
const QHash<QString, quint16> &keyCodes()
{
    static const QHash<QString, quint16> codes = {
        {QStringLiteral("a"), 0},       {QStringLiteral("b"), 11},     {QStringLiteral("c"), 8},
        {QStringLiteral("d"), 2},       {QStringLiteral("e"), 14},     {QStringLiteral("f"), 3},
        {QStringLiteral("g"), 5},       {QStringLiteral("h"), 4},      {QStringLiteral("i"), 34},
        {QStringLiteral("j"), 38},      {QStringLiteral("k"), 40},     {QStringLiteral("l"), 37},
        {QStringLiteral("m"), 46},      {QStringLiteral("n"), 45},     {QStringLiteral("o"), 31},
        {QStringLiteral("p"), 35},      {QStringLiteral("q"), 12},     {QStringLiteral("r"), 15},
        {QStringLiteral("s"), 1},       {QStringLiteral("t"), 17},     {QStringLiteral("u"), 32},
        {QStringLiteral("v"), 9},       {QStringLiteral("w"), 13},     {QStringLiteral("x"), 7},
        {QStringLiteral("y"), 16},      {QStringLiteral("z"), 6},      {QStringLiteral("0"), 29},
        {QStringLiteral("1"), 18},      {QStringLiteral("2"), 19},     {QStringLiteral("3"), 20},
        {QStringLiteral("4"), 21},      {QStringLiteral("5"), 23},     {QStringLiteral("6"), 22},
        {QStringLiteral("7"), 26},      {QStringLiteral("8"), 28},     {QStringLiteral("9"), 25},
        {QStringLiteral("="), 24},      {QStringLiteral("-"), 27},     {QStringLiteral("]"), 30},
        {QStringLiteral("["), 33},      {QStringLiteral("'"), 39},     {QStringLiteral(";"), 41},
        {QStringLiteral("\\"), 42},     {QStringLiteral(","), 43},     {QStringLiteral("/"), 44},
        {QStringLiteral("."), 47},      {QStringLiteral("`"), 50},     {QStringLiteral("return"), 36},
        {QStringLiteral("enter"), 36},  {QStringLiteral("tab"), 48},   {QStringLiteral("space"), 49},
        {QStringLiteral("delete"), 51}, {QStringLiteral("backspace"), 51}, {QStringLiteral("escape"), 53},
        {QStringLiteral("esc"), 53},    {QStringLiteral("left"), 123}, {QStringLiteral("right"), 124},
        {QStringLiteral("down"), 125},  {QStringLiteral("up"), 126},
    };
    return codes;
}

} // namespace

std::optional<KeyboardKey> KeyboardKey::parse(const QString &words)
{
    QString lowered = text::lower(words);
    lowered.remove(QStringLiteral("key"));
    EventFlags modifiers = 0;
    QStringList kept;
    for (const QString &piece : lowered.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool isModifier = false;
        for (const Modifier &modifier : kModifierWords) {
            if (piece == QLatin1String(modifier.word)) {
                modifiers |= modifier.flag;
                isModifier = true;
            }
        }
        if (!isModifier)
            kept.append(piece);
    }
    const QString keyName = kept.join(QLatin1Char(' '));
    if (keyName.isEmpty())
        return std::nullopt;
    return KeyboardKey{displayNameFor(keyName, modifiers), keyCodeFor(keyName), modifiers};
}

QString KeyboardKey::displayNameFor(const QString &keyName, EventFlags modifiers)
{
    QStringList parts;
    for (const ModifierName &modifier : kModifierNames) {
        if (modifiers & modifier.flag)
            parts.append(QLatin1String(modifier.name));
    }
    QStringList words = keyName.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + text::lower(word.mid(1));
    }
    parts.append(words.join(QLatin1Char(' ')));
    return parts.join(QLatin1Char('-'));
}

std::optional<quint16> KeyboardKey::keyCodeFor(const QString &keyName)
{
    const auto found = keyCodes().constFind(keyName);
    if (found == keyCodes().constEnd())
        return std::nullopt;
    return *found;
}

} // namespace korvane
