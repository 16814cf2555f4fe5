#include "lightroom/LightroomSliderPromptParser.h"

#include <QTest>

using namespace korvane;

Q_DECLARE_METATYPE(std::optional<ParsedLightroomSliderCommand>)

class TestSliderPromptParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<ParsedLightroomSliderCommand>>("expected");
        using P = ParsedLightroomSliderCommand;
        const std::optional<P> none;
        auto relative = [](const char *slider, double value) { return std::optional<P>(P{slider, value, true}); };
        auto absolute = [](const char *slider, double value) { return std::optional<P>(P{slider, value, false}); };

        QTest::newRow("increase") << "increase exposure by 0.5" << relative("exposure", 0.5);
        QTest::newRow("decrease negates") << "reduce highlights by 20" << relative("highlights", -20);
        QTest::newRow("decrease keeps minus") << "reduce highlights by -20" << relative("highlights", -20);
        QTest::newRow("increase drops minus") << "add -10 contrast" << relative("contrast", 10);
        QTest::newRow("both words end positive") << "darken then brighten shadows 15" << relative("shadows", 15);
        QTest::newRow("set at start") << "set temperature to 5500" << absolute("temperature", 5500);
        QTest::newRow("set inside, temp alias") << "please set temp to 5500" << absolute("temperature", 5500);
        QTest::newRow("reset is not set") << "reset clarity to 0" << relative("clarity", 0);
        QTest::newRow("upper case") << "Lower the WHITES by 12" << relative("whites", -12);
        QTest::newRow("lightroom opens the gate") << "lightroom grain size 25" << relative("grainsize", 25);
        QTest::newRow("plain grain") << "adjust grain 30" << relative("grainamount", 30);
        QTest::newRow("no action word") << "grain 25" << none;
        QTest::newRow("table order wins") << "increase contrast and exposure by 10" << relative("exposure", 10);
        QTest::newRow("leading point") << "set exposure to .5" << absolute("exposure", 0.5);
        QTest::newRow("explicit plus") << "change tint +8" << relative("tint", 8);
        QTest::newRow("no number") << "set exposure higher" << none;
        QTest::newRow("first number counts") << "set 3 photos to exposure 1" << absolute("exposure", 3);
        QTest::newRow("no slider") << "increase the volume by 5" << none;
        QTest::newRow("digits of another script are no number") << "set exposure to \u0663" << none;
        QTest::newRow("number too large for a double")
            << ("raise dehaze by " + QString(400, QLatin1Char('9'))) << none;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<ParsedLightroomSliderCommand>, expected);
        const auto parsed = LightroomSliderPromptParser::parse(text);
        QCOMPARE(parsed.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(parsed->sliderName, expected->sliderName);
            QCOMPARE(parsed->value, expected->value);
            QCOMPARE(parsed->relative, expected->relative);
        }
    }
};

QTEST_APPLESS_MAIN(TestSliderPromptParser)
#include "tst_sliderpromptparser.moc"
