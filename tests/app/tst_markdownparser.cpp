#include "app/markdown/MarkdownParser.h"

#include <QSet>
#include <QTest>

using namespace korvane::markdown;

namespace {

QString kindName(MarkdownElement::Kind kind)
{
    switch (kind) {
    case MarkdownElement::Kind::H1: return QStringLiteral("h1");
    case MarkdownElement::Kind::H2: return QStringLiteral("h2");
    case MarkdownElement::Kind::H3: return QStringLiteral("h3");
    case MarkdownElement::Kind::Bullet: return QStringLiteral("bullet");
    case MarkdownElement::Kind::Numbered: return QStringLiteral("numbered");
    case MarkdownElement::Kind::Paragraph: return QStringLiteral("paragraph");
    case MarkdownElement::Kind::Spacer: return QStringLiteral("spacer");
    }
    return {};
}

// "kind:text" per element, joined by " | ", so a table row reads as the parse it expects.
QString describe(const QList<MarkdownElement> &elements)
{
    QStringList parts;
    for (const MarkdownElement &e : elements)
        parts.append(kindName(e.kind) + QLatin1Char(':') + e.text);
    return parts.join(QStringLiteral(" | "));
}

// Bold runs in brackets: "[a]b**".
QString describe(const QList<InlineRun> &runs)
{
    QString out;
    for (const InlineRun &run : runs)
        out += run.bold ? QLatin1Char('[') + run.text + QLatin1Char(']') : run.text;
    return out;
}

} // namespace

class TestMarkdownParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty body") << "" << "spacer:";
        QTest::newRow("blank line") << " \t " << "spacer:";
        QTest::newRow("headings") << "# One\n## Two\n### Three" << "h1:One | h2:Two | h3:Three";
        QTest::newRow("hash glued to word") << "#Title" << "paragraph:#Title";
        QTest::newRow("hash and blank only") << "# " << "paragraph:#";
        QTest::newRow("four hashes") << "#### Deep" << "paragraph:#### Deep";
        QTest::newRow("indented heading") << "  ## Setup" << "h2:Setup";
        QTest::newRow("blank kept after marker") << "##  Setup" << "h2: Setup";
        QTest::newRow("bold not read in heading") << "# **Big**" << "h1:**Big**";
        QTest::newRow("minus bullet") << "- item" << "bullet:item";
        QTest::newRow("asterisk bullet") << "* item" << "bullet:item";
        QTest::newRow("minus glued") << "-item" << "paragraph:-item";
        QTest::newRow("plus is no bullet") << "+ item" << "paragraph:+ item";
        QTest::newRow("numbered") << "3. Third" << "numbered:Third";
        QTest::newRow("number alone") << "3." << "paragraph:3.";
        QTest::newRow("number and blanks") << "3.   " << "paragraph:3.";
        QTest::newRow("number and tab") << "12.\tTwelve" << "numbered:Twelve";
        QTest::newRow("number without dot") << "3 Third" << "paragraph:3 Third";
        QTest::newRow("number, blanks, text trimmed") << "7.   Seven  " << "numbered:Seven";
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0663. Third") << "numbered:Third";
        QTest::newRow("paragraph trimmed") << "\u00a0 plain text \t" << "paragraph:plain text";
        QTest::newRow("CR LF gives spacers") << "a\r\nb" << "paragraph:a | spacer: | paragraph:b";
        QTest::newRow("other breaks") << QString::fromUtf8("a\u2028b\u0085c\u2029d\x0b" "e\x0c" "f")
                                      << "paragraph:a | paragraph:b | paragraph:c | paragraph:d | paragraph:e | paragraph:f";
        QTest::newRow("blank lines kept") << "a\n\n\nb" << "paragraph:a | spacer: | spacer: | paragraph:b";
        QTest::newRow("trailing newline") << "a\n" << "paragraph:a | spacer:";
        QTest::newRow("html is a paragraph") << "<img src=x onerror=alert(1)>" << "paragraph:<img src=x onerror=alert(1)>";
    }
    void lines()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, expected);
        QCOMPARE(describe(parseMarkdownLines(markdown)), expected);
    }

    void everyElementHasItsOwnFreshId()
    {
        const QString text = QStringLiteral("a\nb\n\n- c");
        QSet<QUuid> ids;
        for (const auto &e : parseMarkdownLines(text) + parseMarkdownLines(text))
            ids.insert(e.id);
        QCOMPARE(ids.size(), 8);
        QVERIFY(!ids.contains(QUuid()));
    }

    void inlineStyles_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no markers") << "plain" << "plain";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("two bold words") << "**one** and **two**" << "[one] and [two]";
        QTest::newRow("lone marker between blanks") << "a ** b" << "a ** b";
        QTest::newRow("odd marker stays") << "**a**b**" << "[a]b**";
        QTest::newRow("four asterisks") << "****" << "";
        QTest::newRow("three asterisks") << "***a**" << "[*a]";
        QTest::newRow("single asterisks stay") << "*a* _b_ `c`" << "*a* _b_ `c`";
        QTest::newRow("marker joined after removal") << "**a*****b**" << "[a*b]";
        QTest::newRow("empty span, then a lone marker") << "*****a**" << "*a**";
        QTest::newRow("spans, then a lone marker") << "**a** b **c" << "[a] b **c";
        QTest::newRow("html stays literal") << "**<b>x</b>**" << "[<b>x</b>]";
    }
    void inlineStyles()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(describe(parseInlineStyles(line)), expected);
    }
};

QTEST_GUILESS_MAIN(TestMarkdownParser)
#include "tst_markdownparser.moc"
