#include "app/ConversationWorkspaceView.h"

#include "app/PromptComposerView.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/PlainText.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/Theme.h"
#include "core/model/AppModel.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <iterator>

namespace korvane {

using kit::Hierarchy;
using kit::NamedColor;
namespace theme = kit::theme;

namespace {

constexpr int kMinimumDiameter = 220;
constexpr int kMaximumDiameter = 310;
constexpr int kSideMargin = 32;
constexpr int kMinimumSpacer = 32;
constexpr qreal kThinRingInset = 10;
constexpr qreal kStateRingWidth = 7;

// What the pane shows for each voice state, in the order of RealtimeVoiceState. Idle's status line
// names the wake phrase while the listener listens.
struct StateLook {
    NamedColor color;
    const char *title;
    const char *subtitle;
};
constexpr StateLook kLooks[] = {
    {NamedColor::Blue, "Ready", "Use voice or type a prompt."},
    {NamedColor::Orange, "Connecting", "Starting GPT Realtime 2."},
    {NamedColor::Green, "Listening", "Speak naturally. Korvane is listening."},
    {NamedColor::Cyan, "Responding", "Response is playing and updating the artifact."},
    {NamedColor::Red, "Voice Failed", "Check configuration and try again."},
};
static_assert(std::size(kLooks) == size_t(RealtimeVoiceState::Failed) + 1);

const StateLook &look(RealtimeVoiceState state)
{
    return kLooks[size_t(state)];
}

// Centres `content` in a row no wider than the content width plus the side margins.
QWidget *centredColumn(QWidget *content, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    layout->setSpacing(0);
    content->setParent(row);
    content->setMaximumWidth(ConversationWorkspaceView::kMaximumContentWidth);
    layout->addWidget(content);
    return row;
}

} // namespace

MicControlView::MicControlView(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setFixedHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button = new kit::SymbolButton(QStringLiteral("mic.fill"), 66, this);
    m_button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_button->setRoundFace(kMinimumDiameter, theme::textBackground(), QColor(), kStateRingWidth);
    m_button->setInnerRing(theme::hierarchical(Hierarchy::Quaternary), kThinRingInset);
    connect(m_button, &QAbstractButton::clicked, this, [this] { m_model.startComputerUseVoiceMode(); });
    connect(&m_model, &AppModel::realtimeVoiceStateChanged, this, &MicControlView::showState);
    showState();
}

int MicControlView::diameterForWidth(int width)
{
    return std::min(std::max(int(std::lround(width * 0.52)), kMinimumDiameter), kMaximumDiameter);
}

QColor MicControlView::stateColor(RealtimeVoiceState state)
{
    return theme::named(look(state).color);
}

QString MicControlView::helpText(RealtimeVoiceState state)
{
    return state == RealtimeVoiceState::Idle ? tr("Start Computer Use Voice") : tr("Stop Computer Use Voice");
}

void MicControlView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int diameter = diameterForWidth(width());
    m_button->setDiameter(diameter);
    m_button->setFontPixelSize(int(std::lround(diameter * 0.3)));
    // The square holding the circle, centred in the row; the row's height bounds the circle.
    const int side = std::min(diameter, height());
    m_button->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
}

void MicControlView::showState()
{
    const RealtimeVoiceState state = m_model.realtimeVoiceState();
    const QColor color = stateColor(state);
    m_button->setSymbolColor(color);
    m_button->setFaceColors(theme::textBackground(), color);
    kit::setHelp(m_button, helpText(state));
}

ConversationWorkspaceView::ConversationWorkspaceView(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 24);
    layout->setSpacing(0);

    auto *centre = new QWidget(this);
    auto *centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(24);
    m_mic = new MicControlView(model, centre);
    centreLayout->addWidget(m_mic);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    m_title = new kit::PlainLabel(kit::TextStyle::Title2, QFont::DemiBold);
    m_subtitle = new kit::PlainLabel(kit::TextStyle::Callout);
    m_subtitle->setHierarchy(Hierarchy::Secondary);
    for (kit::PlainLabel *label : {m_title, m_subtitle}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        texts->addWidget(label);
    }
    centreLayout->addLayout(texts);

    m_composer = new PromptComposerView(model, this);

    layout->addSpacing(kMinimumSpacer);
    layout->addStretch(1);
    layout->addWidget(centredColumn(centre, this));
    layout->addSpacing(kMinimumSpacer);
    layout->addStretch(1);
    layout->addWidget(centredColumn(m_composer, this));

    setAutoFillBackground(true);
    applyBackground();
    connect(&m_model, &AppModel::realtimeVoiceStateChanged, this, &ConversationWorkspaceView::showState);
    connect(&m_model, &AppModel::isWakeWordListeningChanged, this, &ConversationWorkspaceView::showState);
    showState();
}

QString ConversationWorkspaceView::statusTitle(RealtimeVoiceState state)
{
    return QString::fromLatin1(look(state).title);
}

QString ConversationWorkspaceView::statusSubtitle(RealtimeVoiceState state, bool isWakeWordListening)
{
    if (state == RealtimeVoiceState::Idle && isWakeWordListening)
        return QStringLiteral("Say \"Hey Korva\" or type a prompt.");
    return QString::fromLatin1(look(state).subtitle);
}

void ConversationWorkspaceView::showState()
{
    const RealtimeVoiceState state = m_model.realtimeVoiceState();
    m_title->setText(statusTitle(state));
    m_subtitle->setText(statusSubtitle(state, m_model.isWakeWordListening()));
}

void ConversationWorkspaceView::applyBackground()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::textBackground(QApplication::palette()));
    setPalette(palette);
}

void ConversationWorkspaceView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyBackground();
}

} // namespace korvane
