/*
 * Checks what a page shows once its style sheets are applied, and the smaller sheet handed to Qt's
 * rich text. Sheets are added to a Rules object made for one view width; hiddenRanges() then marks
 * the parts of the HTML to leave out and without() cuts them. Most rows compare the words that
 * remain, through the helpers words() and shown(). Other tests cover media queries, the Qt sheet
 * and its filter by used names, the search for a page's sheets, and the limits on rules and work.
 */
#include <QtTest>

#include "viewstyle.h"

namespace {

// The words of html: its tags as spaces. The fixtures hold no references or raw text.
QString words(const QString& html)
{
    // Static, so the pattern is compiled once for all rows.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // Each tag becomes a blank, so words parted by markup alone stay apart; simplified() then
    // folds runs of white space and trims the ends.
    return QString(html).replace(tag, QStringLiteral(" ")).simplified();
}

// The words of html once the elements the sheet hides are left out.
QString shown(const QByteArray& css, const QString& html, int width = 1024)
{
    ViewStyle::Rules rules(width);
    rules.add(css);
    // The ranges are positions in this very html, so without() must get the same text that
    // hiddenRanges() read.
    return words(ViewStyle::without(html, rules.hiddenRanges(html)));
}

} // namespace

class TestViewStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hiding_data();
    void hiding();
    void rangesKeepTheMarkupAround();
    void media_data();
    void media();
    void qtSheet_data();
    void qtSheet();
    void qtSheetWithoutBoxes();
    void qtSheetOfUsedNames();
    void sheetsOfPage();
    void ruleCountIsBounded();
    void deepAndWidePagesStayLinear();
};

