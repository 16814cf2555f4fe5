#pragma once

#include "app/kit/TextStyles.h"
#include "app/kit/Theme.h"

#include <QLabel>

#include <optional>

namespace korvane::kit {

// A label that shows its text verbatim (never as rich text), in one of the text styles and a
// colour from the theme. The colour follows the palette: a hierarchy level is resolved again
// whenever the palette changes.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(TextStyle style = TextStyle::Body, std::optional<QFont::Weight> weight = std::nullopt,
                        QWidget *parent = nullptr);
    PlainLabel(const QString &text, TextStyle style, std::optional<QFont::Weight> weight = std::nullopt,
               QWidget *parent = nullptr);

    void setHierarchy(Hierarchy level);
    // A fixed colour (a result line in green or red) in place of a hierarchy level.
    void setColor(const QColor &color);
    // The colour the text is drawn in now.
    QColor color() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();

    Hierarchy m_hierarchy = Hierarchy::Primary;
    QColor m_fixedColor;
    bool m_applying = false;
};

// A small heading in capitals over a pane's section: "LIGHTROOM OUTPUT".
PlainLabel *sectionCaption(const QString &text, QWidget *parent = nullptr);

} // namespace korvane::kit
