#pragma once

#include "core/model/AppModel.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace korvane {

// Runs `work` on the model from the event loop, unless the model is gone by then. The model
// hands every report of a service over this way, so a service never runs model code inside its
// own call, and a report that arrives after the model has gone does nothing.
template <typename Work>
void onMainLoop(const QPointer<AppModel> &model, Work work)
{
    if (!model)
        return;
    QMetaObject::invokeMethod(
        model.data(), [model, work = std::move(work)]() { if (model) work(*model); }, Qt::QueuedConnection);
}

} // namespace korvane
