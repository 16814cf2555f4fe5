#include "tests/support/StrictJson.h"

#include <QStringDecoder>

#include <cctype>

namespace korvane::test {

namespace {

class StrictJsonReader {
public:
    explicit StrictJsonReader(const QByteArray &text) : m_text(text) {}

    bool read(QString *problem)
    {
        skipBlanks();
        const bool ok = value(0) && (skipBlanks(), m_pos == m_text.size());
        if (!ok && problem)
            *problem = QStringLiteral("%1 at byte %2").arg(m_problem.isEmpty() ? QStringLiteral("trailing text") : m_problem).arg(m_pos);
        return ok;
    }

private:
    static constexpr int kMaxDepth = 512;

    char peek() const { return m_pos < m_text.size() ? m_text.at(m_pos) : '\0'; }
    bool atEnd() const { return m_pos >= m_text.size(); }
    bool fail(const char *what)
    {
        if (m_problem.isEmpty())
            m_problem = QString::fromLatin1(what);
        return false;
    }
    void skipBlanks()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_pos;
    }
    bool literal(const char *word)
    {
        const QByteArray expected(word);
        if (m_text.mid(m_pos, expected.size()) != expected)
            return fail("unknown literal");
        m_pos += expected.size();
        return true;
    }

    bool value(int depth)
    {
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        switch (peek()) {
        case '{': return object(depth);
        case '[': return array(depth);
        case '"': return string();
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }

    bool object(int depth)
    {
        ++m_pos;
        skipBlanks();
        if (peek() == '}') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipBlanks();
            if (peek() != '"')
                return fail("a key must be a string");
            if (!string())
                return false;
            skipBlanks();
            if (peek() != ':')
                return fail("':' expected");
            ++m_pos;
            skipBlanks();
            if (!value(depth + 1))
                return false;
            skipBlanks();
            if (peek() == '}') {
                ++m_pos;
                return true;
            }
            if (peek() != ',')
                return fail("',' or '}' expected");
            ++m_pos;
        }
    }

    bool array(int depth)
    {
        ++m_pos;
        skipBlanks();
        if (peek() == ']') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipBlanks();
            if (!value(depth + 1))
                return false;
            skipBlanks();
            if (peek() == ']') {
                ++m_pos;
                return true;
            }
            if (peek() != ',')
                return fail("',' or ']' expected");
            ++m_pos;
        }
    }

    bool string()
    {
        const qsizetype start = ++m_pos;
        while (true) {
            if (atEnd())
                return fail("unterminated string");
            const auto c = static_cast<unsigned char>(m_text.at(m_pos));
            if (c < 0x20)
                return fail("raw control character in a string");
            if (c == '"')
                break;
            if (c == '\\') {
                ++m_pos;
                const char e = peek();
                if (e == 'u') {
                    for (int i = 1; i <= 4; ++i) {
                        const qsizetype at = m_pos + i;
                        if (at >= m_text.size() || !isxdigit(static_cast<unsigned char>(m_text.at(at))))
                            return fail("bad \\u escape");
                    }
                    m_pos += 4;
                } else if (!QByteArray("\"\\/bfnrt").contains(e)) {
                    return fail("bad escape");
                }
            }
            ++m_pos;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        (void)decoder.decode(QByteArrayView(m_text).sliced(start, m_pos - start));
        ++m_pos;
        if (decoder.hasError())
            return fail("invalid UTF-8 in a string");
        return true;
    }

    bool digits()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && peek() >= '0' && peek() <= '9')
            ++m_pos;
        return m_pos > start;
    }

    bool number()
    {
        if (peek() == '-')
            ++m_pos;
        if (peek() == '0')
            ++m_pos;
        else if (!digits())
            return fail("value expected");
        if (peek() == '.') {
            ++m_pos;
            if (!digits())
                return fail("digits expected after '.'");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (!digits())
                return fail("digits expected in the exponent");
        }
        return true;
    }

    const QByteArray &m_text;
    qsizetype m_pos = 0;
    QString m_problem;
};

} // namespace

bool isStrictJson(const QByteArray &text, QString *problem)
{
    return StrictJsonReader(text).read(problem);
}

} // namespace korvane::test