void TestViewStyle::hiding_data()
{
    QTest::addColumn<QByteArray>("css");
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");

    // Shared by the simple selector rows: two classes, an unquoted id and a data attribute on one
    // element, so each row can hit or miss it in a different way.
    const QString menu = QStringLiteral("<nav class=\"menu mobile\" id=m data-role=drawer><a href=x>Home</a></nav><h1>Title</h1>");
    QTest::newRow("type") << QByteArray("nav{display:none}") << menu << 1024 << "Title";
    QTest::newRow("class") << QByteArray(".mobile { display : none }") << menu << 1024 << "Title";
    QTest::newRow("two classes") << QByteArray(".menu.mobile{display:none}") << menu << 1024 << "Title";
    // Every class in the selector has to be present; .menu alone would match.
    QTest::newRow("class not there") << QByteArray(".menu.desktop{display:none}") << menu << 1024 << "Home Title";
    QTest::newRow("id") << QByteArray("#m{display:none}") << menu << 1024 << "Title";
    QTest::newRow("attribute present") << QByteArray("[data-role]{display:none}") << menu << 1024 << "Title";
    QTest::newRow("attribute value") << QByteArray("nav[data-role=\"drawer\"]{display:none}") << menu << 1024 << "Title";
    QTest::newRow("attribute other value") << QByteArray("[data-role=bar]{display:none}") << menu << 1024 << "Home Title";
    // ~= looks for one whole word in the attribute, so it finds mobile in "menu mobile".
    QTest::newRow("attribute word") << QByteArray("[class~=mobile]{display:none}") << menu << 1024 << "Title";
    // Ancestors may lie any number of levels up, so the div between body and the nav does no harm.
    // Just the link goes, and its neighbour "rest" stays.
    QTest::newRow("descendant") << QByteArray("body .menu a{display:none}")
                                << QStringLiteral("<body><div><nav class=menu><a>Home</a> rest</nav></div><h1>Title</h1>") << 1024
                                << "rest Title";
    // The second link's parent is the p, so > does not reach it.
    QTest::newRow("child") << QByteArray("div > a{display:none}")
                           << QStringLiteral("<div><a>one</a><p><a>two</a></p></div>") << 1024 << "two";
    QTest::newRow("selector list") << QByteArray(".x, #y {display:none}")
                                   << QStringLiteral("<p class=x>a</p><p id=y>b</p><p>c</p>") << 1024 << "c";
    QTest::newRow("hidden attribute") << QByteArray() << QStringLiteral("<nav hidden><a>Menu</a></nav><h1>Title</h1>") << 1024
                                      << "Title";
    // The hidden attribute works like a weak default: any display set by the page's sheet
    // overrides it.
    QTest::newRow("hidden attribute, author shows it")
        << QByteArray("nav{display:block}") << QStringLiteral("<nav hidden>Menu</nav><h1>Title</h1>") << 1024 << "Menu Title";
    QTest::newRow("aria-hidden is not hiding")
        << QByteArray() << QStringLiteral("<span aria-hidden=true>icon</span> text") << 1024 << "icon text";
    QTest::newRow("media max-width, wide view")
        << QByteArray("@media (max-width: 800px) { .side { display: none } }") << QStringLiteral("<div class=side>Side</div>Main")
        << 1024 << "Side Main";
    QTest::newRow("media max-width, narrow view")
        << QByteArray("@media (max-width: 800px) { .side { display: none } }") << QStringLiteral("<div class=side>Side</div>Main")
        << 600 << "Main";
    // At the usual 16 px to the em, 50em is 800 px, so a view of 1024 fulfils the query.
    QTest::newRow("media screen and min-width in em")
        << QByteArray("@media only screen and (min-width: 50em) { .m { display: none } }")
        << QStringLiteral("<div class=m>Menu</div>Main") << 1024 << "Main";
    QTest::newRow("media print never") << QByteArray("@media print { .m { display: none } }")
                                       << QStringLiteral("<div class=m>Menu</div>Main") << 1024 << "Menu Main";
    QTest::newRow("media not print") << QByteArray("@media not print { .m { display: none } }")
                                     << QStringLiteral("<div class=m>Menu</div>Main") << 1024 << "Main";
    // A feature that is not known makes the query fail, so the rules inside are not applied and
    // the text stays.
    QTest::newRow("media unknown feature") << QByteArray("@media (scripting: enabled) { .m { display: none } }")
                                           << QStringLiteral("<div class=m>Menu</div>Main") << 1024 << "Menu Main";
    // Nested blocks must all hold: screen does, but 1024 is more than 500, so the inner rule is
    // left out.
    QTest::newRow("media nested") << QByteArray("@media screen { @media (max-width: 500px) { .m { display: none } } }")
                                  << QStringLiteral("<div class=m>Menu</div>Main") << 1024 << "Menu Main";
    // The id makes the first rule the stronger one, so it wins although .m{display:none} comes
    // later. Order decides between equals, as the next row shows.
    QTest::newRow("specificity: id shows again")
        << QByteArray("#keep.m{display:block} .m{display:none}")
        << QStringLiteral("<div class=m id=keep>Kept</div><div class=m>Gone</div>") << 1024 << "Kept";
    QTest::newRow("order: the later wins") << QByteArray(".m{display:none} .m{display:block}")
                                           << QStringLiteral("<div class=m>Menu</div>") << 1024 << "Menu";
    QTest::newRow("important beats specificity")
        << QByteArray(".m{display:none !important} #k{display:block}") << QStringLiteral("<div class=m id=k>Menu</div>x")
        << 1024 << "x";
    // Importance is weighed for each declaration, so the plain display:block behind it in the same
    // block does not undo it.
    QTest::newRow("important within one block")
        << QByteArray(".m{display:none!important; display:block}") << QStringLiteral("<div class=m>Menu</div>x") << 1024 << "x";
    QTest::newRow("style attribute") << QByteArray() << QStringLiteral("<div style=\"color:red; display: none\">Menu</div>x")
                                     << 1024 << "x";
    QTest::newRow("style attribute beats an id") << QByteArray("#k{display:none}")
                                                 << QStringLiteral("<div id=k style=\"display:block\">Menu</div>x") << 1024
                                                 << "Menu x";
    // Together with the row before, this fixes the order of strength: id, then style attribute,
    // then !important.
    QTest::newRow("important beats a style attribute")
        << QByteArray("#k{display:none!important}") << QStringLiteral("<div id=k style=\"display:block\">Menu</div>x") << 1024
        << "x";
    // Unlike display:none, hidden visibility can be undone by a child. The text on both sides of
    // the b goes and the b stays, so one element can give several ranges.
    QTest::newRow("visibility, a child visible again")
        << QByteArray(".v{visibility:hidden} .v b{visibility:visible}") << QStringLiteral("<div class=v>gone <b>kept</b> gone</div>x")
        << 1024 << "kept x";
    // Nothing is under a pointer here. If :hover were ignored instead of failing, the second rule
    // would win and show the menu.
    QTest::newRow("hover matches nothing") << QByteArray(".m{display:none} .m:hover{display:block}")
                                           << QStringLiteral("<div class=m>Menu</div>x") << 1024 << "x";
    // Selectors with + or ~ match nothing, so content stays visible where the match is not worked
    // out.
    QTest::newRow("siblings are not followed") << QByteArray("h1 + p{display:none} h1 ~ div{display:none}")
                                               << QStringLiteral("<h1>T</h1><p>a</p><div>b</div>") << 1024 << "T a b";
    // The value cannot be told without resolving the variable, and an unknown value does not hide.
    QTest::newRow("display var() is not known") << QByteArray(".m{display:var(--d)}") << QStringLiteral("<div class=m>Menu</div>")
                                                << 1024 << "Menu";
    // A li without an end tag is closed by the next li; otherwise the hidden range would swallow
    // the second item. The row below does the same for a span closed by its parent's end tag.
    QTest::newRow("an item ends at the next") << QByteArray(".h{display:none}")
                                              << QStringLiteral("<ul><li class=h>one<li>two</ul>") << 1024 << "two";
    QTest::newRow("the parent's end tag ends it")
        << QByteArray(".h{display:none}") << QStringLiteral("<div><span class=h>one</div>two") << 1024 << "two";
    // An img has no end tag, so the range covers just the tag. The words join to "ab" because the
    // tag is cut out before words() could turn it into a blank.
    QTest::newRow("void element") << QByteArray("img{display:none}") << QStringLiteral("a<img src=x.png alt=pic>b") << 1024
                                  << "ab";
    // A } inside a string, in the selector or in a value, does not close the block. The commented
    // rule must not count either.
    QTest::newRow("comments and strings in the sheet")
        << QByteArray("/* .a{display:none} */ .b[title=\"x}\"]{content:'}'; display:none}")
        << QStringLiteral("<p class=a>a</p><p class=b title=\"x}\">b</p>") << 1024 << "a";
    QTest::newRow("@supports is read, @font-face passed over")
        << QByteArray("@font-face{font-family:x} @supports (display:grid){.a{display:none}}")
        << QStringLiteral("<p class=a>a</p><p>b</p>") << 1024 << "b";
    // The backslash belongs to the sheet's spelling and not to the name: .md\:hide matches the
    // class md:hide.
    QTest::newRow("escaped class") << QByteArray(".md\\:hide{display:none}") << QStringLiteral("<p class=md:hide>a</p>b") << 1024
                                   << "b";
    // link elements are cut out though no rule hides them, and like void elements they take
    // nothing after them along.
    QTest::newRow("links go, what follows stays")
        << QByteArray() << QStringLiteral("<p>a<link rel=icon href=i.png>b</p><link rel=stylesheet href=x.css>c") << 1024 << "ab c";
    // Hiding set on html or body is passed over, since it would leave an empty page when no script
    // lifts it. Rules for other elements still apply.
    QTest::newRow("a page hidden until its scripts run")
        << QByteArray("html { visibility: hidden } body { display: none } .m { display: none }")
        << QStringLiteral("<html><body><p class=m>menu</p><p>text</p></body></html>") << 1024 << "text";
    QTest::newRow("root") << QByteArray(":root .a{display:none}") << QStringLiteral("<html><body><p class=a>a</p>b") << 1024
                          << "b";
    // Placed wholly off the screen until wanted, as Python's narrow-screen menu and skip links are.
    const QString drawer = QStringLiteral("<div class=m><a href=x>Contents</a></div><h1>Title</h1>");
    // -310 + 300 = -10, so the right edge ends left of the screen and nothing of the box can be
    // seen.
    QTest::newRow("off screen past its width") << QByteArray(".m{display:block;position:fixed;left:-310px;width:300px}")
                                               << drawer << 1024 << "Title";
    QTest::newRow("off screen far left") << QByteArray(".m{position:absolute;left:-9999px}") << drawer << 1024 << "Title";
    QTest::newRow("off screen far up, in em") << QByteArray(".m{position:absolute;top:-100em}") << drawer << 1024 << "Title";
    // The view is 1024 wide, one pixel more than the query allows, so the offset does not apply.
    QTest::newRow("off screen in narrow media only")
        << QByteArray("@media (max-width: 1023px) { .m { position: fixed; left: -310px; width: 300px } }") << drawer << 1024
        << "Contents Title";
    // -10 + 300 = 290, so most of the box is on the screen.
    QTest::newRow("partly off screen stays") << QByteArray(".m{position:absolute;left:-10px;width:300px}") << drawer << 1024
                                             << "Contents Title";
    // Offsets move an element only if it is positioned, so left alone changes nothing.
    QTest::newRow("offset without position stays") << QByteArray(".m{left:-9999px}") << drawer << 1024 << "Contents Title";
    QTest::newRow("off screen by its style attribute")
        << QByteArray() << QStringLiteral("<p style=\"display:block;position:absolute;top:-2000px\">Gone</p>Main") << 1024 << "Main";
}

