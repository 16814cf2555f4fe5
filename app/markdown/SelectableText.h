#pragma once

#include "app/markdown/MarkdownParser.h"

#include <QFont>
#include <QHash>
#include <QTextEdit>

#include <functional>
#include <utility>

namespace korvane {

// Text the user can select and copy but not edit, built with QTextCursor from plain runs, so
// nothing in it is ever read as markup. It wraps to the width it is given (inside a word when a
// word is wider than that, so it never asks for more width) and is exactly as tall as its text;
// it never scrolls itself, so it sits in a scrolling pane like a label.
//
// However long the text, it is one document, filled in one edit and laid out once per width:
// asking for the height at a width lays the document out at that width, and giving the widget
// that width then reuses the layout. A long text is laid out only at the width the shown widget
// has; the other widths a layout tries on the way get an estimate. A repaint draws only the
// lines inside the repainted area.
class SelectableText : public QTextEdit {
    Q_OBJECT
public:
    // `extraLineSpacing`: logical pixels added between wrapped lines.
    explicit SelectableText(const QFont &font, qreal extraLineSpacing = 0, QWidget *parent = nullptr);

    // Regular runs in the widget's font, bold runs in `boldFont`.
    void setRuns(const QList<markdown::InlineRun> &runs, const QFont &boldFont);
    void setText(const QString &text);
    // The text as shown.
    QString text() const;
    // The weight each character is drawn with, for checking what a line shows.
    QList<markdown::InlineRun> runs() const;
    // The same for one block (one line of the source text).
    static QList<markdown::InlineRun> runs(const QTextBlock &block);
    qreal extraLineSpacing() const { return m_extraLineSpacing; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Appends the runs at the cursor, regular ones in `regular` and bold ones in `bold`. A very
    // long stretch without a blank gets a marked zero-width space every few thousand characters
    // (Qt's line breaking would otherwise look over the rest of the stretch for each of its
    // lines); text(), runs() and copying leave those out.
    static void insertRuns(QTextCursor &cursor, const QList<markdown::InlineRun> &runs, const QTextCharFormat &regular,
                           const QTextCharFormat &bold);

protected:
    // Empties the document and fills it through `fill`, given a cursor at its start: at once,
    // or for a long text (`length` characters in `lines` lines) when the widget is first shown.
    void fillDocument(std::function<void(QTextCursor &)> fill, qsizetype length, qsizetype lines);
    // The document, filled: what is shown, or will be once the widget is.
    const QTextDocument *content() const;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // The pane around it scrolls, not this.
    void wheelEvent(QWheelEvent *event) override;
    // Copies the selection without the zero-width spaces added for line breaking.
    QMimeData *createMimeDataFromSelection() const override;

private:
    // Texts longer than this are not laid out for a width the widget is only asked about.
    static constexpr int kEstimatedAbove = 20000;

    int estimatedHeight(int textWidth) const;
    // The plain text from `from` to `to` (document positions), added spaces left out.
    QString plainText(int from, int to) const;
    static bool isLong(const QTextDocument *text);
    // Fills the document, laid out at `width`.
    void runFill(int width) const;
    void fitHeight();

    qreal m_extraLineSpacing;
    // Document height by width, for the widths the layout asked about since the last change.
    mutable QHash<int, int> m_heights;
    // What fills the document when the widget is shown, and how much it holds.
    mutable std::function<void(QTextCursor &)> m_fill;
    std::pair<qsizetype, qsizetype> m_fillSize;
};

} // namespace korvane
