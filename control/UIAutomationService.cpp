#include "control/UIAutomationService.h"

#include "control/TextMatching.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QQueue>
#include <QSet>

#include <algorithm>

namespace korvane {

namespace {

const QString kRole = QStringLiteral("AXRole");
const QString kSubrole = QStringLiteral("AXSubrole");
const QString kTitle = QStringLiteral("AXTitle");
const QString kDescription = QStringLiteral("AXDescription");
const QString kValue = QStringLiteral("AXValue");
const QString kIdentifier = QStringLiteral("AXIdentifier");
const QString kPress = QStringLiteral("AXPress");

// Roles listed and matched even without a press action: labels, and the rows, cells and groups
// that Lightroom's panels are made of.
bool isPlainListableRole(const QString &role)
{
    return role == QLatin1String("AXStaticText") || role == QLatin1String("AXRow") || role == QLatin1String("AXCell")
        || role == QLatin1String("AXGroup");
}

// Whether the process is trusted, asking with the system's prompt when it is not.
bool trusted(AccessibilityClient &accessibility)
{
    return accessibility.isProcessTrusted(true);
}

} // namespace

QJsonObject UIElementDescription::toJson() const
{
    QJsonObject object{{QStringLiteral("role"), role}, {QStringLiteral("subrole"), subrole}, {QStringLiteral("name"), name}};
    if (description)
        object.insert(QStringLiteral("description"), *description);
    if (value)
        object.insert(QStringLiteral("value"), *value);
    return object;
}

std::optional<UIElementDescription> UIElementDescription::fromJson(const QJsonObject &object)
{
    const auto string = [&object](const char *key) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    };
    const auto role = string("role");
    const auto subrole = string("subrole");
    const auto name = string("name");
    if (!role || !subrole || !name)
        return std::nullopt;
    return UIElementDescription{*role, *subrole, *name, string("description"), string("value")};
}

UIAutomationService::UIAutomationService(Workspace *workspace, AccessibilityClient *accessibility, EventPoster *events)
    : m_workspace(workspace ? *workspace : platform::workspace()),
      m_accessibility(accessibility ? *accessibility : platform::accessibilityClient()),
      m_events(events ? *events : platform::eventPoster())
{
}

std::optional<AccessibilityElement> UIAutomationService::frontmostApplicationElement()
{
    const auto app = m_workspace.frontmostApplication();
    if (!app)
        return std::nullopt;
    return m_accessibility.applicationElement(app->pid);
}

QList<UIElementDescription> UIAutomationService::getVisibleElements()
{
    if (!trusted(m_accessibility))
        return {};
    const auto root = frontmostApplicationElement();
    if (!root)
        return {};

    QList<UIElementDescription> listed;
    walk(*root, kListingStepLimit, [&](const AccessibilityElement &element) {
        const QString role = stringAttribute(kRole, element).value_or(QString());
        const QString subrole = stringAttribute(kSubrole, element).value_or(QString());
        const bool pressable = actionNames(element).contains(kPress);
        if (!pressable && !isTextInput(role, subrole) && !isClickable(role, subrole) && !isPlainListableRole(role))
            return;
        const QString title = stringAttribute(kTitle, element).value_or(QString());
        const QString description = stringAttribute(kDescription, element).value_or(QString());
        const QString name = !title.isEmpty()      ? title
                           : !description.isEmpty() ? description
                                                    : stringAttribute(kIdentifier, element).value_or(QString());
        if (name.isEmpty())
            return;
        const QString value = stringAttribute(kValue, element).value_or(QString());
        listed.append({role, subrole, name, description.isEmpty() ? std::nullopt : std::optional(description),
                       value.isEmpty() ? std::nullopt : std::optional(value)});
    });
    return listed;
}

void UIAutomationService::walk(const AccessibilityElement &root, std::optional<int> stepLimit,
                               const std::function<void(const AccessibilityElement &)> &visit)
{
    QQueue<AccessibilityElement> queue;
    QSet<AccessibilityElement> visited;
    queue.enqueue(root);
    for (qint64 steps = 0; !queue.isEmpty() && (!stepLimit || steps < *stepLimit); ++steps) {
        const AccessibilityElement element = queue.dequeue();
        if (visited.contains(element))
            continue;
        visited.insert(element);
        visit(element);
        for (const AccessibilityElement &child : children(element))
            queue.enqueue(child);
    }
}

std::variant<UIAutomationResult, AccessibilityElement>
UIAutomationService::locate(const QString &target, ElementPurpose purpose, const QString &notFound)
{
    if (!trusted(m_accessibility))
        return UIAutomationResult::accessibilityNotTrusted();
    const auto root = frontmostApplicationElement();
    if (!root)
        return UIAutomationResult::failure(QStringLiteral("No frontmost app is available."));
    if (const auto element = findElement(target, *root, purpose))
        return *element;
    return UIAutomationResult::failure(notFound.arg(target));
}