void TestViewStyle::hiding()
{
    QFETCH(QByteArray, css);
    QFETCH(QString, html);
    QFETCH(int, width);
    QFETCH(QString, text);
    QCOMPARE(shown(css, html, width), text);
}

void TestViewStyle::rangesKeepTheMarkupAround()
{
    ViewStyle::Rules rules;
    rules.add(".h{display:none} .v{visibility:hidden}");
    // The two kinds of hiding cut differently. display:none takes the element with its tags, while
    // visibility:hidden takes its content, text and image alike, and leaves the p itself in place.
    const QString html = QStringLiteral("<div><p class=h>x<b>y</b></p><p class=v>z<img src=a></p></div>");
    const auto ranges = rules.hiddenRanges(html);
    QCOMPARE(ViewStyle::without(html, ranges), QStringLiteral("<div><p class=v></p></div>"));
    // Each range must begin past the end of the one before, so the list is in page order and no
    // text is cut twice.
    for (qsizetype k = 1; k < ranges.size(); ++k)
        QVERIFY(ranges.at(k).first > ranges.at(k - 1).second);
}

void TestViewStyle::media_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("holds");

    // A sheet without a media condition applies everywhere, so the empty query holds.
    QTest::newRow("empty") << QByteArray("") << 800 << true;
    QTest::newRow("all") << QByteArray("all") << 800 << true;
    QTest::newRow("screen") << QByteArray("SCREEN") << 800 << true;
    QTest::newRow("print") << QByteArray("print") << 800 << false;
    // The comma means "or": one part that holds is enough.
    QTest::newRow("print or screen") << QByteArray("print, screen") << 800 << true;
    QTest::newRow("max-width below") << QByteArray("(max-width: 768px)") << 800 << false;
    QTest::newRow("max-width above") << QByteArray("(max-width:768px)") << 700 << true;
    // 40rem is 640 px at the usual 16 px, less than the view's 700.
    QTest::newRow("min-width rem") << QByteArray("screen and (min-width: 40rem)") << 700 << true;
    QTest::newRow("range") << QByteArray("(width >= 900px)") << 800 << false;
    // The same limit with its sides exchanged: 900 > 800 holds, so the comparison has to be turned
    // around when the feature stands on the right.
    QTest::newRow("range reversed") << QByteArray("(900px > width)") << 800 << true;
    // "not" applies to the whole query and not to "screen" alone: at 800 the part "screen and at
    // most 600" is false, so the result is true.
    QTest::newRow("not") << QByteArray("not screen and (max-width: 600px)") << 800 << true;
    QTest::newRow("only print") << QByteArray("only print and (min-width: 1px)") << 800 << false;
    QTest::newRow("dark") << QByteArray("(prefers-color-scheme: dark)") << 800 << false;
    QTest::newRow("unknown") << QByteArray("(min-resolution: 2dppx)") << 800 << false;
    // Open parentheses that never close make the query fail rather than hold.
    QTest::newRow("garbage") << QByteArray("screen (((") << 800 << false;
}

