/*
 * Checks the link scanner and the address and string helpers beside it, mostly from tables: Qt
 * Test runs a test once for each row that its _data method adds. Parse takes a page as text or as
 * bytes, cleans it in place, and fills two parallel lists with resolved addresses and captions,
 * returning their length. ResolveLink, GetSiteKey, GetBaseUrl, ExtractFromTo and Eliminate are
 * also called directly. Separate tests cover the cleaning, a large number of links and the time
 * taken by a large page.
 */
#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTest>

#include "linkparser.h"
#include "siteaddress.h"

namespace {

const QString pageAddress = QStringLiteral("http://host/dir/index.html");

} // namespace

class TstLinkParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void parseCleansPageInPlace();
    void parseReturnsMoreThan32767Links();
    void parseLargePageInLinearTime();
    void resolveLink_data();
    void resolveLink();
    void siteKey_data();
    void siteKey();
    void baseUrl_data();
    void baseUrl();
    void extractFromTo_data();
    void extractFromTo();
    void eliminate_data();
    void eliminate();
};

void TstLinkParser::parse_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QStringList>("urls");
    // Entry n here belongs to entry n of urls, so a link without a caption needs an empty string
    // to keep the lists in step.
    QTest::addColumn<QStringList>("captions");

    const QString d = QStringLiteral("http://host/dir/");

    QTest::newRow("empty page") << QString() << pageAddress << QStringList() << QStringList();
    QTest::newRow("no anchors") << "<p>Some <b>text</b> & more</p>" << pageAddress
                                << QStringList() << QStringList();
    QTest::newRow("letter case")
        << "<A HREF=\"a.html\">Upper</A><a Href=\"b.html\">Mixed</a>" << pageAddress
        << QStringList{d + "a.html", d + "b.html"} << QStringList{"Upper", "Mixed"};
    QTest::newRow("attributes before and after href")
        << "<a class=\"nav\" id=n1 href=\"a.html\" target=\"_blank\" rel=noopener>Nav</a>"
        << pageAddress << QStringList{d + "a.html"} << QStringList{"Nav"};
    // Single quotes let the value hold double quotes, a bare value ends at white space, and a line
    // break or spaces may stand around the name and the equals sign.
    QTest::newRow("quoted, single-quoted and bare values")
        << "<a href=\"q.html\">Q</a><a href='s.html?x=\"1\"'>S</a>"
           "<a href=page.html target=_top>U</a><a\nhref = \"w.html\" >W</a>"
        << pageAddress
        << QStringList{d + "q.html", d + "s.html?x=\"1\"", d + "page.html", d + "w.html"}
        << QStringList{"Q", "S", "U", "W"};
    QTest::newRow("> inside a quoted value")
        << "<a title=\"1 > 0\" href=\"e.html\">E</a>" << pageAddress
        << QStringList{d + "e.html"} << QStringList{"E"};
    QTest::newRow("value trimmed, first href wins")
        << "<a href=\" x.html \" HREF=\"y.html\">X</a>" << pageAddress
        << QStringList{d + "x.html"} << QStringList{"X"};
    // The tag name must be exactly "a". The area element has an href of its own, yet it gives no
    // link.
    QTest::newRow("tags beginning with a start no block")
        << "<abbr title=\"t\">T</abbr><area href=\"map.html\"><address>A</address>"
           "<aside><a href=\"f.html\">F</a></aside>"
        << pageAddress << QStringList{d + "f.html"} << QStringList{"F"};
    // Only an attribute of the opening tag counts: "href=h.html" in the first anchor is caption
    // text.
    QTest::newRow("no href in the opening tag gives no link")
        << "<a name=\"top\">see href=h.html</a><a>bare</a><a href=\"g.html\">G</a>"
        << pageAddress << QStringList{d + "g.html"} << QStringList{"G"};
    QTest::newRow("an anchor starting ends the open one")
        << "<a href=\"one.html\">One <a href=\"two.html\">Two</a> <a href=\"three.html\">Three</a>"
        << pageAddress << QStringList{d + "one.html", d + "two.html", d + "three.html"}
        << QStringList{"One", "Two", "Three"};
    // Anchor 1 is ended by the one with only a name, which itself gives no link, and anchor 2 is
    // ended by anchor 3. Nothing ends anchor 3, neither an end tag nor another anchor, so it is
    // dropped.
    QTest::newRow("anchors never closed but the last")
        << "<a href=1.html>1<a name=x>no href<a href=2.html>2<a href=3.html>3" << pageAddress
        << QStringList{d + "1.html", d + "2.html"} << QStringList{"1", "2"};
    QTest::newRow("duplicates keep the first caption, exact comparison")
        << "<a href=\"x.html\">First</a><a href=\"/dir/x.html\">Second</a>"
           "<a href=\"X.html\">Third</a><a href=\"x.html\">Fourth</a>"
        << pageAddress << QStringList{d + "x.html", d + "X.html"}
        << QStringList{"First", "Third"};
    // A "<" followed by a space starts no tag, so "1 < 2" survives the removal of markup. The
    // image without alt text leaves an empty caption, not a missing entry.
    QTest::newRow("captions with markup")
        << "<a href=\"h.html\"> <img src=\"home.png\"> Home </a>"
           "<a href=i.html><b>Bold</b> <i>text</i></a><a href=j.html><img src=x.png></a>"
           "<a href=k.html>1 < 2</a>"
        << pageAddress << QStringList{d + "h.html", d + "i.html", d + "j.html", d + "k.html"}
        << QStringList{"Home", "Bold text", "", "1 < 2"};
    // A CR LF pair and a lone CR vanish, even in the middle of an address, where "lo" and
    // "ng.html" join up. A lone LF stays in the caption.
    QTest::newRow("line breaks")
        << "<a href=\"lo\r\nng.html\">Next\r\nPage</a><a href=m.html>A\rB</a><a href=n.html>C\nD</a>"
        << pageAddress << QStringList{d + "long.html", d + "m.html", d + "n.html"}
        << QStringList{"NextPage", "AB", "C\nD"};
    QTest::newRow(">> before a tag")
        << "<a href=\"next.html\">Next >> <img src=\"arrow.gif\"></a>"
           "<a href=\"more.html\">More &gt;&gt; <img src=\"arrow.gif\"></a>"
        << pageAddress << QStringList{d + "next.html", d + "more.html"}
        << QStringList{"Next >>", "More >>"};
    // References are decoded after tags are removed, or the decoded "<b>" would be lost as markup.
    // Trimming comes after decoding, as the no-break spaces around "Up" go too. Unlike
    // HtmlText::decodeEntities(), Parse accepts "&amp" without its semicolon and turns a number
    // beyond Unicode into U+FFFD.
    QTest::newRow("character references")
        << "<a href=\"s.php?a=1&amp;b=2&#38;c=&#x33;\">Tom &amp; Jerry &copy;&#169;&#x41;&eacute;</a>"
           "<a href=t.html>&lt;b&gt;bold&lt;/b&gt; &quot;q&quot; &apos;</a>"
           "<a href=u.html>&nbsp;Up&nbsp;</a><a href=v.html>&bogus; & &amp &#; &#x110000;</a>"
        << pageAddress
        << QStringList{d + "s.php?a=1&b=2&c=3", d + "t.html", d + "u.html", d + "v.html"}
        << QStringList{QString::fromUtf8("Tom & Jerry \u00a9\u00a9A\u00e9"),
                       "<b>bold</b> \"q\" '", "Up",
                       QString::fromUtf8("&bogus; & & &#; \ufffd")};
    // The page address has a port, a query and a fragment, to show which parts each kind of link
    // keeps. "#part" replaces the fragment only, "?q=2" replaces the query and drops the fragment,
    // and an empty value gives the whole address back.
    QTest::newRow("resolution of each kind")
        << "<a href=\"HTTPS://Other/X\">1</a><a href=\"mailto:me@host\">2</a>"
           "<a href=\"//cdn.host/s.js\">3</a><a href=\"/top.html\">4</a><a href=\"#part\">5</a>"
           "<a href=\"?q=2\">6</a><a href=\"\">7</a><a href=\"../up.html\">8</a>"
        << "http://host:8080/dir/index.html?q=1#frag"
        << QStringList{"HTTPS://Other/X", "mailto:me@host", "http://cdn.host/s.js",
                       "http://host:8080/top.html", "http://host:8080/dir/index.html?q=1#part",
                       "http://host:8080/dir/index.html?q=2",
                       "http://host:8080/dir/index.html?q=1#frag",
                       "http://host:8080/dir/../up.html"}
        << QStringList{"1", "2", "3", "4", "5", "6", "7", "8"};
    QTest::newRow("page with only a host")
        << "<a href=a.html>A</a>" << "https://host"
        << QStringList{"https://host/a.html"} << QStringList{"A"};
    // The unclosed quote and the unfinished tag must not cost the link after them: c.html is still
    // found, and neither "broken" nor "x" is reported.
    QTest::newRow("malformed blocks between good ones")
        << "<a href=\"a.html\">A</a><a href=\"broken>B</a><a href=x</a><a href=\"c.html\">C</a>"
        << pageAddress << QStringList{d + "a.html", d + "c.html"} << QStringList{"A", "C"};
    // What the page shows: comments and unshown elements hold no link.
    QTest::newRow("comment")
        << "<!-- <li><a href=\"old.html\">Old</a></li> --><a href=new.html>New</a>" << pageAddress
        << QStringList{d + "new.html"} << QStringList{"New"};
    // Both "<!-->" and "<!--->" are complete comments. Looking for a later "-->" instead would
    // swallow the anchors that follow.
    QTest::newRow("empty comments end at once")
        << "<!--><a href=a.html>A</a><!---><a href=b.html>B</a>" << pageAddress
        << QStringList{d + "a.html", d + "b.html"} << QStringList{"A", "B"};
    QTest::newRow("unterminated comment runs to the end")
        << "<a href=a.html>A</a><!-- <a href=b.html>B</a>" << pageAddress
        << QStringList{d + "a.html"} << QStringList{"A"};
    // The anchor inside the script is program text. The end tag is recognised in another letter
    // case and with a space before its ">".
    QTest::newRow("script") << "<SCRIPT type=\"text/javascript\">document.write('<a href=\"' + loginUrl + '\">')</Script >"
                               "<a href=s.html>S</a>"
                            << pageAddress << QStringList{d + "s.html"} << QStringList{"S"};
    QTest::newRow("style, textarea, title, template, xmp")
        << "<style>a::after{content:'<a href=1>'}</style><textarea><a href=2>2</a></textarea>"
           "<title><a href=3>3</a></title><template><a href=4>4</a></template><xmp><a href=5>5</a></xmp>"
           "<a href=6.html>6</a>"
        << pageAddress << QStringList{d + "6.html"} << QStringList{"6"};
    QTest::newRow("unshown element never closed") << "<a href=a.html>A</a><script><a href=b.html>B</a>"
                                                  << pageAddress << QStringList{d + "a.html"} << QStringList{"A"};
    // "</scripts>" does not end the script, so the anchor in the second string is still hidden.
    // Matching only the first letters of the name would let it out.
    QTest::newRow("end tag needs its name whole")
        << "<script>x = '</scripts>'; y = '<a href=no>'</script><a href=yes.html>Y</a>" << pageAddress
        << QStringList{d + "yes.html"} << QStringList{"Y"};
    QTest::newRow("a > in the script's start tag")
        << "<script data-x=\"a>b\"><a href=no></script><a href=yes.html>Y</a>" << pageAddress
        << QStringList{d + "yes.html"} << QStringList{"Y"};
    QTest::newRow("noscript is shown") << "<noscript><a href=n.html>N</a></noscript>" << pageAddress
                                       << QStringList{d + "n.html"} << QStringList{"N"};
    QTest::newRow("comment inside a script")
        << "<script><!-- document.write('<a href=c.html>') --></script><a href=d.html>D</a>" << pageAddress
        << QStringList{d + "d.html"} << QStringList{"D"};
    // The caption goes on past the comment and the script. The one space between them is what
    // separates "Top" from "Page".
    QTest::newRow("script or comment inside a caption")
        << "<a href=a.html>Top<!-- old --> <script>var s='<a href=b.html>';</script>Page</a>" << pageAddress
        << QStringList{d + "a.html"} << QStringList{"Top Page"};
    QTest::newRow("scriptx and titles are other tags")
        << "<scriptx><a href=a.html>A</a></scriptx><titles><a href=b.html>B</a>" << pageAddress
        << QStringList{d + "a.html", d + "b.html"} << QStringList{"A", "B"};
    // The page's base address.
    QTest::newRow("base absolute")
        << "<head><base href=\"http://www.example.com/\"></head><a href=x.html>X</a><a href=/r>R</a>"
           "<a href=#p>P</a><a href=\"http://other/y\">Y</a>"
        << pageAddress
        << QStringList{"http://www.example.com/x.html", "http://www.example.com/r", "http://www.example.com/#p",
                       "http://other/y"}
        << QStringList{"X", "R", "P", "Y"};
    // The base element comes after the link and still applies to it, so a link cannot be given its
    // final address before the base is known. The base is itself resolved against the page, and
    // its ".." is kept.
    QTest::newRow("base relative") << "<a href=x.html>X</a><BASE HREF=\"../docs/v2/\">" << pageAddress
                                   << QStringList{d + "../docs/v2/x.html"} << QStringList{"X"};
    // A base without href is passed over, and the first one that has an href wins over later ones.
    QTest::newRow("base without href, then two bases")
        << "<base target=_top><base href=\"http://first/a/\"><base href=\"http://second/\"><a href=x>X</a>"
        << pageAddress << QStringList{"http://first/a/x"} << QStringList{"X"};
    QTest::newRow("base with references, in a comment, in a script")
        << "<!-- <base href=http://c/> --><script><base href=http://s/></script>"
           "<base href=\"http://h/?a=1&amp;b=2\"><a href=x>X</a><a href=>E</a>"
        << pageAddress << QStringList{"http://h/x", "http://h/?a=1&b=2"} << QStringList{"X", "E"};
    // The quote opened in the base tag never closes, so that tag takes in the rest of the page.
    // Link b.html is lost, and a.html still resolves against the page because the base never took
    // effect.
    QTest::newRow("tag whose quote never closes holds the rest")
        << "<a href=a.html>A</a><base href=\"http://x/><a href=b.html>B</a>" << pageAddress
        << QStringList{d + "a.html"} << QStringList{"A"};
    // In an attribute, "&copy" followed by "=" stays as typed, which protects query parameters of
    // that name, while "&amp" at the end is decoded. In a caption "&raquo" needs no semicolon.
    // Number 128 is read as in windows-1252, where it is the euro sign.
    QTest::newRow("references as browsers read them")
        << "<a href=\"p?a=1&copy=2&amp\">&raquo Next&#47;&#128;</a><a href=q&#47;r>x</a>" << pageAddress
        << QStringList{d + "p?a=1&copy=2&", d + "q/r"} << QStringList{QString::fromUtf8("\u00bb Next/\u20ac"), "x"};
    // Visible text comes first, then an image's alt text, then the anchor's title. A caption of
    // white space only counts as empty, so anchor 5 takes "Logo" and anchor 6 takes "Six". With
    // several images the first alt text is used, and it is decoded and trimmed.
    QTest::newRow("image alt or title for an empty caption")
        << "<a href=1><img src=i alt=\" One &amp; \"><img alt=no></a><a href=2 title=Two><img src=i></a>"
           "<a href=3 title=no>Three</a><a href=4 title=\"\"><img alt=\"\"> </a>"
           "<a href=5>\n   <img src=i alt=Logo>\n </a><a href=6 title=Six>\n\t</a>"
        << pageAddress << QStringList{d + "1", d + "2", d + "3", d + "4", d + "5", d + "6"}
        << QStringList{"One &", "Two", "Three", "", "Logo", "Six"};
    // "<?", "<!x" and "</1" each open a comment that runs to the first ">", which here is the one
    // closing the anchor's tag. Anchors 2, 3 and 4 are therefore swallowed, and what follows them
    // is plain text.
    QTest::newRow("end tag with attributes, bogus comments")
        << "<a href=1>1</a x=\"y\"><? <a href=2> ?><!x <a href=3>></1 <a href=4>><a href=5>5</A >"
        << pageAddress << QStringList{d + "1", d + "5"} << QStringList{"1", "5"};
    // A plaintext element cannot be ended: its end tag is text like the rest, so anchor 5 gives no
    // link.
    QTest::newRow("iframe, noembed, noframes, plaintext")
        << "<iframe><a href=1>1</a></iframe><noembed><a href=2></a></noembed><noframes><a href=3></a></noframes>"
           "<a href=4>4</a><plaintext></plaintext><a href=5>5</a>"
        << pageAddress << QStringList{d + "4"} << QStringList{"4"};
    // Within svg a style element holds ordinary markup, so anchor 1 counts, while the CDATA
    // section hides anchor 2. After the svg ends, style hides its content again, and anchor 3 with
    // it.
    QTest::newRow("style and script inside svg are markup")
        << "<svg><style><a href=1>S</a></style><![CDATA[<a href=2>]]></svg><style><a href=3></style>"
        << pageAddress << QStringList{d + "1"} << QStringList{"S"};
    // The letter U+00E9 becomes its two UTF-8 bytes, %C3%A9, in path and query alike, whatever
    // encoding the page was read in. Captions keep the letter itself.
    QTest::newRow("letters beyond ASCII in address and caption")
        << QString::fromUtf8("<a href=\"caf\u00e9.html?q=\u00e9\" title=\"x\">Caf\u00e9 &eacute;</a><a href=b><img alt=\"\u00c0\"></a>")
        << pageAddress << QStringList{d + "caf%C3%A9.html?q=%C3%A9", d + "b"}
        << QStringList{QString::fromUtf8("Caf\u00e9 \u00e9"), QString::fromUtf8("\u00c0")};
    // The final "<a" breaks off before its tag is complete, so it does not end the open anchor as
    // a whole tag would, and b.html is dropped.
    QTest::newRow("anchor without </a> ends the scan")
        << "<a href=\"a.html\">A</a><a href=\"b.html\">B<p><a" << pageAddress
        << QStringList{d + "a.html"} << QStringList{"A"};
}