UIAutomationResult UIAutomationService::clickVisibleElement(const QString &name)
{
    const QString target = name.trimmed();
    if (target.isEmpty())
        return UIAutomationResult::failure(QStringLiteral("No click target provided."));
    // A name of punctuation alone would match every control (each text starts with the empty
    // target), so it is refused rather than pressing whatever comes first.
    if (normalized(target).isEmpty())
        return UIAutomationResult::failure(
            QStringLiteral("No click target provided: %1 has no letters or digits to match.").arg(target));
    const auto located = locate(target, ElementPurpose::Click, QStringLiteral("Could not find %1 on screen."));
    const auto *element = std::get_if<AccessibilityElement>(&located);
    if (!element)
        return std::get<UIAutomationResult>(located);
    if (m_accessibility.performAction(*element, kPress))
        return UIAutomationResult::success(QStringLiteral("Clicked %1.").arg(target));
    const auto centre = centerPoint(*element);
    if (!centre)
        return UIAutomationResult::failure(QStringLiteral("Could not click %1.").arg(target));
    postClick(*centre);
    return UIAutomationResult::success(QStringLiteral("Clicked %1.").arg(target));
}

UIAutomationResult UIAutomationService::focusField(const QString &name)
{
    const QString target = name.trimmed();
    if (target.isEmpty())
        return UIAutomationResult::failure(QStringLiteral("No field target provided."));
    const auto located = locate(target, ElementPurpose::Field, QStringLiteral("Could not find %1 field on screen."));
    const auto *element = std::get_if<AccessibilityElement>(&located);
    if (!element)
        return std::get<UIAutomationResult>(located);
    // Some fields take the focus only from a click, so both are done; the answer to the
    // attribute write does not decide anything.
    m_accessibility.setAttribute(*element, QStringLiteral("AXFocused"), true);
    if (const auto centre = centerPoint(*element))
        postClick(*centre);
    return UIAutomationResult::success(QStringLiteral("Focused %1.").arg(target));
}

UIAutomationResult UIAutomationService::typeText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return UIAutomationResult::failure(QStringLiteral("No text provided."));
    if (!trusted(m_accessibility))
        return UIAutomationResult::accessibilityNotTrusted();
    postText(trimmed);
    return UIAutomationResult::success(QStringLiteral("Typed text."));
}

UIAutomationResult UIAutomationService::typeText(const QString &text, const QString &field)
{
    const UIAutomationResult focus = focusField(field);
    if (focus.kind != UIAutomationResult::Kind::Success)
        return focus;
    postText(text);
    return UIAutomationResult::success(QStringLiteral("Typed text into %1.").arg(field));
}

UIAutomationResult UIAutomationService::pressKey(const KeyboardKey &key)
{
    if (!trusted(m_accessibility))
        return UIAutomationResult::accessibilityNotTrusted();
    if (!key.keyCode)
        return UIAutomationResult::failure(QStringLiteral("Could not press %1.").arg(key.displayName));
    postKey(*key.keyCode, key.modifiers);
    return UIAutomationResult::success(QStringLiteral("Pressed %1.").arg(key.displayName));
}

void UIAutomationService::postKey(quint16 keyCode, EventFlags modifiers)
{
    m_events.post(KeyboardEvent{true, keyCode, modifiers, {}});
    m_events.post(KeyboardEvent{false, keyCode, modifiers, {}});
}

void UIAutomationService::postText(const QString &text)
{
    text::forEachCodePoint(text, [this](char32_t scalar) {
        QString units;
        text::appendCodePoint(units, scalar);
        m_events.post(KeyboardEvent{true, 0, 0, units});
        m_events.post(KeyboardEvent{false, 0, 0, units});
    });
}

void UIAutomationService::postClick(QPointF point)
{
    m_events.post(MouseEvent{MouseEvent::Type::LeftDown, point});
    m_events.post(MouseEvent{MouseEvent::Type::LeftUp, point});
}

std::optional<AccessibilityElement> UIAutomationService::findElement(const QString &name, const AccessibilityElement &root,
                                                                    ElementPurpose purpose)
{
    const QString target = normalized(name);
    // An empty target would match every qualifying element; nothing is the sound answer.
    if (target.isEmpty())
        return std::nullopt;
    QList<ElementCandidate> candidates;
    walk(root, std::nullopt, [&](const AccessibilityElement &element) {
        if (const auto found = candidate(element, target, purpose))
            candidates.append(*found);
    });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ElementCandidate &a, const ElementCandidate &b) { return a.score > b.score; });
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.first().element;
}