void TestViewStyle::media()
{
    QFETCH(QByteArray, query);
    QFETCH(int, width);
    QFETCH(bool, holds);
    QCOMPARE(ViewStyle::mediaMatches(query, width), holds);
}

void TestViewStyle::qtSheet_data()
{
    QTest::addColumn<QByteArray>("css");
    QTest::addColumn<QString>("sheet");

    // The output has a fixed form that the rows compare exactly: one rule to a line and a
    // semicolon after the last declaration too.
    QTest::newRow("colours and fonts")
        << QByteArray("h1 { color: #336; font-family: 'Georgia', serif; font-weight: bold; text-align: center }")
        << "h1 { color: #336; font-family: 'Georgia', serif; font-weight: bold; text-align: center; }\n";
    // The shorthand is turned into background-color when it holds a colour alone. With an image in
    // it the declaration is dropped, and a rule left without declarations is not written.
    QTest::newRow("background colour only") << QByteArray("pre { background: #eeffcc; } div { background: url(x.png) red }")
                                            << "pre { background-color: #eeffcc; }\n";
    // The 230px that made room for a side column becomes 0, while the small paddings are kept.
    QTest::newRow("wide side margin of a column") << QByteArray("div.body { margin: 0 0 0 230px; padding: 10px 20px }")
                                                  << "div.body { margin: 0 0 0 0; padding: 10px 20px; }\n";
    QTest::newRow("negative and percentage margins dropped")
        << QByteArray("div { margin-left: -100%; margin-top: -5px; margin-bottom: 1em }") << "div { margin-bottom: 1em; }\n";
    QTest::newRow("rem as em") << QByteArray("p{font-size:1.2rem}") << "p { font-size: 1.2em; }\n";
    // Each selector of the list is judged by itself, so div > p.note survives although its four
    // neighbours are dropped.
    QTest::newRow("unsupported selectors dropped")
        << QByteArray("a:hover, a ~ b, p:first-child, div > p.note, [data-x^=y] { color: red }") << "div > p.note { color: red; }\n";
    // All four declarations are dropped, which leaves no rule and so an empty sheet.
    QTest::newRow("no display, no unknown properties")
        << QByteArray("p { display: flex; position: fixed; color: var(--c); float: left }") << "";
    QTest::newRow("media that holds is kept, print dropped")
        << QByteArray("@media screen { b { color: red } } @media print { i { color: blue } }") << "b { color: red; }\n";
    QTest::newRow("important kept") << QByteArray("code{color:green!important}") << "code { color: green !important; }\n";
    // The value is x"y once decoded. It is written in quotes, so its own quote has to be escaped
    // again.
    QTest::newRow("attribute value quoted") << QByteArray("a[href=x\\\"y] { color: red }") << "a[href=\"x\\\"y\"] { color: red; }\n";
    // From a fuzzing run: "\d" is an escaped carriage return, which no quoted value holds.
    QTest::newRow("attribute value with a control character")
        << QByteArray("a[title=\"x\\d y\"], b { color: red }") << "b { color: red; }\n";
    QTest::newRow("borders") << QByteArray("table { border: 1px solid #ccc; border-collapse: collapse }")
                             << "table { border: 1px solid #ccc; }\n";
}

