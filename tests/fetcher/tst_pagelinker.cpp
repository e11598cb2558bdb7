/*
 * Runs pages through PageLinker::link() and compares the result byte for byte with the markup
 * expected. A linker is first told which address is stored in which file, by addPage() and
 * addPart(); link() then turns a reference to a stored address into its file name and makes other
 * relative ones absolute. Further tests cover the page's encoding, the key by which addresses are
 * matched, the bounds on time and growth, and the agreement with PageRequisites on what a page
 * loads.
 */
#include <QElapsedTimer>
#include <QtTest>

#include "addressattributes.h"
#include "pagelinker.h"
#include "pagerequisites.h"

namespace {

const QString kPage = QStringLiteral("http://server/dir/page.htm");

// The job of every row: each address and the file it is stored in. Two addresses lead
// to quorvel1.htm, as after a redirect; quorvel4 and quorvel5 have non-ASCII names, one
// in UTF-8 and one in Latin-1.
const struct {
    const char* address;
    const char* file;
} kJob[] = {
    {"http://server/dir/page.htm", "quorvel0.htm"},
    {"http://server/old.htm", "quorvel1.htm"},
    {"http://server/dir/other.htm", "quorvel1.htm"},
    {"http://server/x/third.htm", "quorvel2.htm"},
    {"https://secure.example/", "quorvel3.htm"},
    {"http://server/dir/caf%C3%A9.htm", "quorvel4.htm"},
    {"http://server/dir/caf%E9.htm", "quorvel5.htm"},
};

// Returns a new linker with each call, so the parts a test adds do not reach the next row.
PageLinker jobLinker()
{
    PageLinker linker;
    for (const auto& page : kJob)
        linker.addPage(QString::fromLatin1(page.address), QString::fromLatin1(page.file));
    return linker;
}

// Milliseconds a rewrite of a few megabytes may take: well under a second on an idle
// machine, with room for a loaded one and for sanitizers.
qint64 timeBound()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer checks memory accesses as the program runs, hence ten times the usual
    // bound.
    return 30'000;
#else
    return 3'000;
#endif
}

// The file of the page being linked, which link() writes into a rewritten base. The comparison is
// of exact text, so a row has to spell its address as the job does. The fallback is no file of the
// job and would stand out in a result.
QString ownFile(const QString& address)
{
    for (const auto& page : kJob) {
        if (address == QLatin1String(page.address))
            return QString::fromLatin1(page.file);
    }
    return QStringLiteral("quorvel9.htm");
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data: that one fills the table,
// then the test runs once for each row. Renaming one of them means renaming both.
class TestPageLinker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void link_data();
    void link();
    void parts_data();
    void parts();
    void valuesAreReadInThePagesEncoding_data();
    void valuesAreReadInThePagesEncoding();
    void pageWithNothingToChangeIsReturnedAsIs();
    void matchKeyNormalises();
    void addPageKeepsTheFirstFile();
    void longBaseKeepsGrowthAndTimeLinear_data();
    void longBaseKeepsGrowthAndTimeLinear();
    void hugePageTakesLinearTime();
    void linksWhatThePageLoads_data();
    void linksWhatThePageLoads();
};

