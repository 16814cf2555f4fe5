#include "control/LightroomWindowFallbacks.h"

#include "async/Awaitables.h"
#include "async/Clock.h"
#include "control/TextMatching.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QSet>
#include <QStringList>

#include <cmath>

namespace korvane {

namespace {

const QString kRole = QStringLiteral("AXRole");
const QString kValue = QStringLiteral("AXValue");
const QString kSlider = QStringLiteral("AXSlider");

// Lightroom snaps some sliders to their steps (temperature, for one), so a value took when it
// reads back within 1% of what was written, or within 0.01 for small values.
bool tookValue(double written, double readBack)
{
    return std::abs(readBack - written) <= std::max(0.01, 0.01 * std::abs(written));
}

std::optional<double> number(const std::optional<AccessibilityValue> &value)
{
    if (const auto *n = value ? std::get_if<double>(&*value) : nullptr)
        return *n;
    return std::nullopt;
}

QList<AccessibilityElement> elements(const std::optional<AccessibilityValue> &value)
{
    if (const auto *list = value ? std::get_if<QList<AccessibilityElement>>(&*value) : nullptr)
        return *list;
    return {};
}

Task<QString> ready(QString sentence)
{
    co_return sentence;
}

} // namespace

LightroomWindowFallbacks::LightroomWindowFallbacks(LightroomWindowFallbacksOptions options)
    : m_workspace(options.workspace ? *options.workspace : platform::workspace()),
      m_accessibility(options.accessibility ? *options.accessibility : platform::accessibilityClient()),
      m_clock(options.clock ? *options.clock : Clock::system()),
      m_automation(&m_workspace, &m_accessibility, options.events)
{
}

Task<QString> LightroomWindowFallbacks::adjustSlidersThroughAccessibility(QString adjustments)
{
    int total = 0;
    int adjusted = 0;
    for (const QString &piece : adjustments.split(QLatin1Char(';'))) {
        const QStringList fields = piece.split(QLatin1Char(':'));
        if (fields.size() != 3)
            continue;
        ++total;
        const auto value = text::readNumber(fields.at(1));
        if (!value)
            continue;
        if (adjustSliderAccessibility(fields.at(0), *value, fields.at(2) == QLatin1String("1")))
            ++adjusted;
    }
    if (total == 0)
        co_return QStringLiteral("Lightroom Classic plugin is not connected and no adjustments could be parsed.");
    co_return QStringLiteral("UI Accessibility Fallback: Adjusted %1 of %2 sliders.").arg(adjusted).arg(total);
}

bool LightroomWindowFallbacks::adjustSliderAccessibility(const QString &sliderName, double value, bool relative)
{
    // Every slider's texts contain the empty name: a blank name would set whichever slider comes
    // first, so it sets none.
    if (sliderName.trimmed().isEmpty())
        return false;
    const auto app = activateLightroom(m_workspace, m_clock);
    if (!app || !isFrontmost(app->pid))
        return false;
    m_automation.pressKey(*KeyboardKey::parse(QStringLiteral("d"))); // the Develop module
    m_clock.block(Milliseconds(300));

    const AccessibilityElement root = m_accessibility.applicationElement(app->pid);
    auto slider = findSliderDirectly(root, sliderName);
    if (!slider)
        slider = findSliderByTextLabel(root, sliderName);
    if (!slider)
        return false;

    const auto current = number(m_accessibility.attribute(*slider, kValue));
    const double newValue = current && relative ? *current + value : value;
    if (!m_accessibility.setAttribute(*slider, kValue, newValue))
        return false;
    // A slider can accept the write and keep its old value; only a value that reads back counts.
    // A slider whose value cannot be read at all is taken at the word of the write.
    const auto readBack = number(m_accessibility.attribute(*slider, kValue));
    return !readBack || tookValue(newValue, *readBack);
}

QString LightroomWindowFallbacks::role(const AccessibilityElement &element)
{
    return m_automation.stringAttribute(kRole, element).value_or(QString());
}

std::optional<AccessibilityElement> LightroomWindowFallbacks::firstInTree(const AccessibilityElement &root,
                                                                          const TreeMatch &match)
{
    QSet<AccessibilityElement> visited; // a malformed tree that loops cannot make the search endless
    const auto search = [&](const auto &self, const AccessibilityElement &element) -> std::optional<AccessibilityElement> {
        if (visited.contains(element))
            return std::nullopt;
        visited.insert(element);
        if (const auto found = match(element))
            return found;
        for (const AccessibilityElement &child : elements(m_accessibility.attribute(element, QStringLiteral("AXChildren")))) {
            if (const auto found = self(self, child))
                return found;
        }
        return std::nullopt;
    };
    return search(search, root);
}

std::optional<AccessibilityElement> LightroomWindowFallbacks::findSliderDirectly(const AccessibilityElement &root,
                                                                                 const QString &sliderName)
{
    const QString name = text::lower(sliderName);
    return firstInTree(root, [&](const AccessibilityElement &element) -> std::optional<AccessibilityElement> {
        if (role(element) != kSlider)
            return std::nullopt;
        for (const char *attribute : {"AXTitle", "AXDescription", "AXHelp", "AXIdentifier"}) {
            const auto text = m_automation.stringAttribute(QLatin1String(attribute), element);
            if (text && text::lower(*text).contains(name))
                return element;
        }
        return std::nullopt;
    });
}

std::optional<AccessibilityElement> LightroomWindowFallbacks::sliderAmong(const QList<AccessibilityElement> &candidates)
{
    for (const AccessibilityElement &candidate : candidates) {
        if (role(candidate) == kSlider)
            return candidate;
    }
    return std::nullopt;
}

std::optional<AccessibilityElement> LightroomWindowFallbacks::findSliderByTextLabel(const AccessibilityElement &root,
                                                                                    const QString &sliderName)
{
    const QString name = text::lower(sliderName);
    return firstInTree(root, [&](const AccessibilityElement &element) -> std::optional<AccessibilityElement> {
        if (role(element) != QLatin1String("AXStaticText"))
            return std::nullopt;
        const QString label = text::lower(m_automation.stringAttribute(kValue, element).value_or(QString()));
        if (label != name && !label.contains(name + QLatin1Char(' ')))
            return std::nullopt;
        const auto parent = m_accessibility.attribute(element, QStringLiteral("AXParent"));
        const auto *p = parent ? std::get_if<AccessibilityElement>(&*parent) : nullptr;
        if (!p)
            return std::nullopt;
        return sliderAmong(elements(m_accessibility.attribute(*p, QStringLiteral("AXChildren"))));
    });
}

bool LightroomWindowFallbacks::isFrontmost(qint64 pid) const
{
    const auto front = m_workspace.frontmostApplication();
    return front && front->pid == pid;
}

Task<QString> LightroomWindowFallbacks::pressFlagKey(QString type)
{
    const QString flag = text::lower(type);
    const QString word = flag == QLatin1String("pick")     ? QStringLiteral("p")
                       : flag == QLatin1String("reject")   ? QStringLiteral("x")
                       : flag == QLatin1String("unflag")   ? QStringLiteral("u")
                                                           : QString();
    if (word.isEmpty())
        return ready(QStringLiteral("Unsupported flag type: ") + type);
    return pressLightroomKey(word, {QStringLiteral("Flag simulated: "), QStringLiteral("Flag simulation failed: "),
                                    QStringLiteral("Accessibility Permissions required for flag hotkey simulation.")});
}

Task<QString> LightroomWindowFallbacks::pressRatingKey(int rating)
{
    return pressLightroomKey(QString::number(rating),
                             {QStringLiteral("Rating simulated: "), QStringLiteral("Rating simulation failed: "),
                              QStringLiteral("Accessibility Permissions required for rating simulation.")});
}

Task<QString> LightroomWindowFallbacks::pressNavigationKey(QString direction)
{
    const QString word = text::lower(direction) == QLatin1String("next") ? QStringLiteral("right") : QStringLiteral("left");
    return pressLightroomKey(word, {QStringLiteral("Navigation simulated: "), QStringLiteral("Navigation simulation failed: "),
                                    QStringLiteral("Accessibility Permissions required for navigation simulation.")});
}

// Loupe view first ("e"), so that the shortcut applies to one photo, then the shortcut itself.
// LightroomService keeps this object alive until the task ends.
Task<QString> LightroomWindowFallbacks::pressLightroomKey(QString word, Sentences sentences)
{
    const auto app = activateLightroom(m_workspace, m_clock);
    if (!app)
        co_return sentences.failed + QStringLiteral("Lightroom is not running, so no keys were pressed.");
    if (!isFrontmost(app->pid))
        co_return sentences.failed + QStringLiteral("Lightroom did not come to the front, so no keys were pressed.");
    m_automation.pressKey(*KeyboardKey::parse(QStringLiteral("e")));
    co_await sleepFor(nullptr, m_clock, Milliseconds(200));
    // Another application may have come to the front during the pause.
    if (!isFrontmost(app->pid))
        co_return sentences.failed + QStringLiteral("Lightroom is no longer in front, so the shortcut was not pressed.");

    const UIAutomationResult result = m_automation.pressKey(*KeyboardKey::parse(word));
    switch (result.kind) {
    case UIAutomationResult::Kind::Success:
        co_return sentences.simulated + result.message;
    case UIAutomationResult::Kind::Failure:
        co_return sentences.failed + result.message;
    case UIAutomationResult::Kind::AccessibilityNotTrusted:
        break;
    }
    co_return sentences.notTrusted;
}

} // namespace korvane
