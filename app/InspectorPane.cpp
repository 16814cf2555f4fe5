#include "app/InspectorPane.h"

#include "app/inspector/ArtifactInspectorView.h"

namespace korvane {

QWidget *makeInspectorPane(AppModel &model, QWidget *parent)
{
    auto *inspector = new ArtifactInspectorView(model, parent);
    inspector->setObjectName(QStringLiteral("inspectorPane"));
    return inspector;
}

} // namespace korvane
