#pragma once

#include "app/markdown/MarkdownParser.h"

#include <QFont>
#include <QTextEdit>

namespace korvane {

// Text the user can select and copy but not edit, laid out with QTextCursor from plain runs, so
// nothing in it is ever read as markup. It wraps to the width it is given and is exactly as tall
// as its text; it never scrolls itself, so it sits in a scrolling pane like a label.
class SelectableText : public QTextEdit {
    Q_OBJECT
public:
    // `extraLineSpacing`: logical pixels added between wrapped lines.
    explicit SelectableText(const QFont &font, qreal extraLineSpacing = 0, QWidget *parent = nullptr);

    // Regular runs in the widget's font, bold runs in `boldFont`.
    void setRuns(const QList<markdown::InlineRun> &runs, const QFont &boldFont);
    void setText(const QString &text);
    // The text as shown.
    QString text() const { return toPlainText(); }
    // The weight each character is drawn with, for checking what a line shows.
    QList<markdown::InlineRun> runs() const;
    qreal extraLineSpacing() const { return m_extraLineSpacing; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The pane around it scrolls, not this.
    void wheelEvent(QWheelEvent *event) override;

private:
    void applyLineSpacing();

    qreal m_extraLineSpacing;
};

} // namespace korvane
