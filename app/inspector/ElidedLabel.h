#pragma once

#include "app/kit/TextStyles.h"
#include "app/kit/Theme.h"

#include <QHash>
#include <QWidget>

#include <optional>

namespace korvane {

// Plain text wrapped to at most `maxLines` lines; what does not fit ends the last line with an
// ellipsis. Drawn with QTextLayout from the string itself, so no text is ever read as markup.
// The lines are worked out once per width and text, from only as much of the text as they can
// hold, so a very long title costs no more to show than a short one.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(kit::TextStyle style, std::optional<QFont::Weight> weight, int maxLines, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setHierarchy(kit::Hierarchy level);

    // The lines shown at the current width; the last one elided when the text is cut.
    QStringList shownLines() const { return linesAt(width()).lines; }
    bool isElided() const { return linesAt(width()).elided; }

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
    // The lines at this width, worked out once.
    const Lines &linesAt(int width) const;
    Lines layoutLines(int width) const;
    Lines layoutLines(const QString &text, int width) const;
    void forgetLines();

    QString m_text;
    mutable QHash<int, Lines> m_lines;
    mutable int m_preferredWidth = -1;
    int m_maxLines;
    kit::Hierarchy m_hierarchy = kit::Hierarchy::Primary;
};

} // namespace korvane
