#include "app/InspectorPane.h"

#include "app/kit/Theme.h"

#include <QWidget>

namespace korvane {

QWidget *makeInspectorPane(AppModel &, QWidget *parent)
{
    // Until the inspector exists, its column is an empty pane on the regular material.
    auto *pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("inspectorPane"));
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, kit::theme::material(kit::Material::Regular));
    pane->setPalette(palette);
    pane->setAutoFillBackground(true);
    return pane;
}

} // namespace korvane
