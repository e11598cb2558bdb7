// The browser component's text decoding on any reply: the character set taken from the
// header or a meta tag (any name a server may send), the page title and character
// references; the charset and the base as read from the bytes alone. Escaping then decoding gives the text back, and decoding never lengthens it.
// The view's cut of the page (small limits, so every way of cutting is reached) lies within
// the page and is where the page's own text stops.
// Input: the reply header, an empty line (CR LF CR LF), then the page's bytes; without
// the empty line the whole input is the page.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "characterreferences.h"
#include "fuzzinput.h"
#include "htmlmarkup.h"
#include "htmltext.h"
#include "viewlimit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype gap = input.indexOf("\r\n\r\n");
    const QByteArray header = gap < 0 ? QByteArray() : input.left(gap + 2);
    const QByteArray bytes = gap < 0 ? input : input.mid(gap + 4);

    QByteArray charset;
    const QString text = HtmlText::decodePage(bytes, header, &charset);
    FUZZ_CHECK(!charset.isEmpty());

    // The charset is found, and the base read from the bytes, as decoding finds and reads them.
    FUZZ_CHECK(HtmlText::pageCharset(bytes, header) == charset);
    FUZZ_CHECK(HtmlText::declaredBase(bytes, header) == HtmlMarkup::declaredBase(text));
    FUZZ_CHECK(HtmlText::declaredBase(bytes, header).isNull() == HtmlMarkup::declaredBase(text).isNull());

    const QString title = HtmlText::pageTitle(text);
    FUZZ_CHECK(title == title.simplified());

    const QString decoded = CharacterReferences::decode(text);
    FUZZ_CHECK(decoded.size() <= text.size());
    FUZZ_CHECK(CharacterReferences::decode(CharacterReferences::escape(text)) == text);

    const qsizetype shown = ViewLimit::shownLength(text, 256, 8, 2);
    FUZZ_CHECK(shown >= 0 && shown <= text.size());
    FUZZ_CHECK(shown == text.size() || shown <= 256);
    const QString part = ViewLimit::shownPart(text, 256);
    FUZZ_CHECK(part == text || part.startsWith(text.left(ViewLimit::shownLength(text, 256))));
    return 0;
}
