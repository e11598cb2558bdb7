/*
 * Checks which addresses a page needs to be shown, found by reading its bytes. The tests go
 * through found(), which runs PageRequisites::find() for one fixed page address and turns the
 * result into a list of normal forms; comparing whole lists checks order, duplicates and left-out
 * addresses at once. Apart from the plain table there are tests for the limit on the number of
 * addresses, for scripts, which count only on request, and for letters past ASCII in the page's
 * encoding.
 */
#include <QtTest>

#include "pagerequisites.h"

namespace {

const QString kPage = QStringLiteral("http://site.test/dir/page.htm");

// The defaults suit most rows: a limit none of them reaches, no declared charset and no scripts.
// complete may be null when the caller does not ask for it.
QStringList found(const QByteArray& page, qsizetype cap = 100, bool* complete = nullptr, const QByteArray& charset = {},
                  bool scripts = false)
{
    const PageRequisites::Result r = PageRequisites::find(page, kPage, cap, charset, scripts);
    if (complete)
        *complete = r.complete;
    QStringList out;
    for (const WebAddress& a : r.addresses)
        out += a.normalForm();
    return out;
}

} // namespace

class TestPageRequisites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requisites_data();
    void requisites();
    void cap();
    void scriptsWhenKept_data();
    void scriptsWhenKept();
    void readInThePagesEncoding_data();
    void readInThePagesEncoding();
};

void TestPageRequisites::requisites_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QStringList>("addresses");

    const QString d = QStringLiteral("http://site.test/dir/");
    QTest::newRow("img src") << QByteArray("<p><img src=a.png alt=x></p>") << QStringList{d + "a.png"};
    // The src comes first in the result although the srcset stands first in the tag: within a tag
    // the order is fixed by attribute, not by position.
    QTest::newRow("img srcset and src in order")
        << QByteArray("<img srcset=\"b.png 2x, /c.png 3x\" src='a.png'>")
        << QStringList{d + "a.png", d + "b.png", "http://site.test/c.png"};
    QTest::newRow("picture source srcset") << QByteArray("<picture><source srcset=\"s.webp 1x\" type=image/webp>"
                                                         "<img src=i.jpg></picture>")
                                           << QStringList{d + "s.webp", d + "i.jpg"};
    // The data: address in src is a placeholder that needs no loading; the real pictures are named
    // by the data- attributes.
    QTest::newRow("lazy picture") << QByteArray("<img src=\"data:image/gif;base64,R0lG\" data-src=real.jpg "
                                                "data-srcset=\"real2.jpg 2x\">")
                                  << QStringList{d + "real.jpg", d + "real2.jpg"};
    // These attributes count on picture tags only, so the paragraph's data-original is left out.
    QTest::newRow("lazy pictures of other scripts")
        << QByteArray("<img data-lazy-src=l.jpg><img data-original=o.jpg><p data-original=no.jpg>"
                      "<picture><source data-srcset=\"s.webp 1x\"><img data-srcset=\"i.jpg 2x\"></picture>")
        << QStringList{d + "l.jpg", d + "o.jpg", d + "s.webp", d + "i.jpg"};
    // The type is compared without its outer blanks and in any case. A text field's src is
    // ignored.
    QTest::newRow("input image only") << QByteArray("<input type=text src=no.png><input TYPE=' Image ' src=go.png>")
                                      << QStringList{d + "go.png"};
    QTest::newRow("video, its poster, sources and tracks")
        << QByteArray("<video src=v.mp4 poster=p.jpg><source src=v.webm type=video/webm><track src=en.vtt></video>")
        << QStringList{d + "v.mp4", d + "p.jpg", d + "v.webm", d + "en.vtt"};
    QTest::newRow("audio and its source") << QByteArray("<audio src=a.ogg><source src=a.mp3></audio>")
                                          << QStringList{d + "a.ogg", d + "a.mp3"};
    // The same attribute name means different things: data is an address on an object but not on a
    // form.
    QTest::newRow("object and embed")
        << QByteArray("<object data=diagram.svg type=image/svg+xml></object><embed src=e.svg><form data=no.svg>")
        << QStringList{d + "diagram.svg", d + "e.svg"};
    QTest::newRow("SVG image, href and xlink:href")
        << QByteArray("<svg><image href=h.png /><image xlink:href=x.png /><a xlink:href=no.htm>a</a></svg>")
        << QStringList{d + "h.png", d + "x.png"};
    // The rel is a list of words, so "shortcut icon" counts as an icon. A link to the next page
    // and a preload without an as are not needed.
    QTest::newRow("link rels") << QByteArray("<link rel=stylesheet href=s.css><link rel=\"shortcut icon\" href=f.ico>"
                                             "<link rel=apple-touch-icon href=t.png><link rel=next href=n.htm>"
                                             "<link rel=preload href=x.js>")
                               << QStringList{d + "s.css", d + "f.ico", d + "t.png"};
    // The as value decides, in any case. A script preload is missing from the result because
    // scripts were not asked for.
    QTest::newRow("preloads a page uses, not others")
        << QByteArray("<link rel=preload as=style href=p.css><link rel=\"preload\" as=Font href=f.woff2>"
                      "<link rel=preload as=fetch href=data.json><link rel=preload href=no-as.png><link rel=prefetch as=image href=n.png>"
                      "<link rel=preload as=script href=s.js>")
        << QStringList{d + "p.css", d + "f.woff2"};
    QTest::newRow("background of a page and a table only")
        << QByteArray("<body background=b.gif><table background=t.gif><tr><td background=c.gif>"
                      "<div background=no.gif>")
        << QStringList{d + "b.gif", d + "t.gif", d + "c.gif"};
    // The &quot; in the attribute has to be decoded before the CSS is read, or the quotes would
    // become part of the address.
    QTest::newRow("style attribute and element")
        << QByteArray("<style>@import 'i.css'; body{background:url(bg.png)}</style>"
                      "<div style=\"background: url(&quot;d.png&quot;)\"></div>")
        << QStringList{d + "i.css", d + "bg.png", d + "d.png"};
    // Text inside a script is not markup, so the picture in its string is not found either.
    QTest::newRow("scripts are not requisites") << QByteArray("<script src=s.js></script><script>x='<img src=q.png>'</script>")
                                                << QStringList{};
    QTest::newRow("character references decoded") << QByteArray("<img src=\"a.png?x=1&amp;y=2\">")
                                                   << QStringList{d + "a.png?x=1&y=2"};
    // The base replaces the page's own address when relative ones are resolved; the next row shows
    // that a javascript: base does not.
    QTest::newRow("base href") << QByteArray("<head><base href=\"http://cdn.test/b/\"></head><img src=a.png>")
                               << QStringList{"http://cdn.test/b/a.png"};
    QTest::newRow("javascript base is ignored") << QByteArray("<base href=\"javascript:x\"><img src=a.png>")
                                                << QStringList{d + "a.png"};
    // Duplicates are judged after resolving and dropping the fragment, so "./a.png#x" equals
    // "a.png". Paths differ by case, so "A.png" stays.
    QTest::newRow("each once, fragments dropped") << QByteArray("<img src=a.png><img src=./a.png#x><img src=A.png>")
                                                  << QStringList{d + "a.png", d + "A.png"};
    QTest::newRow("never file, data or empty")
        << QByteArray("<img src=file:///etc/passwd><img src=\"\"><img src=#top><img src=data:,x><img src=ftp://h/a>")
        << QStringList{};
    // The last tag's quote is never closed, so the tag has no end and its src is not used.
    QTest::newRow("comments and unfinished tags") << QByteArray("<!-- <img src=c.png> --><img src=a.png><img src=\"b.png")
                                                  << QStringList{d + "a.png"};
}