void TstLinkParser::parse()
{
    QFETCH(QString, page);
    QFETCH(QString, pageUrl);
    QFETCH(QStringList, urls);
    QFETCH(QStringList, captions);

    // The lists start with an entry in them, so the test fails if Parse appends to what it is
    // given instead of replacing it.
    QStringList urlArray{"stale"};
    QStringList captionArray{"stale"};
    // Parse edits the page it is given, so the byte versions below are made from this copy of the
    // original text.
    const QString text = page;
    const int n = Parse(page, pageUrl, urlArray, captionArray);
    QCOMPARE(urlArray, urls);
    QCOMPARE(captionArray, captions);
    QCOMPARE(n, urls.size());

    // Read from its bytes, the page gives the same links, in UTF-8 and in a one-byte
    // encoding where its characters fit one.
    for (const char* charset : {"UTF-8", "windows-1252", ""}) {
        // For an empty charset name the bytes are made in UTF-8, yet the empty name is what Parse
        // receives. It must then find the same links without being told the encoding.
        QStringEncoder encoder(*charset ? charset : "UTF-8");
        QByteArray bytes = encoder.encode(text);
        // The flag is set when the text has a character that the charset lacks. The page has no
        // byte form there, so the round is skipped and not counted as a failure.
        if (encoder.hasError())
            continue;
        urlArray = captionArray = QStringList{"stale"};
        QCOMPARE(Parse(bytes, charset, pageUrl, urlArray, captionArray), n);
        QCOMPARE(urlArray, urls);
        QCOMPARE(captionArray, captions);
    }
}

