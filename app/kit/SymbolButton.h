#pragma once

#include <QAbstractButton>
#include <QColor>

namespace korvane::kit {

// A button whose face is a symbol from the registry, optionally on a round face: a filled disc
// with a ring stroked inside its edge. A round button takes clicks only inside its circle.
// `symbolName` says which symbol is shown; its hover help is set with kit::setHelp.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName WRITE setSymbolName)
public:
    explicit SymbolButton(const QString &symbolName = {}, int fontPixelSize = 13, QWidget *parent = nullptr);

    QString symbolName() const { return m_symbolName; }
    void setSymbolName(const QString &name);
    void setFontPixelSize(int pixelSize);
    QColor symbolColor() const { return m_primary; }
    void setSymbolColor(const QColor &color);
    void setSecondarySymbolColor(const QColor &color);

    // A round face `diameter` across; without one the button is just its symbol.
    void setRoundFace(int diameter, const QColor &fill, const QColor &ring, qreal ringWidth = 1.0);
    bool isRound() const { return m_diameter > 0; }
    QColor ringColor() const { return m_ring; }
    void setFaceColors(const QColor &fill, const QColor &ring);
    // A second, hairline ring `inset` pixels inside the face's edge (no colour: none).
    void setInnerRing(const QColor &color, qreal inset);

    // Round faces grow with the widget when the diameter follows the layout.
    void setDiameter(int diameter);
    int diameter() const { return m_diameter; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QRectF faceRect() const;

    QString m_symbolName;
    int m_fontPixelSize;
    QColor m_primary;
    QColor m_secondary;
    int m_diameter = 0;
    QColor m_fill;
    QColor m_ring;
    qreal m_ringWidth = 1.0;
    QColor m_innerRing;
    qreal m_innerRingInset = 0;
};

} // namespace korvane::kit
