#include "app/SettingsView.h"

#include "app/FileViewer.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/ShapeFrame.h"
#include "app/kit/Switch.h"
#include "app/kit/Theme.h"
#include "lightroom/LightroomService.h"
#include "platform/AppleScriptRunner.h"
#include "platform/Platform.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

using kit::Hierarchy;
using kit::PlainLabel;
using kit::ShapeFrame;
using kit::TextStyle;

namespace {

constexpr int kWidth = 440;
constexpr int kPadding = 20;

const QString kExplanation =
    QStringLiteral("This installs the Korvane helper module to Lightroom Classic's default Modules folder.");
const QString kInstalled = QStringLiteral(
    "Plugin installed. Add it in Lightroom Classic's Plug-in Manager if it is not listed, then restart Lightroom "
    "Classic.");
const QString kInstallFailed = QStringLiteral("Installation failed.");
const QString kConnected = QStringLiteral("Connected to Lightroom Classic plugin.");
const QString kNotConnected = QStringLiteral(
    "Not connected. In Lightroom Classic, open File > Plug-in Manager and add the revealed Korvane.lrplugin folder.");

// Activates Lightroom Classic, gives it half a second to come up, and has System Events choose
// its Plug-in Manager from the File menu.
const QString kPluginManagerScript = QStringLiteral(
    "tell application \"Adobe Lightroom Classic\" to activate\n"
    "delay 0.5\n"
    "tell application \"System Events\"\n"
    "    tell process \"Adobe Lightroom Classic\"\n"
    "        click menu item \"Plug-in Manager...\" of menu 1 of menu bar item \"File\" of menu bar 1\n"
    "    end tell\n"
    "end tell");

struct ToggleSpec {
    const char *key;
    const char *title;
    bool defaultValue;
};
constexpr ToggleSpec kToggles[] = {
    {SettingsView::kStartInQuietMode, "Start in Quiet Mode", true},
    {SettingsView::kReadResponsesAloud, "Read Responses Aloud", false},
    {SettingsView::kAllowComputerControl, "Allow Computer Control", false},
};

bool defaultValue(const QString &key)
{
    for (const ToggleSpec &spec : kToggles) {
        if (key == QLatin1String(spec.key))
            return spec.defaultValue;
    }
    return false;
}

// One section of the grouped form: its title above a rounded box whose rows are parted by thin
// lines.
class FormSection : public QWidget {
public:
    FormSection(const QString &title, QWidget *parent) : QWidget(parent)
    {
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(6);
        auto *header = new PlainLabel(title, TextStyle::Body, QFont::DemiBold, this);
        outer->addWidget(header);
        m_box = new ShapeFrame(ShapeFrame::Shape::RoundedRectangle, this);
        m_box->setCornerRadius(6);
        m_box->setFillColor(kit::theme::controlBackground());
        m_box->setStroke(kit::theme::hierarchical(Hierarchy::Quaternary));
        m_rows = new QVBoxLayout(m_box);
        m_rows->setContentsMargins(10, 2, 10, 2);
        m_rows->setSpacing(0);
        outer->addWidget(m_box);
    }

    void addRow(QWidget *content)
    {
        if (m_rows->count() > 0) {
            m_rows->addWidget(kit::divider(Qt::Horizontal, m_box));
        }
        auto *row = new QWidget(m_box);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 7, 0, 7);
        layout->addWidget(content, 1);
        m_rows->addWidget(row);
    }

    QWidget *box() const { return m_box; }

private:
    ShapeFrame *m_box;
    QVBoxLayout *m_rows;
};

// A row's content: widgets side by side, with a flexible space after the first.
QWidget *rowOf(QWidget *parent, QWidget *leading, QWidget *trailing)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(leading);
    layout->addStretch(1);
    if (trailing)
        layout->addWidget(trailing);
    return row;
}

} // namespace