void TstLinkParser::parseCleansPageInPlace()
{
    // The pair after "a" goes, as does the lone CR after "b", and the LF after "c" stays. At the
    // end, removing the inner CR LF joins the outer CR and LF into a new pair, which goes too.
    // Pairs must go before lone CRs, or "a" would be left with an LF.
    QString page = QStringLiteral("a\r\nb\rc\nd\r\r\n\n");
    QStringList urls, captions;
    Parse(page, pageAddress, urls, captions);
    QCOMPARE(page, QStringLiteral("abc\nd"));
    QByteArray bytes = "a\r\nb\rc\nd\r\r\n\n";
    Parse(bytes, "UTF-8", pageAddress, urls, captions);
    QCOMPARE(bytes, QByteArray("abc\nd"));
}

void TstLinkParser::parseReturnsMoreThan32767Links()
{
    // 32767 is the largest value of a signed 16-bit integer, so 40000 links show that neither the
    // count nor an index is that narrow. The addresses all differ, since duplicates would lower
    // the count.
    constexpr int count = 40000;
    QString page;
    for (int i = 0; i < count; ++i)
        page += QStringLiteral("<a href=\"p%1.html\">Page %1</a>\n").arg(i);
    QStringList urls, captions;
    QCOMPARE(Parse(page, pageAddress, urls, captions), count);
    QCOMPARE(urls.size(), count);
    QCOMPARE(captions.size(), count);
    QCOMPARE(urls.last(), QStringLiteral("http://host/dir/p39999.html"));
    QCOMPARE(captions.last(), QStringLiteral("Page 39999"));
}

