/*
 * Feeds small pages to ScriptRemover::removeScripts and compares the result byte for byte, then
 * looks at the policy text itself. The rows cover what goes, what must stay as written, and how
 * the text left over must read once a piece is gone. The row names tell the case; many inputs are
 * broken on purpose, because the remover has to read them the way a browser does. A separate test
 * checks that the policy blocks scripts by itself and fits inside an attribute.
 */
#include <QtTest>

#include "scriptremover.h"

// Pages stored without their scripts: each row is a page and what is stored of it, with
// "{P}" for the policy element and "{H}" for it in a head of its own.
class TestScriptRemover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void removes_data();
    void removes();
    void policyAllowsOnlyStoredFiles();
};

void TestScriptRemover::removes_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("policy first in head")
        << QByteArray("<!DOCTYPE html><html><head><title>t</title></head><body>x</body></html>")
        << QByteArray("<!DOCTYPE html><html><head>{P}<title>t</title></head><body>x</body></html>");
    // The new head goes after the doctype, since markup before a doctype would make browsers
    // ignore it.
    QTest::newRow("a head made where there is none")
        << QByteArray("<!doctype html>\n<title>t</title><p>x") << QByteArray("<!doctype html>\n{H}<title>t</title><p>x");
    QTest::newRow("text only") << QByteArray("hello") << QByteArray("{H}hello");
    QTest::newRow("empty") << QByteArray() << QByteArray("{H}");
    // The mark only counts as one in the first bytes of the file, so the head goes behind it.
    QTest::newRow("byte order mark stays first")
        << QByteArray("\xEF\xBB\xBF<p>x") << QByteArray("\xEF\xBB\xBF{H}<p>x");
    // Browsers enforce every policy they find, so the page's own one can only tighten the rules
    // and may stay.
    QTest::newRow("the page's own policy after ours")
        << QByteArray("<head><meta http-equiv=\"Content-Security-Policy\" content=\"img-src 'none'\"></head>")
        << QByteArray("<head>{P}<meta http-equiv=\"Content-Security-Policy\" content=\"img-src 'none'\"></head>");
    // The type is compared without case or outer blanks, and a missing or empty type runs too. The
    // bar at the end shows that removal stops at the last end tag.
    QTest::newRow("scripts of every running type")
        << QByteArray("<head></head><script>a()</script><script type=module>b()</script>"
                      "<SCRIPT TYPE=' Text/JavaScript '>c()</SCRIPT><script type=\"\">d()</script>"
                      "<script type=importmap>{}</script><script src=x.js></script>|")
        << QByteArray("<head>{P}</head>|");
    QTest::newRow("data blocks stay")
        << QByteArray("<head></head><script type=application/ld+json>{\"a\":1}</script>"
                      "<script type=\"application/json\">[]</script>")
        << QByteArray("<head>{P}</head><script type=application/ld+json>{\"a\":1}</script>"
                      "<script type=\"application/json\">[]</script>");
    QTest::newRow("markup in a script is its text")
        << QByteArray("<head></head><script>document.write('<img src=x onerror=y>')</script><p>")
        << QByteArray("<head>{P}</head><p>");
    // Without an end tag the script reaches to the end of the page, so the p after it goes as
    // well.
    QTest::newRow("a script the page cuts off")
        << QByteArray("<head></head><p>a<script>b<p>c") << QByteArray("<head>{P}</head><p>a");
    // Inside svg the slash really closes a script, so the circle survives. Read as HTML, the slash
    // would be ignored and the circle swallowed as script text.
    QTest::newRow("svg script")
        << QByteArray("<head></head><svg><script>a()</script><script href=x.js /><circle r=1 /></svg>")
        << QByteArray("<head>{P}</head><svg><circle r=1 /></svg>");
    // Script content in svg is parsed as markup, so the end tag of the svg also ends the script in
    // it and must be kept.
    QTest::newRow("svg script ends with its svg")
        << QByteArray("<head></head><svg><script>a()</svg><p>after</p>")
        << QByteArray("<head>{P}</head><svg></svg><p>after</p>");
    // The first </svg> closes the inner svg and only the second ends the script, so nesting has to
    // be tracked.
    QTest::newRow("an svg in an svg script goes with it")
        << QByteArray("<head></head><svg><script><svg></svg>a()</svg><p>after</p>")
        << QByteArray("<head>{P}</head><svg></svg><p>after</p>");
    // In a browser the p ends the svg, and outside svg a CDATA opening is a comment that stops at
    // the first ">". Escaped text reads the same in both places.
    QTest::newRow("cdata as text")
        << QByteArray("<head></head><svg><p><![CDATA[<script>a()</script> & >]]></svg>")
        << QByteArray("<head>{P}</head><svg><p>&lt;script&gt;a()&lt;/script&gt; &amp; &gt;</svg>");
    QTest::newRow("noscript and preloads in svg")
        << QByteArray("<head></head><svg><noscript><link rel=modulepreload href=m.js></noscript></svg>")
        << QByteArray("<head>{P}</head><svg></svg>");
    // Three elements are open where the script ends: the outer svg, the inner svg and the math.
    // Three </svg> are written, so that what follows is read as HTML.
    QTest::newRow("an svg left open in an svg script")
        << QByteArray("<head></head><svg><script><svg><math>a()</script><p>after</p>")
        << QByteArray("<head>{P}</head><svg></svg></svg></svg><p>after</p>");
    // Back in HTML, "/" is the value of type, so this script is a data block and its text runs up
    // to the first </script>, quote or not. The <script/> after it is an open script there and
    // takes the rest of the page.
    QTest::newRow("html again after it")
        << QByteArray("<head></head><svg><script><svg></script><script type=/><p r=\"</script><script/>\">")
        << QByteArray("<head>{P}</head><svg></svg></svg><script type=/><p r=\"</script>");
    QTest::newRow("refresh")
        << QByteArray("<head><meta http-equiv=' Refresh' content=\"0; url=http://x.test/\"><meta charset=utf-8></head>")
        << QByteArray("<head>{P}<meta charset=utf-8></head>");
    QTest::newRow("script preloads")
        << QByteArray("<head><link rel=modulepreload href=m.js><link rel='preload' as='Script' href=s.js>"
                      "<link rel=preload as=style href=s.css><link rel=stylesheet href=a.css></head>")
        << QByteArray("<head>{P}<link rel=preload as=style href=s.css><link rel=stylesheet href=a.css></head>");
    QTest::newRow("event handlers")
        << QByteArray("<head></head><body onload=\"go()\"><img src=a.png ONERROR='x()' alt=a><a onclick=y href=b>b</a>")
        << QByteArray("<head>{P}</head><body><img src=a.png alt=a><a href=b>b</a>");
    // Browsers use the first of two equal attributes, so dropping only that one would bring the
    // second to life.
    QTest::newRow("a repeated handler goes with the first")
        << QByteArray("<head></head><p onclick=a onclick=b id=c>") << QByteArray("<head>{P}</head><p id=c>");
    // The first slash stands alone and closes its element; the second belongs to the unquoted
    // value "1/". Both must come back as they were.
    QTest::newRow("self-closing kept")
        << QByteArray("<head></head><svg><rect onclick=a width=1 /><rect onclick=a width=1/></svg>")
        << QByteArray("<head>{P}</head><svg><rect width=1 /><rect width=1/></svg>");
    // With href gone, a bare rel would stand before "=modulepreload" and the two would read as
    // rel=modulepreload. The empty quotes keep them apart.
    QTest::newRow("an attribute without a value keeps none")
        << QByteArray("<head></head><link rel href=\"javascript:a\" =modulepreload>")
        << QByteArray("<head>{P}</head><link rel=\"\" =modulepreload=\"\">");
    // Addresses are judged after character references are decoded and leading blanks, tabs, line
    // breaks and case are ignored. The last one is a path and stays.
    QTest::newRow("javascript addresses")
        << QByteArray("<head></head><a href=\"javascript:go()\">a</a><form action=' JavaScript:x'>"
                      "<button formaction=\"java&#x09;script:y\"></button></form><iframe src=\"&#106;avascript:z\"></iframe>"
                      "<a href=\"javascript&colon;w\">w</a><a href=\"java\nscript:v\">v</a><a href=\"/javascript:no\">n</a>")
        << QByteArray("<head>{P}</head><a>a</a><form>"
                      "<button></button></form><iframe></iframe>"
                      "<a>w</a><a>v</a><a href=\"/javascript:no\">n</a>");
    // Only the tags go, since the content is meant for readers without scripts.
    QTest::newRow("noscript shown")
        << QByteArray("<head><noscript><link rel=stylesheet href=n.css></noscript></head><noscript><p>on</p></NOSCRIPT>")
        << QByteArray("<head>{P}<link rel=stylesheet href=n.css></head><p>on</p>");
    QTest::newRow("template content read")
        << QByteArray("<head></head><template shadowrootmode=open><script>a()</script><b onclick=x>t</b></template>")
        << QByteArray("<head>{P}</head><template shadowrootmode=open><b>t</b></template>");
    QTest::newRow("style and comments as they are")
        << QByteArray("<head><style>p{color:red}</style></head><!-- <script>x</script> --><p style=\"color:blue\">")
        << QByteArray("<head>{P}<style>p{color:red}</style></head><!-- <script>x</script> --><p style=\"color:blue\">");
    // Once the script between them is gone, "<" and "img" would join into a live tag, and "<" and
    // "b>" likewise. A "<" that is text is therefore written as &lt;.
    QTest::newRow("text left joins no tag")
        << QByteArray("<head></head>a<<script></script>img src=x onerror=y><<noscript>b>")
        << QByteArray("<head>{P}</head>a&lt;img src=x onerror=y>&lt;b>");
    // An unfinished doctype is dropped, or it would swallow the head written after it.
    QTest::newRow("a doctype cut off at the end")
        << QByteArray("<!DOCTYPE html") << QByteArray("{H}");
    QTest::newRow("a comment cut off at the end")
        << QByteArray("<!-- <p>a</p>") << QByteArray("{H}");
    // The dashes of the opening cannot serve for the ending "--!>" too, so this comment is never
    // closed and is dropped.
    QTest::newRow("a comment whose end is its start") << QByteArray("<!--!>") << QByteArray("{H}");
    // These three are complete comments, so they stay and the head comes after them.
    QTest::newRow("short comments")
        << QByteArray("<!--><!---><!-- a --!><p>") << QByteArray("<!--><!---><!-- a --!>{H}<p>");
    QTest::newRow("a tag cut off at the end")
        << QByteArray("<head></head><p>a<img src=x onerror=\"y") << QByteArray("<head>{P}</head><p>a");
}

void TestScriptRemover::removes()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, stored);
    const QByteArray meta = ScriptRemover::policyMeta();
    // The policy element comes from the remover itself, so the rows hold whatever its exact
    // wording.
    stored.replace("{H}", "<head>" + meta + "</head>");
    stored.replace("{P}", meta);
    QCOMPARE(ScriptRemover::removeScripts(page), stored);
}

void TestScriptRemover::policyAllowsOnlyStoredFiles()
{
    const QByteArray policy = ScriptRemover::policy();
    // The directive doubles as the failure message, which names the one that is absent.
    for (const char* directive : {"default-src 'none'", "script-src 'none'", "base-uri 'none'", "form-action 'none'"})
        QVERIFY2(policy.contains(directive), directive);
    // Nothing to end the attribute it stands in.
    QVERIFY(!policy.contains('"') && !policy.contains('<') && !policy.contains('>'));
    // No web address and no wildcard may appear as a source; "http" also matches https.
    QVERIFY(!policy.contains("http") && !policy.contains('*'));
}

QTEST_APPLESS_MAIN(TestScriptRemover)
#include "tst_scriptremover.moc"
