// The shared kit: every symbol the views name is drawn in the colour asked for, round buttons
// take clicks only inside their circle, and text from outside is never read as markup.

#include "app/kit/PlainLabel.h"
#include "app/kit/PlainText.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/Symbols.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace korvane::kit;

class TestKit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySymbolDrawsInItsColour_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : symbols::names())
            QTest::newRow(qPrintable(name)) << name;
    }
    void everySymbolDrawsInItsColour()
    {
        QFETCH(QString, name);
        const QColor tint(200, 20, 120);
        const QImage image = symbols::pixmap(name, 48, tint, QColor(10, 200, 30)).toImage();
        int tinted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255 && pixel.red() == tint.red() && pixel.blue() == tint.blue())
                    ++tinted;
            }
        }
        // A symbol that fell back to the empty outline (theme icon not found) covers far less.
        QVERIFY2(tinted > 48 * 48 / 20, qPrintable(QStringLiteral("%1 drew %2 pixels").arg(name).arg(tinted)));
    }

    void unknownSymbolStillDrawsSomething()
    {
        QVERIFY(!symbols::contains(QStringLiteral("no.such.symbol")));
        const QImage image = symbols::pixmap(QStringLiteral("no.such.symbol"), 32, Qt::black).toImage();
        QVERIFY(image != symbols::pixmap(QStringLiteral("no.such.symbol"), 32, Qt::transparent).toImage());
    }

    void roundButtonTakesClicksInsideItsCircleOnly()
    {
        SymbolButton button(QStringLiteral("plus"), 14);
        button.setRoundFace(38, Qt::white, Qt::gray);
        button.resize(38, 38);
        button.show();
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2)); // corner, outside the circle
        QCOMPARE(clicked.count(), 0);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(19, 19));
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(19, 2));
        QCOMPARE(clicked.count(), 2);
    }

    void outsideTextIsShownVerbatim()
    {
        const QString markup = QStringLiteral("<b>bold</b> & <img src=x>\nsecond line");
        PlainLabel label(markup, TextStyle::Body);
        QCOMPARE(label.textFormat(), Qt::PlainText);

        QWidget widget;
        setHelp(&widget, markup);
        QCOMPARE(help(&widget), markup);
        QVERIFY(!widget.toolTip().contains(QStringLiteral("<b>")));
        // Qt reads the tooltip as rich text in which every character of the original is escaped.
        QVERIFY(Qt::mightBeRichText(widget.toolTip()));
        QVERIFY(widget.toolTip().contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=x&gt;")));

        // Shown, a control's name stays on one line: Qt word-wraps rich text in a tooltip unless
        // told not to.
        const QString name = QStringLiteral("Stop Computer Use Voice");
        setHelp(&widget, name);
        widget.resize(40, 40);
        widget.show();
        QToolTip::showText(widget.mapToGlobal(QPoint(20, 20)), widget.toolTip(), &widget);
        QLabel *tip = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible())
                tip = qobject_cast<QLabel *>(top);
        }
        QVERIFY(tip);
        const QFontMetrics metrics(tip->font());
        QVERIFY(tip->width() >= metrics.horizontalAdvance(name));
        QVERIFY(tip->height() < 2 * metrics.lineSpacing());
        QToolTip::hideText();
    }
};

QTEST_MAIN(TestKit)
#include "tst_kit.moc"