// Each ingredient below takes quadratic time under a rescan-from-the-start method: nested
// line breaks, a caption of many tags, tens of thousands of distinct and repeated links.
void TstLinkParser::parseLargePageInLinearTime()
{
    constexpr int anchors = 50000;
    QString page;
    page.reserve(7'000'000);
    // Only the innermost CR LF is a pair at first. Each removal brings the next CR and LF
    // together, 200000 times over.
    page += QString(200000, u'\r') + QString(200000, u'\n');
    for (int i = 0; i < anchors; ++i) {
        page += QStringLiteral("<p class=\"x\">Text &amp; more\r\n<a class=\"l\" href=\"p%1.html?a=1&amp;b=2\" "
                               "target=_top><b>Link</b> %2 &gt;&gt;</a>\r\n")
                    .arg(i % (anchors / 2))
                    .arg(i);
    }
    page += QStringLiteral("<a href=\"last.html\">");
    for (int i = 0; i < 100000; ++i)
        page += QStringLiteral("<b>x</b>");
    page += QStringLiteral("</a>");

    QStringList urls, captions;
    QElapsedTimer timer;
    // The clock starts once the page is built, so that the limit below applies to Parse alone.
    timer.start();
    const int n = Parse(page, pageAddress, urls, captions);
    const qint64 elapsed = timer.elapsed();

    // 50000 anchors share 25000 addresses, and last.html adds one: 25001 links.
    QCOMPARE(n, anchors / 2 + 1);
    QCOMPARE(urls.first(), QStringLiteral("http://host/dir/p0.html?a=1&b=2"));
    QCOMPARE(captions.first(), QStringLiteral("Link 0 >>"));
    QCOMPARE(captions.last(), QString(100000, u'x'));
    QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("Parse took %1 ms").arg(elapsed)));
}

