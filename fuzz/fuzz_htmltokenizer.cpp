// HtmlTokenizer on any page, read as bytes and as a QString of the same characters (one
// per byte). Tokens cover the input whole and in order, a cut tag only last; every range
// lies within its token; attributes lie within their tag, are at most the cap and never
// repeat a name; and both readings give the same tokens and attributes. Character
// references at each "&" read the same in both forms and end after their "&".
// A hang shows as a time-out. Input: the page.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

#include "characterreferences.h"
#include "fuzzinput.h"
#include "htmltokenizer.h"

namespace {

struct Read {
    std::vector<HtmlToken> tokens;
    std::vector<std::vector<HtmlAttribute>> attributes; // of each start tag
};

// Names compare in ASCII letter case only, as in HTML.
QString asciiLower(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() | 0x20);
    }
    return out;
}

bool sameToken(const HtmlToken& a, const HtmlToken& b)
{
    return a.kind == b.kind && a.textKind == b.textKind && a.element == b.element && a.selfClosing == b.selfClosing
           && a.inForeign == b.inForeign && a.begin == b.begin && a.end == b.end && a.innerStart == b.innerStart
           && a.innerEnd == b.innerEnd;
}

bool sameAttribute(const HtmlAttribute& a, const HtmlAttribute& b)
{
    return a.nameStart == b.nameStart && a.nameEnd == b.nameEnd && a.valueStart == b.valueStart
           && a.valueEnd == b.valueEnd && a.quoting == b.quoting;
}

template <typename Char>
Read readAll(const Char* data, qsizetype size)
{
    Read read;
    HtmlTokenizer<Char> tokenizer(data, size);
    HtmlToken t;
    qsizetype at = 0;
    bool cut = false;
    while (tokenizer.next(t)) {
        FUZZ_CHECK(!cut);
        FUZZ_CHECK(t.begin == at);
        FUZZ_CHECK(t.end > t.begin && t.end <= size);
        FUZZ_CHECK(t.innerStart >= t.begin && t.innerStart <= t.innerEnd && t.innerEnd <= t.end);
        cut = t.kind == HtmlTokenKind::Cut;
        if (cut)
            FUZZ_CHECK(t.end == size);
        at = t.end;
        read.tokens.push_back(t);
        if (t.kind == HtmlTokenKind::StartTag) {
            const auto& attributes = tokenizer.attributes();
            FUZZ_CHECK(qsizetype(attributes.size()) <= HtmlTokenizer<Char>::kMaxAttributes);
            for (std::size_t k = 0; k < attributes.size(); ++k) {
                const HtmlAttribute& a = attributes[k];
                FUZZ_CHECK(a.nameStart >= t.innerEnd && a.nameStart < a.nameEnd && a.nameEnd <= a.valueStart);
                FUZZ_CHECK(a.valueStart <= a.valueEnd && a.valueEnd < t.end);
                if (k > 0)
                    FUZZ_CHECK(attributes[k - 1].valueEnd <= a.nameStart);
            }
            read.attributes.push_back(attributes);
        }
    }
    FUZZ_CHECK(at == size);
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromLatin1(bytes);

    const Read narrow = readAll(bytes.constData(), bytes.size());
    const Read wide = readAll(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    FUZZ_CHECK(narrow.tokens.size() == wide.tokens.size());
    for (std::size_t k = 0; k < narrow.tokens.size(); ++k)
        FUZZ_CHECK(sameToken(narrow.tokens[k], wide.tokens[k]));
    FUZZ_CHECK(narrow.attributes.size() == wide.attributes.size());
    for (std::size_t k = 0; k < narrow.attributes.size(); ++k) {
        FUZZ_CHECK(narrow.attributes[k].size() == wide.attributes[k].size());
        for (std::size_t j = 0; j < narrow.attributes[k].size(); ++j) {
            const HtmlAttribute& a = narrow.attributes[k][j];
            FUZZ_CHECK(sameAttribute(a, wide.attributes[k][j]));
            // No two kept attributes share a name in any letter case.
            const QString name = asciiLower(QStringView(text).mid(a.nameStart, a.nameEnd - a.nameStart));
            for (std::size_t i = 0; i < j; ++i) {
                const HtmlAttribute& b = narrow.attributes[k][i];
                FUZZ_CHECK(asciiLower(QStringView(text).mid(b.nameStart, b.nameEnd - b.nameStart)) != name);
            }
        }
    }

    for (qsizetype amp = bytes.indexOf('&'); amp >= 0; amp = bytes.indexOf('&', amp + 1)) {
        for (const auto where : {CharacterReferences::Where::Text, CharacterReferences::Where::Attribute}) {
            const CharacterReferences::Reference a = CharacterReferences::read(QByteArrayView(bytes), amp, where);
            const CharacterReferences::Reference b = CharacterReferences::read(QStringView(text), amp, where);
            FUZZ_CHECK(a.end == b.end && a.first == b.first && a.second == b.second);
            FUZZ_CHECK(a.end < 0 || (a.end > amp + 1 && a.end <= bytes.size()));
            FUZZ_CHECK(a.end < 0 || (a.first > 0 && a.first <= 0x10FFFF && (a.first < 0xD800 || a.first > 0xDFFF)));
        }
    }
    return 0;
}
