#include "control/TextMatching.h"
#include "core/model/PromptRules.h"

#include <QTest>

using namespace korvane;
using namespace korvane::promptrules;

using OptionalText = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalText)
using OptionalNumber = std::optional<int>;
Q_DECLARE_METATYPE(OptionalNumber)
Q_DECLARE_METATYPE(std::optional<korvane::ImportedPhotoBatchIntent>)

namespace {
QString utf8(const char *utf8Text)
{
    return QString::fromUtf8(utf8Text);
}
} // namespace

class PromptRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lowerCasingKeepsOffsets()
    {
        // "İ" lower-cases to two code units under special casing; offsets must not move.
        for (const QString &input : {utf8("İmport from İstanbul"), utf8("ÀÉÎ 𐐀 ẞ"), QString()}) {
            const QString lower = text::lower(input);
            QCOMPARE(lower.size(), input.size());
        }
        QCOMPARE(text::lower(utf8("ÀB𐐀")), utf8("àb𐐨"));
    }

    void connectionTest_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("expected");
        QTest::newRow("plain") << "Test Lightroom connection" << true;
        QTest::newRow("check") << "please check lightroom connection now" << true;
        QTest::newRow("hyphen becomes blank") << "Lightroom-connection test" << true;
        QTest::newRow("status and connection") << "what is the lightroom status of the connection" << true;
        QTest::newRow("status alone") << "lightroom status" << false;
        QTest::newRow("unrelated") << "make it brighter" << false;
    }
    void connectionTest()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, expected);
        QCOMPARE(isLightroomConnectionTest(prompt), expected);
    }

    void importFolder_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<OptionalText>("expected");
        QTest::newRow("final full stop") << "Import photos from /Volumes/Card/Shoot 1."
                                         << OptionalText("/Volumes/Card/Shoot 1");
        QTest::newRow("double quotes") << "Import photos from \"/Volumes/Card/Shoot 1\""
                                       << OptionalText("/Volumes/Card/Shoot 1");
        QTest::newRow("single quotes, folder marker") << "import the folder from folder '/tmp/A B'!"
                                                      << OptionalText("/tmp/A B");
        QTest::newRow("last from wins") << "import photos from a from b" << OptionalText("b");
        QTest::newRow("case kept, marker in capitals") << "IMPORT PHOTOS FROM /Users/Ann/Pics"
                                                       << OptionalText("/Users/Ann/Pics");
        QTest::newRow("in the folder") << "import my photos in the folder ~/Shots" << OptionalText("~/Shots");
        QTest::newRow("no marker") << "import my photos" << OptionalText();
        QTest::newRow("no import word") << "show photos from /tmp" << OptionalText();
        QTest::newRow("nothing after the marker") << "import photos from ." << OptionalText();
        QTest::newRow("typographic quotes stay") << utf8("import photos from “/tmp/x”")
                                                 << OptionalText(utf8("“/tmp/x”"));
        QTest::newRow("non-ASCII before the marker") << utf8("İİİ import photos from /tmp/ß")
                                                     << OptionalText(utf8("/tmp/ß"));
    }
    void importFolder()
    {
        QFETCH(QString, prompt);
        QFETCH(OptionalText, expected);
        QCOMPARE(importFolderPath(prompt), expected);
    }

    void stripQuotes_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("double") << " \"Vivid\" " << "Vivid";
        QTest::newRow("single") << "'Vivid'" << "Vivid";
        QTest::newRow("one pair only") << "\"\"x\"\"" << "\"x\"";
        QTest::newRow("mismatched") << "\"Vivid'" << "\"Vivid'";
        QTest::newRow("lone quote") << "\"" << "\"";
        QTest::newRow("empty pair") << "''" << "";
    }
    void stripQuotes()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(text::stripMatchingQuotes(input), expected);
    }

    void preset_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<OptionalText>("expected");
        QTest::newRow("between apply and preset") << "apply Vivid preset to these" << OptionalText("Vivid");
        QTest::newRow("leading the dropped") << "apply the Vivid preset to the selected photos"
                                             << OptionalText("Vivid");
        QTest::newRow("leading a dropped") << "Apply a Warm Film preset" << OptionalText("Warm Film");
        QTest::newRow("quoted name") << "apply \"B&W 03\" preset to these" << OptionalText("B&W 03");
        QTest::newRow("marker, tail removed") << "use preset Vivid Blue to these" << OptionalText("Vivid Blue");
        QTest::newRow("marker, tail in capitals") << "Set the preset Matte TO ALL IMPORTED PHOTOS."
                                                  << OptionalText("Matte");
        // The first form is tried before the markers, and the short marker before the long ones.
        QTest::newRow("first form wins") << "apply the preset Vivid" << OptionalText("the");
        QTest::newRow("lightroom in first form") << "apply lightroom preset Vivid" << OptionalText("lightroom");
        QTest::newRow("called never decides") << "apply preset called Vivid" << OptionalText("called Vivid");
        // The search for " preset" starts after "apply ": "apply preset X" is the marker form.
        QTest::newRow("preset right after apply") << "apply preset Vivid to selected" << OptionalText("Vivid");
        QTest::newRow("markers in reverse order") << "the preset Vivid, apply" << OptionalText();
        QTest::newRow("preset before apply") << "preset x apply " << OptionalText();
        QTest::newRow("nothing named") << "apply preset " << OptionalText();
        QTest::newRow("non-ASCII") << utf8("İİ apply İstanbul Nights preset to these")
                                   << OptionalText(utf8("İstanbul Nights"));
        QTest::newRow("no preset words") << "rate these 4 stars" << OptionalText();
    }
    void preset()
    {
        QFETCH(QString, prompt);
        QFETCH(OptionalText, expected);
        QCOMPARE(presetName(prompt), expected);
    }

    void cull_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<OptionalText>("expected");
        QTest::newRow("flag") << "flag these" << OptionalText("pick");
        QTest::newRow("unflag before flag") << "unflag these" << OptionalText("unflag");
        QTest::newRow("clear flag") << "clear flags on selected" << OptionalText("unflag");
        QTest::newRow("reject") << "reject these" << OptionalText("reject");
        QTest::newRow("cull") << "cull the selected" << OptionalText("reject");
        QTest::newRow("pick") << "pick these" << OptionalText("pick");
        QTest::newRow("none") << "rate these 3" << OptionalText();
    }
    void cull()
    {
        QFETCH(QString, lower);
        QFETCH(OptionalText, expected);
        QCOMPARE(cullType(lower), expected);
    }

    void rating_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<OptionalNumber>("expected");
        QTest::newRow("rate then number") << "rate these 4" << OptionalNumber(4);
        QTest::newRow("number then stars") << "4 stars for these" << OptionalNumber(4);
        QTest::newRow("no-break space before stars") << "4\u00a0stars for these" << OptionalNumber(4);
        QTest::newRow("selected five stars") << "rate the selected 5 stars" << OptionalNumber(5);
        QTest::newRow("zero") << "rating 0 for these" << OptionalNumber(0);
        QTest::newRow("out of range") << "rate these 7" << OptionalNumber();
        QTest::newRow("one star") << "give these 1 star" << OptionalNumber(1);
        QTest::newRow("no number") << "rate these" << OptionalNumber();
    }
    void rating()
    {
        QFETCH(QString, lower);
        QFETCH(OptionalNumber, expected);
        QCOMPARE(ratingValue(lower), expected);
    }

    void batchAdjustments_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<OptionalText>("expected");
        QTest::newRow("two looks, table order") << "make these warmer and brighter"
                                                << OptionalText("exposure:0.3:1;temperature:500:1");
        QTest::newRow("darken") << "darken these" << OptionalText("exposure:-0.3:1");
        QTest::newRow("cool down and contrast") << "cool down these, more contrast"
                                                << OptionalText("temperature:-500:1;contrast:10:1");
        QTest::newRow("contrastier") << "make these contrastier" << OptionalText("contrast:10:1");
        QTest::newRow("nothing") << "make these nicer" << OptionalText();
    }
    void batchAdjustments()
    {
        QFETCH(QString, lower);
        QFETCH(OptionalText, expected);
        QCOMPARE(inferredBatchAdjustments(lower), expected);
    }

    void batchIntent_data()
    {
        using Intent = ImportedPhotoBatchIntent;
        using Result = std::optional<Intent>;
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<Result>("expected");
        auto intent = [](auto action, const char *prompt) { return Result(Intent{action, QString::fromUtf8(prompt)}); };

        QTest::newRow("no selection words") << "apply Vivid preset" << Result();
        QTest::newRow("preset") << "apply Vivid preset to these" << intent(Intent::ApplyPreset{"Vivid"}, "apply Vivid preset to these");
        QTest::newRow("preset before rating") << "apply Vivid preset to these and rate 5"
                                              << intent(Intent::ApplyPreset{"Vivid"}, "apply Vivid preset to these and rate 5");
        QTest::newRow("cull") << "flag these" << intent(Intent::Cull{"pick"}, "flag these");
        QTest::newRow("rating") << "rate the selected 5 stars" << intent(Intent::Rate{5}, "rate the selected 5 stars");
        QTest::newRow("slider parser before looks") << "increase exposure of these by 0.5"
                                                    << intent(Intent::AdjustSlider{{"exposure", 0.5, true}},
                                                              "increase exposure of these by 0.5");
        QTest::newRow("look without number") << "brighten these"
                                             << intent(Intent::AdjustSliders{"exposure:0.3:1"}, "brighten these");
        QTest::newRow("all imported photos") << "make all imported photos warmer"
                                             << intent(Intent::AdjustSliders{"temperature:500:1"},
                                                       "make all imported photos warmer");
        QTest::newRow("this image") << "flag this image" << intent(Intent::Cull{"pick"}, "flag this image");
        QTest::newRow("the imported photos") << "rate the imported photos 3"
                                             << intent(Intent::Rate{3}, "rate the imported photos 3");
        QTest::newRow("nothing to do") << "what are these" << Result();
    }
    void batchIntent()
    {
        QFETCH(QString, prompt);
        QFETCH(std::optional<ImportedPhotoBatchIntent>, expected);
        QCOMPARE(importedPhotoBatchIntent(prompt), expected);
    }
};

QTEST_APPLESS_MAIN(PromptRulesTest)
#include "tst_promptrules.moc"