void TstLinkParser::resolveLink_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QString>("expected");

    QTest::newRow("relative") << "page.html" << pageAddress << "http://host/dir/page.html";
    QTest::newRow("parent kept") << "../up.html" << pageAddress << "http://host/dir/../up.html";
    QTest::newRow("root keeps the port")
        << "/c.html" << "http://host:8080/a/b.html" << "http://host:8080/c.html";
    QTest::newRow("relative keeps the port")
        << "c.html" << "http://host:8080/a/b.html" << "http://host:8080/a/c.html";
    QTest::newRow("root on https") << "/x.html" << "https://host/a" << "https://host/x.html";
    QTest::newRow("root on a file page")
        << "/x.html" << "file:///home/u/page.html" << "file:///x.html";
    QTest::newRow("relative on a file page")
        << "x.html" << "file:///home/u/page.html" << "file:///home/u/x.html";
    QTest::newRow("scheme-relative") << "//cdn.host/s.js" << "https://host/a" << "https://cdn.host/s.js";
    QTest::newRow("capital scheme") << "HTTP://HOST/X" << pageAddress << "HTTP://HOST/X";
    QTest::newRow("mailto") << "mailto:me@host" << pageAddress << "mailto:me@host";
    QTest::newRow("javascript") << "javascript:void(0)" << pageAddress << "javascript:void(0)";
    QTest::newRow("ftp") << "ftp://f/x" << pageAddress << "ftp://f/x";
    QTest::newRow("scheme with + - .") << "svn+ssh.x-y:repo" << pageAddress << "svn+ssh.x-y:repo";
    // A colon marks a scheme only if no slash comes before it; here "a/b:c" is a path.
    QTest::newRow("colon after a slash is relative") << "a/b:c" << pageAddress << "http://host/dir/a/b:c";
    // RFC 3986: a scheme starts with a letter, so "1ab:x" is a relative path.
    QTest::newRow("digit first is relative") << "1ab:x" << pageAddress << "http://host/dir/1ab:x";
    QTest::newRow("fragment") << "#part" << "http://host/dir/index.html?q=1#old"
                              << "http://host/dir/index.html?q=1#part";
    QTest::newRow("query") << "?q=2" << "http://host/dir/index.html?q=1#old"
                           << "http://host/dir/index.html?q=2";
    // The empty value keeps the page's fragment, whereas "#part" and "?q=2" above drop the old
    // one.
    QTest::newRow("empty") << "" << "http://host/dir/index.html#f" << "http://host/dir/index.html#f";
    QTest::newRow("white space only") << " \t" << pageAddress << pageAddress;
    QTest::newRow("page with only a host") << "a.html" << "http://host" << "http://host/a.html";
    // The host ends at the question mark, there being no path. The query is dropped and a slash
    // put in before the relative name.
    QTest::newRow("page with only a host and a query")
        << "a.html" << "http://host:81?x=1" << "http://host:81/a.html";
    // With no page address to resolve against, the value comes back unchanged.
    QTest::newRow("no page address") << "/x.html" << "" << "/x.html";
}

