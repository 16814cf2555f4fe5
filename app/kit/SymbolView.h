#pragma once

#include <QColor>
#include <QWidget>

namespace korvane::kit {

// One symbol from the registry, set at a font size like a glyph, in one colour. `symbolName`
// says which symbol is shown.
class SymbolView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)
public:
    explicit SymbolView(const QString &symbolName = {}, int fontPixelSize = 13, QWidget *parent = nullptr);

    QString symbolName() const { return m_symbolName; }
    void setPrimaryColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbolName;
    int m_fontPixelSize;
    QColor m_primary;
};

} // namespace korvane::kit
