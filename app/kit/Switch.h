#pragma once

#include <QAbstractButton>

namespace korvane::kit {

// An on/off switch, the desktop's toggle for settings forms: a pill with a knob, filled with the
// accent colour while on. Checkable; click or Space flips it.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace korvane::kit