void TstLinkParser::resolveLink()
{
    QFETCH(QString, value);
    QFETCH(QString, pageUrl);
    QFETCH(QString, expected);
    QCOMPARE(ResolveLink(value, pageUrl), expected);
}

void TstLinkParser::siteKey_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("key");

    QTest::newRow("port and path dropped") << "http://host:8080/dir/page.html" << "host";
    // The key keeps the letter case of the address, so "HOST" and "host" are different keys. Code
    // that groups pages by this key sees two sites.
    QTest::newRow("https, case kept") << "https://Host.Example/x" << "Host.Example";
    QTest::newRow("capital scheme") << "HTTP://HOST/" << "HOST";
    QTest::newRow("mixed-case https") << "hTTpS://h" << "h";
    QTest::newRow("query after host") << "http://host?q=1" << "host";
    QTest::newRow("user name dropped") << "http://user:pw@host:81/" << "host";
    // The colons within the brackets belong to the host; only the one after the closing bracket
    // starts a port.
    QTest::newRow("IPv6 literal") << "http://[::1]:8080/" << "[::1]";
    QTest::newRow("file page") << "file:///home/u/a.html" << "";
    QTest::newRow("other scheme") << "ftp://host/" << "";
    // The scheme must stand at the very start. An address further on in the text gives no key.
    QTest::newRow("not at the start") << "see http://host/x" << "";
    QTest::newRow("empty") << "" << "";
}