void TestPageRequisites::requisites()
{
    QFETCH(QByteArray, page);
    QFETCH(QStringList, addresses);
    QCOMPARE(found(page), addresses);
}

void TestPageRequisites::cap()
{
    // Builds a style element with 100000 different addresses, far more than the limit of 50 used
    // below.
    QByteArray css = "<style>";
    for (int k = 0; k < 100000; ++k)
        css += "a{background:url(p" + QByteArray::number(k) + ".png)}";
    // Starts as true, so the false checked below must have been set by found(); the second call
    // then has to turn it back.
    bool complete = true;
    QCOMPARE(found(css, 50, &complete).size(), 50);
    QVERIFY(!complete);
    found("<img src=a.png>", 5, &complete);
    QVERIFY(complete);
}

// Addresses past ASCII come out as the linking pass reads them, so that it finds the parts.
void TestPageRequisites::scriptsWhenKept_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QStringList>("addresses");

    const QString d = QStringLiteral("http://site.test/dir/");
    QTest::newRow("classic and module") << QByteArray("<script src=c.js></script><script type=module src=m.js></script>")
                                        << QStringList{d + "c.js", d + "m.js"};
    // The type is trimmed and compared in any case. A template is data and not a script, and an
    // inline script has no address to load.
    QTest::newRow("script types") << QByteArray("<script type=' Text/JavaScript ' src=t.js></script>"
                                                "<script type=text/template src=no.js></script><script>inline()</script>")
                                  << QStringList{d + "t.js"};
    // as=script counts for a preload but not for a prefetch, which is meant for a later page.
    QTest::newRow("preloaded modules and scripts")
        << QByteArray("<link rel=modulepreload href=mp.js><link rel=preload as=script href=p.js>"
                      "<link rel=preload as=fetch href=no.json><link rel=prefetch as=script href=no.js>")
        << QStringList{d + "mp.js", d + "p.js"};
    QTest::newRow("an SVG script has no src") << QByteArray("<svg><script src=s.js></script></svg>")
                                                       << QStringList{};
}