void TestPageLinker::link_data()
{
    // The expected column holds the complete page, so quoting, spacing and letter case outside the
    // changed address are compared too.
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("expected");

    // Each attribute that holds a reference, in any letter case and quoting.
    QTest::newRow("attributes")
        << QByteArray("<A HREF=\"other.htm\">o</A><IMG SRC=pic.gif><form action='/cgi/go'><video poster=\"p.jpg\"></video>"
                      "<object data=\"o.swf\"></object><body background=\"bg.gif\"><q cite=\"../x/third.htm\">")
        << kPage
        << QByteArray("<A HREF=\"quorvel1.htm\">o</A><IMG SRC=http://server/dir/pic.gif><form action='http://server/cgi/go'>"
                      "<video poster=\"http://server/dir/p.jpg\"></video><object data=\"http://server/dir/o.swf\"></object>"
                      "<body background=\"http://server/dir/bg.gif\"><q cite=\"quorvel2.htm\">");
    // Just the address inside the value is replaced. The delay before it and the fragment after it
    // stay as written.
    QTest::newRow("refresh to a page of the job")
        << QByteArray("<meta http-equiv=\"refresh\" content=\"0; url=other.htm#top\">") << kPage
        << QByteArray("<meta http-equiv=\"refresh\" content=\"0; url=quorvel1.htm#top\">");
    // The http-equiv value matches with spaces around it and in any case. A comma may separate the
    // delay from the address, the address may have quotes of its own, and "url=" may be missing.
    QTest::newRow("refresh spelt otherwise")
        << QByteArray("<META HTTP-EQUIV=' Refresh ' CONTENT='5,URL = \"../x/third.htm\"'><meta http-equiv=refresh content=\"3;other.htm\">")
        << kPage
        << QByteArray("<META HTTP-EQUIV=' Refresh ' CONTENT='5,URL = \"quorvel2.htm\"'><meta http-equiv=refresh content=\"3;quorvel1.htm\">");
    // The address is read with &amp; as a plain ampersand and escaped again when written. The
    // second one is absolute already and leads to no page of the job, so it stays.
    QTest::newRow("refresh out of the job becomes absolute")
        << QByteArray("<meta http-equiv=refresh content=\"0;url=/gone.htm?a=1&amp;b=2\"><meta http-equiv=refresh content='0; url=http://else.example/'>")
        << kPage
        << QByteArray("<meta http-equiv=refresh content=\"0;url=http://server/gone.htm?a=1&amp;b=2\"><meta http-equiv=refresh content='0; url=http://else.example/'>");
    // The first meta is no refresh, the second has no address, and the third has no number as its
    // delay; without one the value is not taken for a refresh.
    QTest::newRow("a content that is no refresh stays")
        << QByteArray("<meta name=description content=\"0; url=other.htm\"><meta http-equiv=refresh content=\"5\"><meta http-equiv=refresh content=\"soon; url=other.htm\">")
        << kPage
        << QByteArray("<meta name=description content=\"0; url=other.htm\"><meta http-equiv=refresh content=\"5\"><meta http-equiv=refresh content=\"soon; url=other.htm\">");
    QTest::newRow("a form's button and an SVG link")
        << QByteArray("<button formaction=\"/cgi/other\">b</button><svg><a xlink:href=\"other.htm\"><image xlink:href=\"i.svg\"/></a></svg>")
        << kPage
        << QByteArray("<button formaction=\"http://server/cgi/other\">b</button><svg><a xlink:href=\"quorvel1.htm\">"
                      "<image xlink:href=\"http://server/dir/i.svg\"/></a></svg>");
    // An attribute counts by its whole name, so data-href and xhref are passed over, and so is the
    // src= inside an alt value. A slash after the tag name separates attributes as a space does.
    QTest::newRow("other attributes and odd spacing")
        << QByteArray("<a data-href=\"x.htm\" xhref=x.htm alt=\"src=x.gif\"><A HREF = other.htm ><a/href=\"other.htm\"></a >")
        << kPage
        << QByteArray("<a data-href=\"x.htm\" xhref=x.htm alt=\"src=x.gif\"><A HREF = quorvel1.htm ><a/href=\"quorvel1.htm\"></a >");
    // A comma inside parentheses does not end a candidate, so c.png keeps its whole descriptor.
    // Commas that directly follow an address, as after d.png, belong to the separators and not to
    // the address. The spare commas and spaces come through unchanged.
    QTest::newRow("srcset candidates")
        << QByteArray("<img srcset=\" a.png 1x,other.htm 2x ,, c.png (max-width: 5px, x) 3x,d.png,, e.png\">")
        << kPage
        << QByteArray("<img srcset=\" http://server/dir/a.png 1x,quorvel1.htm 2x ,, http://server/dir/c.png (max-width: 5px, x) 3x,"
                      "http://server/dir/d.png,, http://server/dir/e.png\">");
    // The references for a space and a comma are decoded to find where candidates end, yet are
    // written back as they stood. The &amp; is part of the second address.
    QTest::newRow("srcset separated by references")
        << QByteArray("<img srcset=\"a.png&#32;1x&#44;b&amp;c.png 2x\">") << kPage
        << QByteArray("<img srcset=\"http://server/dir/a.png&#32;1x&#44;http://server/dir/b&amp;c.png 2x\">");
    // The end tag closes the element whatever the style sheet has left open, so the address runs
    // up to it and is linked all the same.
    QTest::newRow("a style element that ends inside a url() or a string")
        << QByteArray("<style>a{b:url(x.png</style><style>@import 'y.css</style>") << kPage
        << QByteArray("<style>a{b:url(http://server/dir/x.png</style><style>@import 'http://server/dir/y.css</style>");
    // As in a style element, a url() written with an escape stays as written.
    QTest::newRow("a style attribute's declarations: url() only")
        << QByteArray("<p style=\"@import 'a.css'; b: u\\72l(c.png); d: url(&apos;e.png&apos;) url(f.png\">") << kPage
        << QByteArray("<p style=\"@import 'a.css'; b: u\\72l(c.png); d: url(&apos;http://server/dir/e.png&apos;)"
                      " url(http://server/dir/f.png\">");
    // The name has to be url alone, in any case: myurl( is another function. Text inside a CSS
    // string is no reference either. Quotes written as &quot; work as quotes and stay in that
    // form.
    QTest::newRow("url() in a style attribute")
        << QByteArray("<div style=\"background: url(bg.png); list-style: URL( 'other.htm#m' ) ; cursor: url(&quot;c.cur&quot;),"
                      " myurl(no.png); content: 'url(no.png)'\">")
        << kPage
        << QByteArray("<div style=\"background: url(http://server/dir/bg.png); list-style: URL( 'quorvel1.htm#m' ) ;"
                      " cursor: url(&quot;http://server/dir/c.cur&quot;), myurl(no.png); content: 'url(no.png)'\">");
    // A space in a quoted address becomes %20. The CSS comment is skipped, the address with an
    // escape stays as written, and the url() in the paragraph is plain text.
    QTest::newRow("url() in a style element")
        << QByteArray("<style>body { background: url(\"a b.png\") } p { x: url(../x/third.htm#t) } /* url(c.png) */"
                      " q { y: url(  d.png  ) } r { z: url(e\\29.png) }</style><p style=x>url(no.png)</p>")
        << kPage
        << QByteArray("<style>body { background: url(\"http://server/dir/a%20b.png\") } p { x: url(quorvel2.htm#t) } /* url(c.png) */"
                      " q { y: url(  http://server/dir/d.png  ) } r { z: url(e\\29.png) }</style><p style=x>url(no.png)</p>");

    // The first <base href> counts, wherever it is; the rewritten base leads into the folder.
    QTest::newRow("relative base")
        << QByteArray("<base href=\"../x/\"><a href=\"third.htm#s\">t</a><img src=\"i.gif\"><a href=\"#top\">")
        << kPage
        << QByteArray("<base href=\"quorvel0.htm\"><a href=\"quorvel2.htm#s\">t</a><img src=\"http://server/x/i.gif\"><a href=\"#top\">");
    QTest::newRow("absolute base after a reference")
        << QByteArray("<a href=\"b.htm\"><base target=_top href=\"https://secure.example/a/\"><a href=\"/\">")
        << kPage
        << QByteArray("<a href=\"https://secure.example/a/b.htm\"><base target=_top href=\"quorvel0.htm\"><a href=\"quorvel3.htm\">");
    // With no base that counts, third.htm resolves in /dir/, where the job has no such page; under
    // /x/ it would have become quorvel2.htm.
    QTest::newRow("base in a comment does not count")
        << QByteArray("<!-- <base href=\"/x/\"> --><a href=\"third.htm\">")
        << kPage
        << QByteArray("<!-- <base href=\"/x/\"> --><a href=\"http://server/dir/third.htm\">");

    // Fragments and the same page written differently.
    QTest::newRow("fragments as written")
        << QByteArray("<a href=\"other.htm#part\"><a href=\"page.htm#top\"><a href=\"http://server/dir/page.htm\">"
                      "<a href=\"other.htm#a&amp;b\"><a href=other.htm#x\xE9>")
        << kPage
        << QByteArray("<a href=\"quorvel1.htm#part\"><a href=\"quorvel0.htm#top\"><a href=\"quorvel0.htm\">"
                      "<a href=\"quorvel1.htm#a&amp;b\"><a href=quorvel1.htm#x\xE9>");
    // Different spellings of one address have to find the same file. An https address without a
    // path equals the one ending in a slash, and /old.htm shares quorvel1.htm with other.htm.
    QTest::newRow("host case, dot segments, default ports, redirect")
        << QByteArray("<a href=\"HTTP://SERVER/dir/./other.htm\"><a href=\"../x/../dir/other.htm\"><a href=\"http://server:80/x/third.htm\">"
                      "<a href=\"HTTPS://Secure.Example:443\"><a href=\"/old.htm\">")
        << kPage
        << QByteArray("<a href=\"quorvel1.htm\"><a href=\"quorvel1.htm\"><a href=\"quorvel2.htm\"><a href=\"quorvel3.htm\"><a href=\"quorvel1.htm\">");
    // A query makes another address, so other.htm?q is not the stored other.htm. An address
    // starting with two slashes takes its scheme from the page, here http.
    QTest::newRow("not in the job becomes absolute")
        << QByteArray("<a href=\"new.htm?a=1&amp;b=2#f\"><a href=\"other.htm?q\"><script src=\"//cdn.example/s.js\"></script>")
        << kPage
        << QByteArray("<a href=\"http://server/dir/new.htm?a=1&amp;b=2#f\"><a href=\"http://server/dir/other.htm?q\">"
                      "<script src=\"http://cdn.example/s.js\"></script>");
    // This page has another address than most rows and is stored as quorvel3.htm, so its link to
    // "/" leads to its own file.
    QTest::newRow("scheme-relative on an https page")
        << QByteArray("<img src=\"//cdn.example/i.png\"><a href=\"/\">") << QStringLiteral("https://secure.example/")
        << QByteArray("<img src=\"https://cdn.example/i.png\"><a href=\"quorvel3.htm\">");
    // An absolute address outside the job, other schemes, a bare fragment, and a value that is
    // empty, blank or missing: rewriting has nothing to resolve in these, or would change what
    // they do.
    QTest::newRow("left as written")
        << QByteArray("<a href=\"http://else/x.htm\"><img src=\"data:image/gif;base64,R0lG\"><a href=\"mailto:a@b\">"
                      "<a href=\"javascript:go('x.htm')\"><a href=\"#top\"><a href=\"\"><a href=\"  \"><a href>")
        << kPage
        << QByteArray("<a href=\"http://else/x.htm\"><img src=\"data:image/gif;base64,R0lG\"><a href=\"mailto:a@b\">"
                      "<a href=\"javascript:go('x.htm')\"><a href=\"#top\"><a href=\"\"><a href=\"  \"><a href>");

    // What a value says is read as a browser reads it.
    QTest::newRow("character references")
        << QByteArray("<a href=\"oth&#101;r.htm\"><a href=\" &#x2F;old.htm \"><a href=\"go?a&b&amp;c\">")
        << kPage
        << QByteArray("<a href=\"quorvel1.htm\"><a href=\" quorvel1.htm \"><a href=\"http://server/dir/go?a&amp;b&amp;c\">");
    // No charset is given in this test, so bytes are percent-encoded one by one: C3 A9 becomes
    // %C3%A9 and matches quorvel4.htm.
    QTest::newRow("UTF-8 bytes")
        << QByteArray("<a href=\"caf\xC3\xA9.htm\"><a href=\"\xC3\xA9t\xC3\xA9.htm\">") << kPage
        << QByteArray("<a href=\"quorvel4.htm\"><a href=\"http://server/dir/%C3%A9t%C3%A9.htm\">");
    // The single byte E9 becomes %E9, which is another address than the UTF-8 spelling and leads
    // to quorvel5.htm.
    QTest::newRow("Latin-1 bytes")
        << QByteArray("<a href=\"caf\xE9.htm\"><a href=\"\xE9t\xE9.htm\">") << kPage
        << QByteArray("<a href=\"quorvel5.htm\"><a href=\"http://server/dir/%E9t%E9.htm\">");
    // An apostrophe would end a value in single quotes, so it is written as &#39; there, and as
    // %27 where the value has no quotes. Inside a quoted url() parentheses may stay, while the
    // space becomes %20.
    QTest::newRow("escaped in its quoting")
        << QByteArray("<a href='it&#39;s.htm'><a href=it's.htm><a href=go.php?id=5&amp;x=1><p style='background:url(\"it&#39;s.png\")'>"
                      "<style>p { background: url('a(1) b.png') }</style>")
        << kPage
        << QByteArray("<a href='http://server/dir/it&#39;s.htm'><a href=http://server/dir/it%27s.htm>"
                      "<a href=http://server/dir/go.php?id=5&amp;x=1><p style='background:url(\"http://server/dir/it&#39;s.png\")'>"
                      "<style>p { background: url('http://server/dir/a(1)%20b.png') }</style>");
    // Without quotes a closing parenthesis in the address would end the url() early, so both kinds
    // are written as %28 and %29. They come from the base here, not from the reference itself.
    QTest::newRow("parentheses in a bare url()")
        << QByteArray("<base href=\"/a(b)/\"><p style=\"background:url(c.png)\">") << kPage
        << QByteArray("<base href=\"quorvel0.htm\"><p style=\"background:url(http://server/a%28b%29/c.png)\">");

    // Markup whose contents are not links.
    QTest::newRow("comments and unshown contents")
        << QByteArray("<!-- <a href=\"x.htm\"> --><script src=\"s.js\">document.write('<a href=\"x.htm\">')</script>"
                      "<textarea><a href=x.htm></textarea><title><a href=x.htm></title><template><a href=x.htm></template>"
                      "<xmp><a href=x.htm></xmp><a href=x.htm>")
        << kPage
        << QByteArray("<!-- <a href=\"x.htm\"> --><script src=\"http://server/dir/s.js\">document.write('<a href=\"x.htm\">')</script>"
                      "<textarea><a href=x.htm></textarea><title><a href=x.htm></title><template><a href=x.htm></template>"
                      "<xmp><a href=x.htm></xmp><a href=http://server/dir/x.htm>");
    // These two attributes hold an address on particular elements; on a div, data may hold
    // anything, such as the 7 here.
    QTest::newRow("data and action only on object and form")
        << QByteArray("<div data=\"7\"><a action=\"x.htm\"><object data=\"o.swf\"><FORM ACTION=go>") << kPage
        << QByteArray("<div data=\"7\"><a action=\"x.htm\"><object data=\"http://server/dir/o.swf\">"
                      "<FORM ACTION=http://server/dir/go>");
    // A numeric reference is decoded even without its semicolon, so the first link reads /old.htm.
    // In an attribute, a named one without a semicolon and followed by "=" is plain text: &copy=2
    // stays a parameter, and its ampersand is escaped on writing.
    QTest::newRow("references without ;")
        << QByteArray("<a href=\"&#47old.htm\"><a href=\"x.htm?a=1&copy=2\">") << kPage
        << QByteArray("<a href=\"quorvel1.htm\"><a href=\"http://server/dir/x.htm?a=1&amp;copy=2\">");
    // What iframe and noembed contain is text to a browser, an end tag's attributes are ignored,
    // and plaintext has no end. The link after the svg's style element is changed, which shows
    // that reading resumes there.
    QTest::newRow("raw text elements, svg, end tags")
        << QByteArray("<iframe><a href=x.htm></iframe><noembed><a href=x.htm></noembed><svg><style>p{}</style>"
                      "<a href=x.htm></a></svg></a href=x.htm><plaintext><a href=x.htm>")
        << kPage
        << QByteArray("<iframe><a href=x.htm></iframe><noembed><a href=x.htm></noembed><svg><style>p{}</style>"
                      "<a href=http://server/dir/x.htm></a></svg></a href=x.htm><plaintext><a href=x.htm>");
    QTest::newRow("dot segments and backslashes reach the job's pages")
        << QByteArray("<a href=\"../x/../old.htm\"><a href=\"..\\x\\third.htm\"><a href=\"/library/../dir/./other.htm#t\">") << kPage
        << QByteArray("<a href=\"quorvel1.htm\"><a href=\"quorvel2.htm\"><a href=\"quorvel1.htm#t\">");
    // Such a base resolves nothing, so references go by the page's address. Its href is rewritten
    // all the same; left alone, it would still stand in a page whose links are now names in the
    // folder.
    QTest::newRow("data: and javascript: bases ignored")
        << QByteArray("<base href=\"data:text/html,x\"><a href=other.htm><img src=a.gif>") << kPage
        << QByteArray("<base href=\"quorvel0.htm\"><a href=quorvel1.htm><img src=http://server/dir/a.gif>");
    QTest::newRow("javascript: base ignored")
        << QByteArray("<base href='javascript:void(0)'><a href=other.htm>") << kPage
        << QByteArray("<base href='quorvel0.htm'><a href=quorvel1.htm>");
    // The open quote takes in the rest of the page, so the img is part of a value and no tag. From
    // the unfinished tag on, the bytes are kept.
    QTest::newRow("quote that never closes")
        << QByteArray("<a href=\"x.htm\"><a title=\"oops href=y.htm><img src=z.gif>") << kPage
        << QByteArray("<a href=\"http://server/dir/x.htm\"><a title=\"oops href=y.htm><img src=z.gif>");
}