void TstLinkParser::siteKey()
{
    QFETCH(QString, address);
    QFETCH(QString, key);
    QCOMPARE(GetSiteKey(address), key);
}

void TstLinkParser::baseUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("base");

    QTest::newRow("page in a folder") << "http://host/dir/page.html" << "http://host/dir/";
    QTest::newRow("host only") << "http://host" << "http://host/";
    QTest::newRow("host and port") << "https://host:8080" << "https://host:8080/";
    QTest::newRow("capital scheme") << "HTTPS://HOST" << "HTTPS://HOST/";
    QTest::newRow("root") << "http://host/" << "http://host/";
    QTest::newRow("file page") << "file:///home/u/a.html" << "file:///home/u/";
    QTest::newRow("no slash") << "page.html" << "";
    QTest::newRow("empty") << "" << "";
}

void TstLinkParser::baseUrl()
{
    QFETCH(QString, address);
    QFETCH(QString, base);
    QCOMPARE(GetBaseUrl(address), base);
}

void TstLinkParser::extractFromTo_data()
{
    QTest::addColumn<QString>("buf");
    QTest::addColumn<QString>("st");
    QTest::addColumn<QString>("en");
    // The positions in the rows are written as qsizetype(...) because Qt Test requires the type of
    // the data to be exactly that of the column; a plain int would not match.
    QTest::addColumn<qsizetype>("loc");
    QTest::addColumn<QString>("result");
    QTest::addColumn<qsizetype>("locAfter");

    const QString two = QStringLiteral("xx<A href=1>one</A>yy<a href=2>two</a>");
    QTest::newRow("first, any case") << two << "<a" << "</a>" << qsizetype(0)
                                     << "<A href=1>one</A>" << qsizetype(2);
    // The search from 3 begins just past the "<" at 2, so the first block is missed and the next
    // one, at 21, is returned.
    QTest::newRow("from a later position") << two << "<a" << "</a>" << qsizetype(3)
                                           << "<a href=2>two</a>" << qsizetype(21);
    // The end may overlap the start text: the "a" within "<a" already serves as the end, so the
    // result is just "<a".
    QTest::newRow("end searched after the start") << "<a href>" << "<a" << "a" << qsizetype(0)
                                                  << "<a" << qsizetype(0);
    QTest::newRow("no start") << two << "<b" << "</a>" << qsizetype(5) << "" << qsizetype(5);
    QTest::newRow("no end") << two << "<a" << "</p>" << qsizetype(0) << "" << qsizetype(0);
    QTest::newRow("negative position") << two << "<a" << "</a>" << qsizetype(-1) << "" << qsizetype(-1);
}