// Only a copy that keeps a page's scripts loads them; every other copy leaves them out.
void TestPageRequisites::scriptsWhenKept()
{
    QFETCH(QByteArray, page);
    QFETCH(QStringList, addresses);
    QCOMPARE(found(page, 100, nullptr, {}, true), addresses);
    // Without the flag a row must give nothing at all, so these pages may hold no other requisites
    // than scripts.
    QCOMPARE(found(page), QStringList{});
}

void TestPageRequisites::readInThePagesEncoding_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("address");
    const QString d = QStringLiteral("http://site.test/dir/");
    QTest::newRow("UTF-8, none declared") << QByteArray("<img src=caf\xc3\xa9.png>") << QByteArray() << d + "caf%C3%A9.png";
    QTest::newRow("UTF-8 declared") << QByteArray("<img src=caf\xc3\xa9.png>") << QByteArray("utf-8") << d + "caf%C3%A9.png";
    // The byte E9 is a letter in the declared encoding, and an address carries that letter as
    // percent-encoded UTF-8, C3 A9.
    QTest::newRow("windows-1252") << QByteArray("<img src=caf\xe9.png>") << QByteArray("windows-1252") << d + "caf%C3%A9.png";
    // Alone, E9 is not valid UTF-8. With no encoding to decode it by, the byte itself is kept as
    // %E9; an unknown encoding in the next row leads to the same.
    QTest::newRow("a byte of none declared kept")
        << QByteArray("<img src=caf\xe9.png>") << QByteArray() << d + "caf%E9.png";
    QTest::newRow("an unknown encoding: bytes kept")
        << QByteArray("<img src=caf\xe9.png>") << QByteArray("x-no-such") << d + "caf%E9.png";
    QTest::newRow("style element") << QByteArray("<style>a{background:url(caf\xe9.png)}</style>")
                                   << QByteArray("windows-1252") << d + "caf%C3%A9.png";
    // The raw byte and the reference &eacute; are the same letter, so both come out as C3 A9.
    QTest::newRow("style attribute") << QByteArray("<p style=\"background:url(caf\xe9&eacute;.png)\">")
                                     << QByteArray("windows-1252") << d + "caf%C3%A9%C3%A9.png";
    // An escape gives a character, not a byte of the page's encoding; so does a NUL.
    QTest::newRow("style element escape") << QByteArray("<style>a{background:url(caf\\e9 \xe9.png)}</style>")
                                          << QByteArray("windows-1252") << d + "caf%C3%A9%C3%A9.png";
    // The escape names a character and becomes C3 A9, while the raw byte after it stays E9. The
    // blank between them only ends the escape.
    QTest::newRow("style element escape, none declared")
        << QByteArray("<style>a{background:url(caf\\e9 \xe9.png)}</style>") << QByteArray() << d + "caf%C3%A9%E9.png";
    // CSS reads a NUL as U+FFFD, in UTF-8 EF BF BD, here twice. The length of 29 is needed because
    // the array would otherwise end at the first NUL.
    QTest::newRow("NUL in a style element") << QByteArray("<style>a{b:url(x\0\0y)}</style>", 29)
                                            << QByteArray("shift_jis") << d + "x%EF%BF%BD%EF%BF%BDy";
    // The percent sign is not followed by two hex digits, so it stands for itself and is written
    // as %25. Declaring an encoding, as the next row does, changes nothing.
    QTest::newRow("NUL beside a stray percent sign") << QByteArray("<style>a{b:url(x%\0y)}</style>", 29) << QByteArray()
                                                     << d + "x%25%EF%BF%BDy";
    QTest::newRow("NUL beside a stray percent sign, an encoding declared")
        << QByteArray("<style>a{b:url(x%\0y)}</style>", 29) << QByteArray("windows-1252") << d + "x%25%EF%BF%BDy";
    // Qt reads Shift_JIS by IBM's table, which swaps the control bytes 0x1A, 0x1C and 0x7F
    // round where a browser keeps them.
    QTest::newRow("control byte in Shift_JIS") << QByteArray("<style>@import \"x\x1c" "y\";</style>") << QByteArray("shift_jis")
                                               << d + "x%7Fy";
    QTest::newRow("reference in a byte page")
        << QByteArray("<img src=\"caf&eacute;\xe9.png\">") << QByteArray() << d + "caf%C3%A9%E9.png";
}

void TestPageRequisites::readInThePagesEncoding()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, charset);
    QFETCH(QString, address);
    // The list must hold exactly this address, so a second reading of the same bytes would fail
    // the row too.
    QCOMPARE(found(page, 100, nullptr, charset), QStringList{address});
}

// Creates no application object, so what these tests call must not rely on one, such as an event
// loop.
QTEST_APPLESS_MAIN(TestPageRequisites)
#include "tst_pagerequisites.moc"