void TestPageLinker::link()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, address);
    QFETCH(QByteArray, expected);
    QCOMPARE(jobLinker().link(page, address, ownFile(address)), expected);
}

void TestPageLinker::parts_data()
{
    // There is no address column: these pages are all linked as kPage, with the parts that parts()
    // adds.
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("expected");

    // Each srcset candidate is looked up by itself, so one value can mix a stored name with an
    // absolute address.
    QTest::newRow("stored parts by name, the rest absolute")
        << QByteArray("<img src=logo.png srcset='logo.png 1x, big.png 2x'><link rel=stylesheet href=\"/s.css\">"
                      "<script src=s.js></script>")
        << QByteArray("<img src=quorvel_files/logo.png srcset='quorvel_files/logo.png 1x, http://server/dir/big.png 2x'>"
                      "<link rel=stylesheet href=\"quorvel_files/s.css\"><script src=http://server/dir/s.js></script>");
    // The part is known by the address the picture was finally got from. The fragment takes no
    // part in the lookup and is put back after the file name.
    QTest::newRow("final address after a redirect, and a fragment")
        << QByteArray("<img src='http://cdn.example/moved.svg#icon'>")
        << QByteArray("<img src='quorvel_files/moved.svg#icon'>");
    QTest::newRow("style attribute and element")
        << QByteArray("<p style=\"background:url('logo.png')\"><style>b{background:url(logo.png)}</style>")
        << QByteArray("<p style=\"background:url('quorvel_files/logo.png')\"><style>b{background:url(quorvel_files/logo.png)}</style>");
    // Both forms of @import are linked, and the spaces inside url() are kept. The escaped address
    // also spells logo.png, but stays as written.
    QTest::newRow("style element, as a style sheet reads it")
        << QByteArray("<style>@import \"/s.css\"; @import url( '/s.css' ) screen; a{b:url( logo.png )}"
                      "/* url(logo.png) */ c{d:url(lo\\67o.png)} e{f:URL(\"logo.png\")}</style>")
        << QByteArray("<style>@import \"quorvel_files/s.css\"; @import url( 'quorvel_files/s.css' ) screen; "
                      "a{b:url( quorvel_files/logo.png )}/* url(logo.png) */ c{d:url(lo\\67o.png)} "
                      "e{f:URL(\"quorvel_files/logo.png\")}</style>");
    // Lazy loading needs the page's script to swap the pictures. Putting the stored file into src
    // shows the picture without it.
    QTest::newRow("lazy picture shows its stored file")
        << QByteArray("<img src=\"data:image/gif;base64,R0l\" data-src=\"real.jpg\" alt=x>")
        << QByteArray("<img src=\"quorvel_files/real.jpg\" data-src=\"quorvel_files/real.jpg\" alt=x>");
    // The new src goes directly after the tag name, in double quotes, whatever quoting data-src
    // uses.
    QTest::newRow("lazy picture without a src gets one")
        << QByteArray("<IMG class=lazy data-src='real.jpg'>")
        << QByteArray("<IMG src=\"quorvel_files/real.jpg\" class=lazy data-src='quorvel_files/real.jpg'>");
    // An existing src is replaced in its own quoting, here none, and an inserted one is quoted.
    QTest::newRow("lazy picture of other scripts")
        << QByteArray("<img data-lazy-src=real.jpg><img src=ph.gif data-original='real.jpg'>")
        << QByteArray("<img src=\"quorvel_files/real.jpg\" data-lazy-src=quorvel_files/real.jpg>"
                      "<img src=quorvel_files/real.jpg data-original='quorvel_files/real.jpg'>");
    // The srcset that is added lists stored candidates alone: gone.jpg is left out of it, but made
    // absolute in data-srcset. The img inside the picture element names no lazy file, so its
    // placeholder remains.
    QTest::newRow("lazy srcset becomes the picture's, of what is stored")
        << QByteArray("<img data-srcset=\"real.jpg 1x, gone.jpg 2x, logo.png 3x\">"
                      "<picture><source data-srcset='logo.png'><img src=ph.gif></picture>")
        << QByteArray("<img srcset=\"quorvel_files/real.jpg 1x, quorvel_files/logo.png 3x\" "
                      "data-srcset=\"quorvel_files/real.jpg 1x, http://server/dir/gone.jpg 2x, quorvel_files/logo.png 3x\">"
                      "<picture><source srcset=\"quorvel_files/logo.png\" data-srcset='quorvel_files/logo.png'>"
                      "<img src=http://server/dir/ph.gif></picture>");
    // Although real.jpg is stored, the srcset already there is linked in the usual way and not
    // replaced.
    QTest::newRow("lazy srcset beside a srcset of its own is left to it")
        << QByteArray("<img srcset=\"ph.gif 1x\" data-srcset=\"real.jpg 1x\">")
        << QByteArray("<img srcset=\"http://server/dir/ph.gif 1x\" data-srcset=\"quorvel_files/real.jpg 1x\">");
    // With nothing stored to show in its place, the placeholder stays in src and no srcset is
    // added.
    QTest::newRow("lazy picture not stored keeps its placeholder")
        << QByteArray("<img src=ph.gif data-src=gone.jpg data-srcset=\"gone.jpg 2x\">")
        << QByteArray("<img src=http://server/dir/ph.gif data-src=http://server/dir/gone.jpg "
                      "data-srcset=\"http://server/dir/gone.jpg 2x\">");
    // A browser refuses a file whose bytes do not match its integrity hash, and crossorigin asks
    // for a kind of request that a local file does not answer. The data- prefix disables both and
    // keeps their values and letter case. The script is not stored, so it still needs its own.
    QTest::newRow("integrity and crossorigin of a stored part are set aside")
        << QByteArray("<link rel=stylesheet href=/s.css integrity=\"sha384-x\" crossorigin=anonymous>"
                      "<img CrossOrigin src=logo.png><script src=s.js integrity=sha256-y crossorigin></script>")
        << QByteArray("<link rel=stylesheet href=quorvel_files/s.css data-integrity=\"sha384-x\" data-crossorigin=anonymous>"
                      "<img data-CrossOrigin src=quorvel_files/logo.png>"
                      "<script src=http://server/dir/s.js integrity=sha256-y crossorigin></script>");
    // The reference &eacute; is decoded before the lookup. The file's name is then percent-encoded
    // as UTF-8, since a link holds an address and not a bare file name.
    QTest::newRow("a part named with other characters")
        << QByteArray("<img src=\"caf&eacute;.png\">") << QByteArray("<img src=\"quorvel_files/caf%C3%A9_x.png\">");
}