void TstLinkParser::extractFromTo()
{
    QFETCH(QString, buf);
    QFETCH(QString, st);
    QFETCH(QString, en);
    QFETCH(qsizetype, loc);
    QFETCH(QString, result);
    QFETCH(qsizetype, locAfter);
    QCOMPARE(ExtractFromTo(buf, st, en, loc), result);
    // On success loc becomes the position where the block starts, not where it ends. Passing it on
    // unchanged would find the same block again, so a loop must advance it. When nothing is found
    // it keeps its value, even a negative one.
    QCOMPARE(loc, locAfter);
}

void TstLinkParser::eliminate_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("e");
    QTest::addColumn<QString>("expected");

    QTest::newRow("line breaks") << "a\r\nb\r\nc" << "\r\n" << "abc";
    QTest::newRow("joined occurrence") << "aabb" << "ab" << "";
    QTest::newRow("nested line breaks") << "x\r\r\n\ny" << "\r\n" << "xy";
    // Removing "abc" at index 1 of "aabcbcx" leaves "abcx", where the "a" before the gap has met
    // the "bc" after it. That is removed as well, and "x" remains.
    QTest::newRow("joined thrice") << "aabcbcx" << "abc" << "x";
    // Both occurrences share the middle "a". The left one is taken, which leaves "ba"; taking the
    // right one would leave "ab".
    QTest::newRow("leftmost first") << "ababa" << "aba" << "ba";
    QTest::newRow("exact case") << "AB ab" << "ab" << "AB ";
    QTest::newRow("single character") << "a\rb\r" << "\r" << "ab";
    QTest::newRow("longer than the text") << "abc" << "abcd" << "abc";
    // An empty pattern would match at every position without shortening the text, so it must leave
    // the text as it is.
    QTest::newRow("empty pattern") << "abc" << "" << "abc";
    QTest::newRow("empty text") << "" << "x" << "";
}

void TstLinkParser::eliminate()
{
    QFETCH(QString, s);
    QFETCH(QString, e);
    QFETCH(QString, expected);
    Eliminate(s, e);
    QCOMPARE(s, expected);
}

QTEST_GUILESS_MAIN(TstLinkParser)
#include "tst_linkparser.moc"