void TestViewStyle::qtSheet()
{
    QFETCH(QByteArray, css);
    QFETCH(QString, sheet);
    ViewStyle::Rules rules;
    rules.add(css);
    QCOMPARE(rules.qtStyleSheet(), sheet);
}

void TestViewStyle::qtSheetWithoutBoxes()
{
    ViewStyle::Rules rules;
    rules.add("td { border: 1px solid red; background-color: #eee; color: #333; padding: 2px }");
    // The null pointer means no filter by used names. false leaves out border and
    // background-color, while colour and padding stay.
    QCOMPARE(rules.qtStyleSheet(nullptr, false), QStringLiteral("td { color: #333; padding: 2px; }\n"));
}

void TestViewStyle::qtSheetOfUsedNames()
{
    ViewStyle::Rules rules;
    // One list mixes selectors the page uses with ones it does not, so the filter has to work on
    // single selectors and not on whole rules.
    rules.add(".gone { display: none } .note p, #main em, .unused b, table.x td { color: red } .gone b { color: blue }");
    const QString html = QStringLiteral("<div id=main class=note><p><em>a</em></p><p class=gone><b>b</b></p></div>");
    ViewStyle::Names used;
    // The names are collected during the walk that finds the hidden parts, so this call must come
    // before qtStyleSheet(&used), although its ranges are not needed here.
    rules.hiddenRanges(html, &used);
    // Names only the hidden elements use count for nothing.
    QVERIFY(!used.classes.contains(QStringLiteral("gone")));
    // The two selectors whose names occur in visible elements remain. The rule for .gone b goes,
    // as its class is used by the hidden paragraph alone.
    QCOMPARE(rules.qtStyleSheet(&used), QStringLiteral(".note p, #main em { color: red; }\n"));
}