// Parts are added to a linker that already knows the job's pages, so both kinds of file are looked
// up in one run.
void TestPageLinker::parts()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, expected);
    PageLinker linker = jobLinker();
    linker.addPart(QStringLiteral("http://server/dir/logo.png"), QStringLiteral("quorvel_files/logo.png"));
    linker.addPart(QStringLiteral("http://server/s.css"), QStringLiteral("quorvel_files/s.css"));
    linker.addPart(QStringLiteral("http://cdn.example/moved.svg"), QStringLiteral("quorvel_files/moved.svg"));
    linker.addPart(QStringLiteral("http://server/dir/real.jpg"), QStringLiteral("quorvel_files/real.jpg"));
    linker.addPart(QStringLiteral("http://server/dir/caf%C3%A9.png"), QString::fromUtf8("quorvel_files/caf\u00e9_x.png"));
    QCOMPARE(linker.link(page, kPage, QStringLiteral("quorvel0.htm")), expected);
}

void TestPageLinker::valuesAreReadInThePagesEncoding_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("expected");

    // Read as Latin-1, the byte E9 is an e with an acute accent, which an address spells %C3%A9.
    // That leads to quorvel4.htm; without a charset the same byte leads to quorvel5.htm.
    QTest::newRow("latin-1") << QByteArray("<a href=caf\xE9.htm>") << QByteArray("ISO-8859-1") << QByteArray("<a href=quorvel4.htm>");
    // In windows-1252 the byte 80 is the euro sign, hence %E2%82%AC. The query and the fragment
    // are converted in the same way as the path.
    QTest::newRow("windows-1252, not of the job")
        << QByteArray("<a href=\"\x80 \xE9.htm?\xE9#\xE9\">") << QByteArray("windows-1252")
        << QByteArray("<a href=\"http://server/dir/%E2%82%AC%20%C3%A9.htm?%C3%A9#%C3%A9\">");
    // Once the charset is known, a character reference and a raw byte for the same letter have to
    // reach the same file.
    QTest::newRow("reference and byte") << QByteArray("<a href=\"caf&eacute;.htm\"><a href=\"caf\xE9.htm\">")
                                        << QByteArray("latin1") << QByteArray("<a href=\"quorvel4.htm\"><a href=\"quorvel4.htm\">");
    QTest::newRow("utf-8") << QByteArray("<a href=caf\xC3\xA9.htm>") << QByteArray("UTF-8") << QByteArray("<a href=quorvel4.htm>");
    QTest::newRow("none: byte by byte") << QByteArray("<a href=caf\xE9.htm>") << QByteArray() << QByteArray("<a href=quorvel5.htm>");
    // A charset that cannot be decoded is treated like none at all, so the page is still linked.
    QTest::newRow("unknown: byte by byte") << QByteArray("<a href=caf\xE9.htm>") << QByteArray("x-no-such-thing")
                                           << QByteArray("<a href=quorvel5.htm>");
    // The base is decoded too: what it says ends up in each address made absolute through it.
    QTest::newRow("base in latin-1") << QByteArray("<base href=\"/d\xE9/\"><img src=x.gif>") << QByteArray("ISO-8859-1")
                                     << QByteArray("<base href=\"quorvel0.htm\"><img src=http://server/d%C3%A9/x.gif>");
}

