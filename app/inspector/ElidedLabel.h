#pragma once

#include "app/kit/TextStyles.h"
#include "app/kit/Theme.h"

#include <QWidget>

#include <optional>

namespace korvane {

// Plain text wrapped to at most `maxLines` lines; what does not fit ends the last line with an
// ellipsis. Drawn with QTextLayout from the string itself, so no text is ever read as markup.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(kit::TextStyle style, std::optional<QFont::Weight> weight, int maxLines, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setHierarchy(kit::Hierarchy level);

    // The lines shown at the current width; the last one elided when the text is cut.
    QStringList shownLines() const { return layoutLines(width()).lines; }
    bool isElided() const { return layoutLines(width()).elided; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Lines {
        QStringList lines;
        bool elided = false;
    };
    Lines layoutLines(int width) const;

    QString m_text;
    int m_maxLines;
    kit::Hierarchy m_hierarchy = kit::Hierarchy::Primary;
};

} // namespace korvane
