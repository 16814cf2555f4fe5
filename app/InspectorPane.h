#pragma once

class QWidget;

namespace korvane {

class AppModel;

// The right-hand column of the main window: the inspector that shows the conversation and the
// artifacts. The content view asks this one function for it.
QWidget *makeInspectorPane(AppModel &model, QWidget *parent);

} // namespace korvane