void TestPageLinker::valuesAreReadInThePagesEncoding()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, expected);
    // The null pointer leaves out the flag that tells whether the page was linked whole; the
    // charset comes after it.
    QCOMPARE(jobLinker().link(page, kPage, ownFile(kPage), nullptr, charset), expected);
}

void TestPageLinker::pageWithNothingToChangeIsReturnedAsIs()
{
    const PageLinker linker = jobLinker();
    // The page mixes line ends and holds the bytes E9 80, which are no complete UTF-8 character.
    // Decoding and encoding the page as a whole would not give them back.
    const QByteArray page("<html><head><title>T</title></head><body bgcolor=white>\r\n<p>text &amp; more \xE9\x80</p>"
                          "<a href=\"http://else/\">x</a><a href=#x>y</a><!-- <a href=x.htm> --><script>a<b</script>"
                          "<p style=\"color: red\">url(x.png)</p></body></html>");
    const QByteArray linked = linker.link(page, kPage, QStringLiteral("quorvel0.htm"));
    QCOMPARE(linked, page);
    // Equal bytes are not enough: the result has to share the data of the page passed in, so that
    // an unchanged page costs no copy.
    QVERIFY(linked.isSharedWith(page));
    QCOMPARE(linker.link(QByteArray(), kPage, QStringLiteral("quorvel0.htm")), QByteArray());
}