void TestViewStyle::sheetsOfPage()
{
    // Three of the sheets count. The alternate sheet, the icon, the link inside a comment, the
    // style of another type and the style within svg must all be passed over.
    const QString html = QStringLiteral(
        "<head><link rel=\"Stylesheet\" href=\" a.css?x=1&amp;y=2 \" media=print>"
        "<link rel=\"alternate stylesheet\" href=alt.css><link rel=icon href=i.png>"
        "<style>p{color:red}</style><!-- <link rel=stylesheet href=c.css> -->"
        "<style type=text/less>x</style><link rel=stylesheet type=text/css href=b.css></head>"
        "<svg><style>circle{}</style></svg>");
    const QList<ViewStyle::Sheet> sheets = ViewStyle::pageSheets(html);
    QCOMPARE(sheets.size(), 3);
    // White space around the address is trimmed and &amp; is decoded. The rel value is matched
    // without regard to case.
    QCOMPARE(sheets.at(0).href, QStringLiteral("a.css?x=1&y=2"));
    QCOMPARE(sheets.at(0).media, QByteArray("print"));
    // A null href marks a sheet whose text stands in the page itself; that text is in the text
    // field. Sheets come in page order, which matters because later rules win.
    QVERIFY(sheets.at(1).href.isNull());
    QCOMPARE(sheets.at(1).text, QByteArray("p{color:red}"));
    QCOMPARE(sheets.at(2).href, QStringLiteral("b.css"));
}

void TestViewStyle::ruleCountIsBounded()
{
    QByteArray css;
    // Ten rules more than the limit, each with a class of its own, so the last test can tell a
    // rule that was read from one that was not: kMaxRules + 5 lies among those ten.
    for (int k = 0; k < ViewStyle::kMaxRules + 10; ++k)
        css += ".c" + QByteArray::number(k) + "{display:none}";
    ViewStyle::Rules rules;
    rules.add(css);
    QVERIFY(rules.full());
    QCOMPARE(rules.count(), ViewStyle::kMaxRules);
    // The rules read before the cap still hide; those after it do not.
    QCOMPARE(shown(css, QStringLiteral("<p class=c0>a</p><p class=c%1>b</p>").arg(ViewStyle::kMaxRules + 5)), QStringLiteral("b"));
}

void TestViewStyle::deepAndWidePagesStayLinear()
{
    // Many descendant rules that all fail at the top, against a deep page: the steps are
    // bounded by the page's size, so this ends, and the hidden attribute still counts.
    QByteArray css;
    // The last part, div, fits every div of the page, but no element is called x0, x1 and so on.
    // Each attempt would therefore climb to the root before failing: 2000 rules, 2000 divs and 400
    // ancestors make 1.6 billion steps.
    for (int k = 0; k < 2000; ++k)
        css += "x" + QByteArray::number(k) + " div {display:none}\n";
    QString html;
    // These stay open on purpose, so the 2000 divs added next all lie 400 levels deep.
    for (int k = 0; k < 400; ++k)
        html += QStringLiteral("<div>");
    for (int k = 0; k < 2000; ++k)
        html += QStringLiteral("<div>a</div>");
    html += QStringLiteral("<p hidden>gone</p>end");
    ViewStyle::Rules rules;
    rules.add(css);
    // The last visible "a" must be followed directly by "end": the paragraph with the hidden
    // attribute has to be gone even though the matching of rules is limited.
    QVERIFY(words(ViewStyle::without(html, rules.hiddenRanges(html))).endsWith(QStringLiteral("a end")));
}

// Needs no GUI: the HTML is handled as text throughout, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestViewStyle)
#include "tst_viewstyle.moc"
