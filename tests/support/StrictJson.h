#pragma once

#include <QByteArray>
#include <QString>

namespace korvane::test {

// Whether `text` is exactly one JSON text as RFC 8259 defines it (white space around it allowed),
// in valid UTF-8. Qt's parser is lenient (it takes raw control characters inside strings, for
// one), so replies that another program must read are checked with this instead. On failure
// `problem` says what and where.
bool isStrictJson(const QByteArray &text, QString *problem = nullptr);

} // namespace korvane::test