void TestPageLinker::matchKeyNormalises()
{
    const QString key = QStringLiteral("http://server/dir/a.htm?q=1");
    // Scheme and host become lower case, port 80 goes as the default of http, the dot segments are
    // resolved and the fragment is cut off. The query stays, since it tells pages apart.
    QCOMPARE(PageLinker::matchKey(QStringLiteral("HTTP://Server:80/dir/./x/../a.htm?q=1#frag")), key);
    QCOMPARE(PageLinker::matchKey(QStringLiteral("https://server:443")), QStringLiteral("https://server/"));
    // Port 80 is not the default of https, so it has to remain in the key.
    QCOMPARE(PageLinker::matchKey(QStringLiteral("https://server:80/")), QStringLiteral("https://server:80/"));
    QCOMPARE(PageLinker::matchKey(QStringLiteral("http://server/caf\u00E9")), QStringLiteral("http://server/caf%C3%A9"));
    // A relative address names no page by itself, and its key is empty.
    QCOMPARE(PageLinker::matchKey(QStringLiteral("dir/a.htm")), QString());
    QCOMPARE(PageLinker::matchKey(QString()), QString());
}

void TestPageLinker::addPageKeepsTheFirstFile()
{
    PageLinker linker;
    linker.addPage(QStringLiteral("http://server/a.htm"), QStringLiteral("quorvel1.htm"));
    // This differs from the first address in the case of the host alone, so it has the same key,
    // and quorvel1.htm stays.
    linker.addPage(QStringLiteral("http://SERVER/a.htm"), QStringLiteral("quorvel2.htm"));
    // A relative address cannot be registered. The link to b.htm therefore becomes absolute
    // instead of leading to quorvel3.htm.
    linker.addPage(QStringLiteral("b.htm"), QStringLiteral("quorvel3.htm"));
    QCOMPARE(linker.link("<a href=a.htm><a href=b.htm>", QStringLiteral("http://server/"), QStringLiteral("quorvel0.htm")),
             QByteArray("<a href=quorvel1.htm><a href=http://server/b.htm>"));
}

