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
#include "htmltokenizer.h"
#include "pagelinker.h"

namespace {

// The page with the inside of every start tag (after its name, up to its ">") and the
// contents of every style element left out, read the way the linker reads markup; the
// rest as it is.
QString outsideValues(const QByteArray& bytes)
{
    const QString text = QString::fromLatin1(bytes);
    QString out;
    qsizetype done = 0;
    HtmlTokenizer<char> tokens(bytes.constData(), bytes.size());
    HtmlToken t;
    bool inStyle = false;
    while (tokens.next(t) && t.kind != HtmlTokenKind::Cut) {
        if (t.kind == HtmlTokenKind::StartTag) {
            out += QStringView(text).mid(done, t.innerEnd - done);
            out += u'\x01';
            done = t.end - 1;
            inStyle = t.element == HtmlElement::Style && !t.inForeign;
            continue;
        }
        if (inStyle && t.kind == HtmlTokenKind::Text && t.textKind == HtmlTextKind::RawText) {
            out += QStringView(text).mid(done, t.innerStart - done);
            out += u'\x02';
            done = t.innerEnd;
        }
        inStyle = false;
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