SettingsView::SettingsView(SettingsViewServices services, QWidget *parent)
    : QWidget(parent), m_lightroom(services.lightroom ? *services.lightroom : LightroomService::shared()),
      m_scriptRunner(services.scriptRunner ? *services.scriptRunner : platform::appleScriptRunner()),
      m_revealFolder(services.revealFolder ? std::move(services.revealFolder)
                                            : std::function<void(QString)>([](QString path) { fileviewer::revealFolder(path); })),
      m_settings(services.settingsFile.isEmpty() ? std::make_unique<QSettings>()
                                                 : std::make_unique<QSettings>(services.settingsFile,
                                                                               QSettings::IniFormat))
{
    setWindowTitle(tr("Settings"));
    setFixedWidth(kWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(18);

    auto addToggle = [this](FormSection *section, const ToggleSpec &spec) {
        auto *toggle = new kit::Switch(section->box());
        toggle->setObjectName(QLatin1String(spec.key));
        toggle->setAccessibleName(tr(spec.title));
        const QString key = QLatin1String(spec.key);
        connect(toggle, &QAbstractButton::toggled, this, [this, key](bool on) {
            m_settings->setValue(key, on);
            m_settings->sync();
        });
        m_toggles.append({key, toggle});
        section->addRow(rowOf(section->box(), new PlainLabel(tr(spec.title), TextStyle::Body), toggle));
    };

    auto *conversation = new FormSection(tr("Conversation"), this);
    addToggle(conversation, kToggles[0]);
    addToggle(conversation, kToggles[1]);
    layout->addWidget(conversation);

    auto *permissions = new FormSection(tr("Permissions"), this);
    addToggle(permissions, kToggles[2]);
    auto *note = new PlainLabel(tr("Lightroom control uses the Korvane Lightroom Classic plugin and may require macOS "
                                   "Accessibility permission for local UI commands."),
                                TextStyle::Caption);
    note->setHierarchy(Hierarchy::Secondary);
    note->setWordWrap(true);
    permissions->addRow(note);
    layout->addWidget(permissions);

    auto *lightroom = new FormSection(tr("Adobe Lightroom Classic Integration"), this);
    {
        auto *status = new QWidget(lightroom->box());
        auto *statusLayout = new QHBoxLayout(status);
        statusLayout->setContentsMargins(0, 0, 0, 0);
        statusLayout->setSpacing(6);
        m_statusDot = new ShapeFrame(ShapeFrame::Shape::Circle, status);
        m_statusDot->setFixedSize(8, 8);
        m_statusLabel = new PlainLabel(TextStyle::Body);
        m_statusLabel->setHierarchy(Hierarchy::Secondary);
        statusLayout->addWidget(m_statusDot);
        statusLayout->addWidget(m_statusLabel);
        lightroom->addRow(rowOf(lightroom->box(), new PlainLabel(tr("Connection Status"), TextStyle::Body), status));
    }
    const std::pair<QString, void (SettingsView::*)()> actions[] = {
        {tr("Install Lightroom Classic Plugin"), &SettingsView::installPlugin},
        {tr("Open Lightroom Plug-in Manager"), &SettingsView::openPluginManager},
        {tr("Reveal Installed Plugin"), &SettingsView::revealInstalledPlugin},
        {tr("Test Lightroom Connection"), &SettingsView::testConnection},
    };
    for (const auto &[title, action] : actions) {
        auto *button = new QPushButton(title, lightroom->box());
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        m_buttons.append(button);
        lightroom->addRow(rowOf(lightroom->box(), button, nullptr));
    }
    m_resultLabel = new PlainLabel(TextStyle::Caption);
    m_resultLabel->setWordWrap(true);
    lightroom->addRow(m_resultLabel);
    layout->addWidget(lightroom);
    layout->addStretch(1);

    connect(&m_lightroom, &LightroomService::isPluginConnectedChanged, this, &SettingsView::showConnection);
    showConnection(m_lightroom.isPluginConnected());
    showResult();
    reloadToggles();
}

SettingsView::~SettingsView() = default;

kit::Switch *SettingsView::toggle(const char *key) const
{
    for (const auto &[name, toggle] : m_toggles) {
        if (name == QLatin1String(key))
            return toggle;
    }
    return nullptr;
}

QPushButton *SettingsView::button(const QString &title) const
{
    for (QPushButton *button : m_buttons) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

void SettingsView::reloadToggles()
{
    m_settings->sync();
    for (const auto &[key, toggle] : m_toggles) {
        // Showing the stored value must not write it back: an absent key stays absent.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(m_settings->value(key, defaultValue(key)).toBool());
    }
}

void SettingsView::showEvent(QShowEvent *event)
{
    reloadToggles();
    QWidget::showEvent(event);
}

bool SettingsView::event(QEvent *event)
{
    // Another program (or the user with a text editor) may have changed the settings while the
    // window was in the background.
    if (event->type() == QEvent::WindowActivate)
        reloadToggles();
    return QWidget::event(event);
}

void SettingsView::installPlugin()
{
    const bool installed = m_lightroom.installPlugin();
    setResult(installed ? kInstalled : kInstallFailed, installed);
}

void SettingsView::openPluginManager()
{
    // Whether Lightroom opened its Plug-in Manager is not reported: without Lightroom, without
    // the right to script System Events or without the menu item, nothing happens.
    (void)m_scriptRunner.run(kPluginManagerScript);
}

void SettingsView::revealInstalledPlugin()
{
    m_revealFolder(m_lightroom.pluginFolderPath());
}

void SettingsView::testConnection()
{
    (void)runConnectionTest();
}

Task<void> SettingsView::runConnectionTest()
{
    const QPointer<SettingsView> alive(this);
    const bool connected = co_await m_lightroom.ping(true);
    if (!alive)
        co_return;
    setResult(connected ? kConnected : kNotConnected, connected);
}

void SettingsView::setResult(const QString &text, bool succeeded)
{
    m_result = text;
    m_resultSucceeded = succeeded;
    showResult();
}

void SettingsView::showConnection(bool connected)
{
    m_statusDot->setFillColor(kit::theme::named(connected ? kit::NamedColor::Green : kit::NamedColor::Red));
    m_statusLabel->setText(connected ? tr("Connected") : tr("Disconnected"));
}

void SettingsView::showResult()
{
    if (m_result.isEmpty()) {
        m_resultLabel->setText(kExplanation);
        m_resultLabel->setHierarchy(Hierarchy::Secondary);
        return;
    }
    // Coloured by how the install or test went: a successful connection test is good news too,
    // although its words do not say "installed".
    m_resultLabel->setText(m_result);
    m_resultLabel->setColor(kit::theme::named(m_resultSucceeded ? kit::NamedColor::Green : kit::NamedColor::Red));
}

} // namespace korvane