std::optional<UIAutomationService::ElementCandidate>
UIAutomationService::candidate(const AccessibilityElement &element, const QString &normalizedTarget, ElementPurpose purpose)
{
    QStringList texts;
    for (const QString &value : elementTextValues(element)) {
        const QString text = normalized(value);
        if (!text.isEmpty())
            texts.append(text);
    }
    if (texts.isEmpty())
        return std::nullopt;

    const QString role = stringAttribute(kRole, element).value_or(QString());
    const QString subrole = stringAttribute(kSubrole, element).value_or(QString());
    const bool pressable = actionNames(element).contains(kPress);
    const bool textInput = isTextInput(role, subrole);
    const bool clickable = pressable || isClickable(role, subrole);
    const bool qualifies = purpose == ElementPurpose::Field
                               ? textInput
                               : (clickable || textInput || isPlainListableRole(role));
    if (!qualifies)
        return std::nullopt;

    int score = 0;
    for (const QString &text : texts) {
        if (text == normalizedTarget)
            score = std::max(score, 100);
        else if (text.startsWith(normalizedTarget))
            score = std::max(score, 80);
        else if (text.contains(normalizedTarget))
            score = std::max(score, 60);
        else if (normalizedTarget.contains(text) && text.size() >= 3)
            score = std::max(score, 40);
    }
    if (score == 0)
        return std::nullopt;

    if (purpose == ElementPurpose::Field)
        score += 35;
    if (purpose == ElementPurpose::Click && clickable)
        score += 25;
    if (pressable)
        score += 10;
    if (centerPoint(element))
        score += 5;
    return ElementCandidate{element, score};
}

QString UIAutomationService::normalized(const QString &text)
{
    QString kept;
    text::forEachCodePoint(text::lower(text), [&kept](char32_t c) {
        if (QChar::isLetterOrNumber(c) || QChar::isSpace(c))
            text::appendCodePoint(kept, c);
    });
    return kept.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

QStringList UIAutomationService::elementTextValues(const AccessibilityElement &element)
{
    static const QString names[] = {kTitle, kDescription, kValue, QStringLiteral("AXHelp"),
                                    QStringLiteral("AXPlaceholderValue"), kIdentifier};
    QStringList values;
    for (const QString &name : names) {
        if (const auto value = stringAttribute(name, element))
            values.append(*value);
    }
    return values;
}

QList<AccessibilityElement> UIAutomationService::children(const AccessibilityElement &element)
{
    static const QString names[] = {QStringLiteral("AXChildren"), QStringLiteral("AXVisibleChildren"),
                                    QStringLiteral("AXTabs"), QStringLiteral("AXRows"), QStringLiteral("AXColumns")};
    QList<AccessibilityElement> all;
    for (const QString &name : names) {
        const auto value = m_accessibility.attribute(element, name);
        if (const auto *list = value ? std::get_if<QList<AccessibilityElement>>(&*value) : nullptr)
            all.append(*list);
    }
    return all;
}

std::optional<QString> UIAutomationService::stringAttribute(const QString &name, const AccessibilityElement &element)
{
    const auto value = m_accessibility.attribute(element, name);
    if (const auto *text = value ? std::get_if<QString>(&*value) : nullptr)
        return *text;
    return std::nullopt;
}

QStringList UIAutomationService::actionNames(const AccessibilityElement &element)
{
    return m_accessibility.actionNames(element).value_or(QStringList());
}

bool UIAutomationService::isTextInput(const QString &role, const QString &subrole)
{
    return role == QLatin1String("AXTextField") || role == QLatin1String("AXTextArea")
        || role == QLatin1String("AXComboBox") || role == QLatin1String("AXSearchField")
        || subrole == QLatin1String("AXSearchField");
}

bool UIAutomationService::isClickable(const QString &role, const QString &subrole)
{
    static const QStringList roles = {QStringLiteral("AXButton"),      QStringLiteral("AXMenuItem"),
                                      QStringLiteral("AXCheckBox"),    QStringLiteral("AXRadioButton"),
                                      QStringLiteral("AXPopUpButton"), QStringLiteral("AXTabGroup"),
                                      QStringLiteral("AXLink")};
    return roles.contains(role) || subrole == QLatin1String("AXCloseButton");
}

std::optional<QPointF> UIAutomationService::centerPoint(const AccessibilityElement &element)
{
    const auto position = m_accessibility.attribute(element, QStringLiteral("AXPosition"));
    const auto size = m_accessibility.attribute(element, QStringLiteral("AXSize"));
    const auto *point = position ? std::get_if<QPointF>(&*position) : nullptr;
    const auto *extent = size ? std::get_if<QSizeF>(&*size) : nullptr;
    if (!point || !extent)
        return std::nullopt;
    return QPointF(point->x() + extent->width() / 2, point->y() + extent->height() / 2);
}

} // namespace korvane
