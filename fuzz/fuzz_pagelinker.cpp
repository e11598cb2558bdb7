// PageLinker::link on any page and page address, with a job of the page itself and a few
// pages near it. Only values inside start tags and style elements may change: the page
// read with those left out (the tags' names kept) must be byte for byte the same before
// and after, a page without a "<" or one that could not be linked whole comes back
// identical, and the page grows within the promised bound. A hang shows as a time-out.
// Input: the page address, a line feed, then the page (one character per byte).

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "fuzzinput.h"
#include "htmlmarkup.h"
#include "pagelinker.h"

namespace {

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// The page with the inside of every start tag (after its name) and the contents of every
// style element left out, read the way the linker reads markup; the rest as it is.
QString outsideValues(const QByteArray& bytes)
{
    const QString text = QString::fromLatin1(bytes);
    const qsizetype n = text.size();
    QString out;
    qsizetype done = 0;
    qsizetype i = text.indexOf(u'<');
    while (i >= 0 && i + 1 < n) {
        qsizetype next = i + 1;
        const char16_t first = text[i + 1].unicode() | 0x20;
        if (text[i + 1] == u'!') {
            const qsizetype skip = HtmlMarkup::skipUnshown(text, i);
            if (skip >= 0)
                next = skip;
        } else if (first >= u'a' && first <= u'z') {
            qsizetype nameEnd = i + 2;
            while (nameEnd < n && !isSpace(text[nameEnd]) && text[nameEnd] != u'/' && text[nameEnd] != u'>')
                ++nameEnd;
            HtmlMarkup::StartTag tag;
            if (!HtmlMarkup::readStartTag(text, i, nameEnd - i - 1, n, tag))
                break;
            out += QStringView(text).mid(done, nameEnd - done);
            out += u'\x01';
            done = tag.end;
            next = tag.end + 1;
            const qsizetype skip = HtmlMarkup::skipUnshown(text, i);
            if (skip >= 0) {
                if (HtmlMarkup::isStartTag(text, i, u"style")) {
                    out += QStringView(text).mid(done, next - done);
                    out += u'\x02';
                    done = skip;
                    // The end tag, found again from the end of the element: "</style" and what follows.
                    const qsizetype close = text.lastIndexOf(QStringLiteral("</"), skip - 1);
                    if (close >= next && HtmlMarkup::isStartTag(text, close + 1, u"style"))
                        done = close;
                }
                next = skip;
            }
        }
        if (next >= n)
            break;
        i = text.indexOf(u'<', next);
    }
    out += QStringView(text).mid(done);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const QString address = QString::fromLatin1(input.line());
    const QByteArray page = input.rest();

    PageLinker linker;
    const QUrl url(address, QUrl::TolerantMode);
    linker.addPage(address, QStringLiteral("quorvel0.htm"));
    int file = 1;
    for (const char* near : {"a.htm", "/", "../b/c.htm?q", "//other.example/"})
        linker.addPage(url.resolved(QUrl(QString::fromLatin1(near))).toString(), QStringLiteral("quorvel%1.htm").arg(file++));
    linker.addPage(QStringLiteral("https://example.com/x"), QStringLiteral("quorvel9.htm"));

    bool whole = false;
    const QByteArray linked = linker.link(page, address, QStringLiteral("quorvel0.htm"), &whole);
    if (!page.contains('<') || !whole)
        FUZZ_CHECK(linked == page);
    FUZZ_CHECK(linked.size() <= 9 * page.size() + (1 << 20));
    FUZZ_CHECK(outsideValues(linked) == outsideValues(page));
    return 0;
}