void TestPageLinker::longBaseKeepsGrowthAndTimeLinear_data()
{
    QTest::addColumn<int>("baseLength");
    QTest::addColumn<bool>("whole");
    // Tiny references against a long base would grow the page, and the work, ten-thousandfold.
    QTest::newRow("past the budget: kept as stored") << 100'000 << false;
    // With ten letters in the base, a tag of 10 bytes grows to 35, so a page of about 1 MB becomes
    // 3.5 MB.
    QTest::newRow("within it: linked") << 10 << true;
}

void TestPageLinker::longBaseKeepsGrowthAndTimeLinear()
{
    QFETCH(int, baseLength);
    QFETCH(bool, whole);
    const QByteArray base = "<base href=\"http://server/" + QByteArray(baseLength, 'd') + "/\">";
    const QByteArray page = base + QByteArray("<a href=x>").repeated(100'000);
    QElapsedTimer clock;
    clock.start();
    // Starts as the opposite of what is expected, so the comparison fails if link() does not set
    // the flag.
    bool linkedWhole = !whole;
    // This linker knows no pages, so each of the 100,000 references has to become absolute, the
    // costliest outcome for growth.
    const QByteArray linked = PageLinker().link(page, kPage, QStringLiteral("quorvel0.htm"), &linkedWhole);
    // The time is taken before the comparisons, so their cost on megabytes of text does not count.
    const qint64 ms = clock.elapsed();
    QCOMPARE(linkedWhole, whole);
    if (whole) {
        const QByteArray link = "<a href=http://server/" + QByteArray(baseLength, 'd') + "/x>";
        QCOMPARE(linked, "<base href=\"quorvel0.htm\">" + link.repeated(100'000));
    } else {
        // Never half linked: not even the <base> names the page's own file.
        QCOMPARE(linked, page);
    }
    QVERIFY2(ms < timeBound(), qPrintable(QStringLiteral("%1 ms").arg(ms)));
}

void TestPageLinker::hugePageTakesLinearTime()
{
    // About 5 MB with 200,000 links, one in 200 to a page of the job.
    PageLinker linker = jobLinker();
    // The pages are p0.htm, p200.htm and so on up to p199800.htm. Their files start at
    // quorvel10.htm, clear of the names jobLinker() has given out.
    for (int k = 0; k < 1000; ++k)
        linker.addPage(QStringLiteral("http://server/dir/p%1.htm").arg(k * 200), QStringLiteral("quorvel%1.htm").arg(k + 10));
    QByteArray page;
    page.reserve(5'200'000);
    for (int k = 0; k < 200'000; ++k)
        page += "<a href=\"p" + QByteArray::number(k) + ".htm\">x</a>\n";
    // Guards the test itself: with a smaller page the time bound would prove little.
    QVERIFY(page.size() >= 5'000'000);

    QElapsedTimer clock;
    clock.start();
    const QByteArray linked = linker.link(page, kPage, QStringLiteral("quorvel0.htm"));
    const qint64 ms = clock.elapsed();
    // One link in 200 leads to a file of the job, which makes 1000. The last, p199999.htm, is no
    // multiple of 200 and has to be absolute, which also shows that linking went on to the end of
    // the page.
    QCOMPARE(linked.count("href=\"quorvel"), 1000);
    QVERIFY(linked.endsWith("<a href=\"http://server/dir/p199999.htm\">x</a>\n"));
    QVERIFY2(ms < timeBound(), qPrintable(QStringLiteral("%1 ms").arg(ms)));
}

void TestPageLinker::linksWhatThePageLoads_data()
{
    QTest::addColumn<QByteArray>("page");
    // One row for each element on which an attribute is loaded to show the page, so that
    // each part the fetcher gets for it is linked where the page names it.
    for (const AddressAttributes::Entry& e : AddressAttributes::entries()) {
        // The same picture, written in the form the attribute expects: with a descriptor, inside a
        // declaration, or as a bare address.
        const QByteArray value = e.holds == AddressAttributes::Holds::Srcset ? "pic.png 2x"
                                 : e.holds == AddressAttributes::Holds::Style ? "background: url(pic.png)"
                                                                              : "pic.png";
        QList<QByteArray> elements;
        // An attribute that is loaded on any element needs just one to stand for them; div has no
        // loading of its own.
        if (e.loaded.any)
            elements.append("div");
        for (const std::string_view name : e.loaded.names) {
            // An empty name would produce a tag without an element name, so such entries are
            // passed over.
            if (!name.empty())
                elements.append(QByteArray(name.data(), qsizetype(name.size())));
        }
        for (const QByteArray& element : std::as_const(elements)) {
            // An input loads a picture only as type=image, and a link needs a rel that says what
            // it is for. Without these the page would load nothing and the row would fail for the
            // wrong reason.
            const QByteArray extra = element == "input" ? " type=image" : element == "link" ? " rel=icon" : "";
            // A string_view need not end in a null, but the %s of addRow() reads up to one; the
            // QByteArray supplies it.
            const QByteArray name(e.name.data(), qsizetype(e.name.size()));
            QTest::addRow("%s %s", element.constData(), name.constData())
                << "<" + element + extra + " " + name + "=\"" + value + "\">";
        }
    }
}

// Joins the two halves of the work: what PageRequisites finds to load, PageLinker has to link. An
// attribute known to one and not to the other fails here, so a new table entry is covered without
// a new row.
void TestPageLinker::linksWhatThePageLoads()
{
    QFETCH(QByteArray, page);
    const PageRequisites::Result found = PageRequisites::find(page, kPage, 10);
    QCOMPARE(found.addresses.size(), 1);
    QCOMPARE(found.addresses.front().normalForm(), QStringLiteral("http://server/dir/pic.png"));
    PageLinker linker = jobLinker();
    // The part is added under the address just found, not one written out here, so both classes
    // have to agree on its form.
    linker.addPart(found.addresses.front().normalForm(), QStringLiteral("quorvel_files/pic.png"));
    const QByteArray linked = linker.link(page, kPage, QStringLiteral("quorvel0.htm"));
    // Besides the stored name being there, no original may be left: the first pattern finds one at
    // the start of a quoted value, the second one inside url().
    QVERIFY2(linked.contains("quorvel_files/pic.png") && !linked.contains("\"pic.png") && !linked.contains("(pic.png"),
             linked.constData());
}

// Creates a QCoreApplication without any GUI, so the test runs where there is no display.
QTEST_GUILESS_MAIN(TestPageLinker)
#include "tst_pagelinker.moc"
