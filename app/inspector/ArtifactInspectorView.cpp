#include "app/inspector/ArtifactInspectorView.h"

#include "app/inspector/ElidedLabel.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/ShapeFrame.h"
#include "app/kit/SymbolView.h"
#include "app/kit/Theme.h"
#include "app/markdown/MarkdownContentView.h"
#include "app/markdown/SelectableText.h"
#include "app/tray/ImportedPhotoGridView.h"
#include "core/model/AppModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace korvane {

namespace {

// A growing message is shown anew at most every 50 ms: often enough to read as it grows.
constexpr qint64 kMinimumGrowthPauseMs = 50;

using kit::Hierarchy;
using kit::TextStyle;

QString kindSymbol(ArtifactKind kind)
{
    switch (kind) {
    case ArtifactKind::Markdown: return QStringLiteral("doc.text");
    case ArtifactKind::Note: return QStringLiteral("square.and.pencil");
    case ArtifactKind::Progress: return QStringLiteral("circle.dotted");
    }
    return {};
}

QString kindName(ArtifactKind kind)
{
    switch (kind) {
    case ArtifactKind::Markdown: return QCoreApplication::translate("ArtifactDetailView", "Markdown");
    case ArtifactKind::Note: return QCoreApplication::translate("ArtifactDetailView", "Note");
    case ArtifactKind::Progress: return QCoreApplication::translate("ArtifactDetailView", "Progress");
    }
    return {};
}

// A long document leaves its memory with the allocator when it is deleted; with nothing shown
// any more, hand what is free back to the system, so that a New Session after a long artifact
// gives the memory back.
void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

QVBoxLayout *stack(QWidget *owner, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// ---------------------------------------------------------------------------------------------

ArtifactDetailView::ArtifactDetailView(const Artifact &artifact, QWidget *parent)
    : QWidget(parent), m_artifact(artifact),
      m_kindIcon(new kit::SymbolView(kindSymbol(artifact.kind), 16)),
      m_kind(new kit::PlainLabel(kindName(artifact.kind), TextStyle::Caption, QFont::Bold)),
      m_status(new kit::PlainLabel(displayName(artifact.status), TextStyle::Caption, QFont::DemiBold)),
      m_title(new ElidedLabel(TextStyle::LargeTitle, QFont::DemiBold, 3)),
      m_body(new MarkdownContentView(artifact.body))
{
    QVBoxLayout *layout = stack(this, 18);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_kindIcon->setPrimaryColor(kit::theme::hierarchical(Hierarchy::Secondary));
    row->addWidget(m_kindIcon, 0, Qt::AlignVCenter);
    m_kind->setHierarchy(Hierarchy::Secondary);
    row->addWidget(m_kind, 0, Qt::AlignVCenter);
    auto *badge = new kit::ShapeFrame(kit::ShapeFrame::Shape::Capsule);
    badge->setFillColor(kit::theme::material(kit::Material::Thin));
    auto *badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(8, 4, 8, 4);
    m_status->setHierarchy(Hierarchy::Secondary);
    badgeLayout->addWidget(m_status);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    row->addStretch(1);
    layout->addLayout(row);

    m_title->setText(artifact.title);
    layout->addWidget(m_title);
    layout->addWidget(m_body);
}

QString ArtifactDetailView::kindLabel() const
{
    return m_kind->text();
}

QString ArtifactDetailView::statusLabel() const
{
    return m_status->text();
}

// ---------------------------------------------------------------------------------------------

MessageArtifactView::MessageArtifactView(const ConversationMessage &message, QWidget *parent)
    : QWidget(parent), m_message(message), m_caption(kit::sectionCaption(tr("Assistant Response"))),
      m_content(new SelectableText(kit::textFont(TextStyle::Title3), 5))
{
    QVBoxLayout *layout = stack(this, 18);
    layout->addWidget(m_caption);
    // The reply is shown as typed: it is not read as markdown.
    m_content->setText(message.content);
    layout->addWidget(m_content);
}

QString MessageArtifactView::caption() const
{
    return m_caption->text();
}

// ---------------------------------------------------------------------------------------------

ArtifactInspectorView::ArtifactInspectorView(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_caption(kit::sectionCaption(tr("Lightroom Output"))),
      m_headerTitle(new ElidedLabel(TextStyle::Title3, QFont::DemiBold, 1)), m_scroll(new QScrollArea)
{
    QVBoxLayout *layout = stack(this, 0);

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 16, 24, 16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(m_caption);
    titles->addWidget(m_headerTitle);
    headerRow->addLayout(titles, 1);
    layout->addWidget(header);

    layout->addWidget(kit::divider(Qt::Horizontal));

    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(28, 28, 28, 28);
    m_content->setSpacing(22);
    m_content->addStretch(1);
    m_scroll->setWidget(content);
    layout->addWidget(m_scroll, 1);

    connect(&m_model, &AppModel::artifactsChanged, this, &ArtifactInspectorView::refresh);
    connect(&m_model, &AppModel::selectedArtifactIDChanged, this, &ArtifactInspectorView::refresh);
    connect(&m_model, &AppModel::messagesChanged, this, &ArtifactInspectorView::refresh);
    connect(&m_model, &AppModel::importedPhotosChanged, this, &ArtifactInspectorView::refreshTray);
    m_growthPause.setSingleShot(true);
    connect(&m_growthPause, &QTimer::timeout, this, [this] {
        if (std::exchange(m_grownMeanwhile, false))
            refresh();
    });
    refreshTray();
    refresh();
}

bool ArtifactInspectorView::showsEarlierTextOf(const ConversationMessage &message) const
{
    return m_message && m_message->message().id == message.id && m_message->message().content != message.content;
}

QString ArtifactInspectorView::captionText() const
{
    return m_caption->text();
}

QString ArtifactInspectorView::headerTitle() const
{
    return m_headerTitle->text();
}

std::optional<ConversationMessage> ArtifactInspectorView::latestAssistantMessage(const QList<ConversationMessage> &messages)
{
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == ConversationRole::Assistant)
            return *it;
    }
    return std::nullopt;
}

void ArtifactInspectorView::refresh()
{
    Q_ASSERT(QThread::currentThread() == thread());
    const std::optional<Artifact> artifact = m_model.selectedArtifact();
    const std::optional<ConversationMessage> message =
        artifact ? std::nullopt : latestAssistantMessage(m_model.messages());

    if (artifact)
        m_headerTitle->setText(artifact->title);
    else if (message)
        m_headerTitle->setText(tr("Realtime Output"));
    else
        m_headerTitle->setText(tr("Waiting for Response"));

    // Rebuild the document only when what it shows changed, so a selection the user made in
    // it survives unrelated changes (a new user message, a photo import).
    const bool shown = m_detail || m_message;
    if (!(artifact && m_detail && m_detail->artifact() == *artifact)) {
        delete m_detail;
        m_detail = nullptr;
        if (artifact) {
            m_detail = new ArtifactDetailView(*artifact);
            m_content->insertWidget(m_content->count() - 1, m_detail);
        }
    }
    if (!(message && m_message && m_message->message() == *message)) {
        // A streamed answer changes its message once per piece, thousands of times for a long
        // one, and each rebuild lays out the whole text: the pieces that come within the pause
        // are shown together when it ends.
        const bool growing = message && showsEarlierTextOf(*message);
        if (growing && m_growthPause.isActive()) {
            m_grownMeanwhile = true;
            return;
        }
        QElapsedTimer cost;
        cost.start();
        delete m_message;
        m_message = nullptr;
        if (message) {
            m_message = new MessageArtifactView(*message);
            m_content->insertWidget(m_content->count() - 1, m_message);
        }
        m_grownMeanwhile = false;
        m_growthPause.start(std::max<qint64>(kMinimumGrowthPauseMs, 4 * cost.elapsed()));
    }
    if (shown && !m_detail && !m_message)
        releaseFreedMemory();
}

void ArtifactInspectorView::refreshTray()
{
    const bool wanted = !m_model.importedPhotos().isEmpty();
    if (wanted && !m_tray) {
        m_tray = new ImportedPhotoGridView(m_model, GridColumn{64, 64, 10});
        m_content->insertWidget(0, m_tray);
    } else if (!wanted && m_tray) {
        // The last photo may have been removed from its own tile's button: let that click end.
        m_tray->hide();
        m_tray->deleteLater();
        m_tray = nullptr;
    }
}

void ArtifactInspectorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kit::theme::material(kit::Material::Regular, palette()));
}

} // namespace korvane
