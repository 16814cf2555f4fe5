#include "app/ContentView.h"

#include "app/ConversationWorkspaceView.h"
#include "app/InspectorPane.h"
#include "app/kit/PlainText.h"
#include "app/kit/ShapeFrame.h"
#include "app/kit/SymbolButton.h"
#include "core/model/AppIntentRouter.h"
#include "core/model/AppModel.h"

#include <QHBoxLayout>
#include <QShowEvent>

namespace korvane {

ContentView::ContentView(AppModel &model, AppIntentRouter &router, InspectorFactory makeInspector, QWidget *parent)
    : QWidget(parent), m_model(model), m_router(router)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_workspace = new ConversationWorkspaceView(model, this);
    m_divider = kit::divider(Qt::Vertical, this);
    m_inspector = makeInspector ? makeInspector(model, this) : makeInspectorPane(model, this);
    // Both columns are equally flexible, so they share the width; neither has a minimum of its own.
    for (QWidget *column : {static_cast<QWidget *>(m_workspace), m_inspector}) {
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        policy.setHorizontalStretch(1);
        column->setSizePolicy(policy);
    }
    layout->addWidget(m_workspace, 1);
    layout->addWidget(m_divider);
    layout->addWidget(m_inspector, 1);

    m_inspectorButton = new kit::SymbolButton(QString(), 15, this);
    m_inspectorButton->setFixedSize(28, 28);
    connect(m_inspectorButton, &QAbstractButton::clicked, this, [this] { setArtifactVisible(!m_isArtifactVisible); });
    showInspectorButton();

    connect(&m_router, &AppIntentRouter::pendingRouteChanged, this, &ContentView::applyPendingRoute);
}

void ContentView::setArtifactVisible(bool visible)
{
    if (visible == m_isArtifactVisible)
        return;
    m_isArtifactVisible = visible;
    m_divider->setVisible(visible);
    m_inspector->setVisible(visible);
    showInspectorButton();
}

void ContentView::showInspectorButton()
{
    m_inspectorButton->setSymbolName(m_isArtifactVisible ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                                         : QStringLiteral("arrow.up.left.and.arrow.down.right"));
    kit::setHelp(m_inspectorButton, m_isArtifactVisible ? tr("Collapse Artifact") : tr("Expand Artifact"));
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A shortcut run before the window existed, or while it was hidden, takes effect now; the
    // route is never cleared, so every appearance applies it again.
    if (!event->spontaneous())
        applyPendingRoute();
}

void ContentView::applyPendingRoute()
{
    if (const auto route = m_router.pendingRoute())
        m_model.applyIntentRoute(*route);
}

} // namespace korvane
