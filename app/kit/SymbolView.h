#pragma once

#include <QColor>
#include <QWidget>

namespace korvane::kit {

// One symbol from the registry, set at a font size like a glyph, in a primary (and for
// two-coloured symbols a secondary) colour. `symbolName` says which symbol is shown.
class SymbolView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName WRITE setSymbolName)
public:
    explicit SymbolView(const QString &symbolName = {}, int fontPixelSize = 13, QWidget *parent = nullptr);

    QString symbolName() const { return m_symbolName; }
    void setSymbolName(const QString &name);
    int fontPixelSize() const { return m_fontPixelSize; }
    void setFontPixelSize(int pixelSize);
    QColor primaryColor() const { return m_primary; }
    void setPrimaryColor(const QColor &color);
    QColor secondaryColor() const { return m_secondary; }
    void setSecondaryColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbolName;
    int m_fontPixelSize;
    QColor m_primary;
    QColor m_secondary;
};

} // namespace korvane::kit
