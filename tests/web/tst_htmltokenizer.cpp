/*
 * Checks how HTML is split into tokens and how character references decode in text and in
 * attribute values. The tokenizer gives positions into its input rather than strings, so dump()
 * cuts the pieces out of the text and writes each token as a short line that a table row can spell
 * out. dumpBoth() does so for 8-bit and 16-bit input and expects the same lines from both. Two
 * more tests look at the positions themselves and at the limit on attributes per tag.
 */
#include <QtTest>

#include "characterreferences.h"
#include "htmltokenizer.h"

namespace {

// A token as a short line: text "t:", raw text "r:", RCDATA "q:", CDATA "c:", comments
// "!", the doctype "doctype", a cut tag "cut:" and tags with their attributes as written.
template <typename Char>
QStringList dump(const Char* data, qsizetype size, const QString& text)
{
    // The text must hold the same characters as data, one for one, since the positions found in
    // data are used to cut from text.
    QStringList out;
    HtmlTokenizer<Char> tokenizer(data, size);
    HtmlToken t;
    const auto part = [&](qsizetype from, qsizetype to) { return text.mid(from, to - from); };
    while (tokenizer.next(t)) {
        switch (t.kind) {
        case HtmlTokenKind::Text: {
            // Indexed by the value of textKind, so the order here has to follow the enum: plain
            // text 0, RCDATA 1, raw text 2, CDATA 3.
            static const char* const prefix[] = {"t:", "q:", "r:", "c:"};
            out += QLatin1String(prefix[int(t.textKind)]) + part(t.innerStart, t.innerEnd);
            break;
        }
        case HtmlTokenKind::StartTag:
        case HtmlTokenKind::EndTag: {
            QString s = (t.kind == HtmlTokenKind::EndTag ? QStringLiteral("</") : QStringLiteral("<")) + part(t.innerStart, t.innerEnd);
            // End tags are written without attributes. For a start tag they are read before next()
            // is called again, while they belong to this token.
            if (t.kind == HtmlTokenKind::StartTag) {
                for (const HtmlAttribute& a : tokenizer.attributes()) {
                    s += u' ' + part(a.nameStart, a.nameEnd);
                    const QString v = part(a.valueStart, a.valueEnd);
                    // The quoting tells an attribute without a value from one with an empty value:
                    // None writes x, Double writes x="".
                    switch (a.quoting) {
                    case HtmlQuoting::None: break;
                    case HtmlQuoting::Bare: s += u'=' + v; break;
                    case HtmlQuoting::Double: s += QStringLiteral("=\"") + v + u'"'; break;
                    case HtmlQuoting::Single: s += QStringLiteral("='") + v + u'\''; break;
                    }
                }
            }
            out += s + (t.selfClosing ? QStringLiteral("/>") : QStringLiteral(">"));
            break;
        }
        case HtmlTokenKind::Comment:
            out += u'!' + part(t.innerStart, t.innerEnd);
            break;
        case HtmlTokenKind::Doctype:
            out += QStringLiteral("doctype") + part(t.innerStart, t.innerEnd);
            break;
        // A cut tag is shown from its < to its end, as it has no complete inner part.
        case HtmlTokenKind::Cut:
            out += QStringLiteral("cut:") + part(t.begin, t.end);
            break;
        }
    }
    return out;
}

// Works for text up to U+00FF: toLatin1() then gives one byte per character, so a position means
// the same in both inputs. Beyond that it would replace characters, and the two lists could differ
// without a fault in the tokenizer.
QStringList dumpBoth(const QString& text)
{
    const QStringList wide = dump(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), text);
    const QByteArray bytes = text.toLatin1();
    const QStringList narrow = dump(bytes.constData(), bytes.size(), text);
    // The extra first line makes the list unequal to what the row expects, so the test fails and
    // shows both results one after the other.
    if (wide != narrow)
        return QStringList{QStringLiteral("char and char16_t differ:")} + wide + narrow;
    return wide;
}

} // namespace

class TestHtmlTokenizer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokens_data();
    void tokens();
    void tokensCoverInput();
    void attributesCapped();
    void references_data();
    void references();
};

void TestHtmlTokenizer::tokens_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("tokens");

    // The second HREF is dropped and the first value d stays. Names keep the case they are written
    // in.
    QTest::newRow("quotings and repeats") << "<A HREF=\"d\" x='s' y=b z HREF=no>"
                                          << QStringList{"<A HREF=\"d\" x='s' y=b z>"};
    // The value ends at the slash, so href is x and the tag counts as self-closing.
    QTest::newRow("slash ends a bare value") << "<a href=x/>t" << QStringList{"<a href=x/>", "t:t"};
    QTest::newRow("self-closing") << "<br/><img src=\"i\" />" << QStringList{"<br/>", "<img src=\"i\"/>"};
    // The open quote swallows the > and everything after it, so the rest of the input becomes one
    // cut token instead of a tag with a guessed end.
    QTest::newRow("quote that never closes") << "<p><a href=\"x'>y</a>" << QStringList{"<p>", "cut:<a href=\"x'>y</a>"};
    QTest::newRow("form feed is white space") << "<a\fhref=x>" << QStringList{"<a href=x>"};
    QTest::newRow("attributes of end tags ignored") << "</a foo=bar>" << QStringList{"</a>"};
    QTest::newRow("quoted value then a name") << "<a href=\"x\"title=y>" << QStringList{"<a href=\"x\" title=y>"};
    // A name may begin with = or a quote: =x is a name without a value, and "y is a name with the
    // value 1.
    QTest::newRow("stray = and quote in names") << "<a =x \"y=1>" << QStringList{"<a =x \"y=1>"};
    // A < that is not followed by a letter, /, ! or ? stays text, and the text goes on through it
    // as one token.
    QTest::newRow("not a tag") << "a < b <3 <" << QStringList{"t:a < b <3 <"};
    QTest::newRow("end tag at the end") << "x</" << QStringList{"t:x</"};
    QTest::newRow("tag cut at the end") << "x<img" << QStringList{"t:x", "cut:<img"};
    // A comment may close at once, as in <!--> and <!--->, and --!> closes it like -->. The three
    // empty ones still give a token each.
    QTest::newRow("comments") << "<!--a--><!--><!---><!--a--!>b<!---->" << QStringList{"!a", "!", "!", "!a", "t:b", "!"};
    QTest::newRow("comment with -- inside") << "<!-- a -- b ->c -->d" << QStringList{"! a -- b ->c ", "t:d"};
    // An open comment runs to the end of the input as a comment, not as a cut token, and the tag
    // inside it is not seen.
    QTest::newRow("unterminated comment") << "<!-- <a href=x>" << QStringList{"! <a href=x>"};
    // What starts like a declaration or an end tag but is none becomes a comment up to the next >.
    // </> gives one with nothing inside.
    QTest::newRow("bogus comments") << "<?xml v?><!x y></1 z></>t" << QStringList{"!?xml v?", "!x y", "!1 z", "!", "t:t"};
    QTest::newRow("doctype") << "<!DocType html><p>" << QStringList{"doctype html", "<p>"};
    QTest::newRow("cdata outside svg") << "<![CDATA[x]]>" << QStringList{"![CDATA[x]]"};
    // A CDATA section exists inside svg; after </svg> the same characters are a comment again, as
    // in the row before.
    QTest::newRow("cdata inside svg") << "<svg><![CDATA[<a>]]></svg><![CDATA[y]]>"
                                      << QStringList{"<svg>", "c:<a>", "</svg>", "![CDATA[y]]"};
    // </scriptx> does not end the script because its name goes on after script. Case and a blank
    // before the > do not matter.
    QTest::newRow("script end tags") << "<script>a</scriptx>b</SCRIPT >c"
                                     << QStringList{"<script>", "r:a</scriptx>b", "</SCRIPT>", "t:c"};
    // The end tag is read with its attributes, so the > inside the quotes does not close it.
    QTest::newRow("script end with attributes") << "<script>x</script a=\">\">y"
                                                << QStringList{"<script>", "r:x", "</script>", "t:y"};
    // An end tag without its > does not end the script, and the characters remain part of the raw
    // text instead of giving a cut token.
    QTest::newRow("script never closed") << "<script>x</script" << QStringList{"<script>", "r:x</script"};
    // Nothing stands between the tags, and no empty text token is given for it.
    QTest::newRow("empty script") << "<script></script>" << QStringList{"<script>", "</script>"};
    QTest::newRow("raw text elements")
        << "<style><a></style><xmp><a></xmp><iframe><a></iframe><noembed><a></noembed><noframes><a></noframes>"
        << QStringList{"<style>", "r:<a>", "</style>", "<xmp>", "r:<a>", "</xmp>", "<iframe>", "r:<a>", "</iframe>",
                       "<noembed>", "r:<a>", "</noembed>", "<noframes>", "r:<a>", "</noframes>"};
    // In a title or textarea tags are plain characters. &amp; stays as written, as decoding is
    // left to CharacterReferences.
    QTest::newRow("rcdata") << "<title>a<b>&amp;</title><textarea><a></textarea>"
                            << QStringList{"<title>", "q:a<b>&amp;", "</title>", "<textarea>", "q:<a>", "</textarea>"};
    // The content of a template comes out as raw text, so the link in it gives no tag.
    QTest::newRow("template is unshown") << "<template><a href=x></template>"
                                         << QStringList{"<template>", "r:<a href=x>", "</template>"};
    QTest::newRow("plaintext runs to the end") << "<plaintext><a></plaintext>x"
                                               << QStringList{"<plaintext>", "r:<a></plaintext>x"};
    QTest::newRow("noscript is read as markup") << "<noscript><a></noscript>"
                                                << QStringList{"<noscript>", "<a>", "</noscript>"};
    // Inside svg, style and script hold ordinary markup, so <a> is a tag and x is plain text. Once
    // both svg elements are closed, the content of style is raw again.
    QTest::newRow("style and script in svg")
        << "<svg><style><a></style><svg><script>x</script></svg></svg><style><a></style>"
        << QStringList{"<svg>", "<style>", "<a>", "</style>", "<svg>", "<script>", "t:x", "</script>", "</svg>",
                       "</svg>", "<style>", "r:<a>", "</style>"};
    // <math/> opens nothing. Were it counted as open, the style after it would be read as markup.
    QTest::newRow("self-closing svg is no foreign content")
        << "<math/><style><a></style>" << QStringList{"<math/>", "<style>", "r:<a>", "</style>"};
}

void TestHtmlTokenizer::tokens()
{
    QFETCH(QString, html);
    QFETCH(QStringList, tokens);
    QCOMPARE(dumpBoth(html), tokens);
}

void TestHtmlTokenizer::tokensCoverInput()
{
    // Holds text, tags, a comment, a script and CDATA, and ends in an open quote so that the last
    // token is a cut one.
    const QString html = QStringLiteral("a<b c=\"d\">e<!--f--><script>g</script><svg><![CDATA[h]]></svg>&i;<j k='l");
    HtmlTokenizer<char16_t> tokenizer(reinterpret_cast<const char16_t*>(html.utf16()), html.size());
    HtmlToken t;
    qsizetype at = 0;
    bool cut = false;
    while (tokenizer.next(t)) {
        // A cut token has to be the last: one more after it fails here.
        QVERIFY(!cut);
        // Each token starts where the one before ended, so there is neither a gap nor an overlap.
        QCOMPARE(t.begin, at);
        // An empty token would leave the position where it was, and a caller's loop might not come
        // to an end.
        QVERIFY(t.end > t.begin);
        QVERIFY(t.innerStart >= t.begin && t.innerEnd <= t.end && t.innerStart <= t.innerEnd);
        cut = t.kind == HtmlTokenKind::Cut;
        at = t.end;
    }
    QVERIFY(cut);
    QCOMPARE(at, html.size());
}

void TestHtmlTokenizer::attributesCapped()
{
    QString html = QStringLiteral("<p");
    // arg() fills both %1 with the same number, which gives a0=0, a1=1 and so on up to a299=299.
    for (int k = 0; k < 300; ++k)
        html += QStringLiteral(" a%1=%1").arg(k);
    html += QStringLiteral(" a0=again>x");
    const QByteArray bytes = html.toLatin1();
    HtmlTokenizer<char> tokenizer(bytes.constData(), bytes.size());
    HtmlToken t;
    QVERIFY(tokenizer.next(t));
    QCOMPARE(t.kind, HtmlTokenKind::StartTag);
    // The tag has more attributes than the limit, so the list has to stop exactly at it.
    QCOMPARE(qsizetype(tokenizer.attributes().size()), HtmlTokenizer<char>::kMaxAttributes);
    const HtmlAttribute* first = tokenizer.attribute("a0");
    QVERIFY(first);
    // The first a0 counts, with the value 0, and not the repeat with the value again.
    QCOMPARE(bytes.mid(first->valueStart, first->valueEnd - first->valueStart), QByteArray("0"));
    QVERIFY(!tokenizer.attribute("a299"));
    // Attributes past the limit are dropped but still read over, so the tag ends at its own > and
    // the x comes next as text.
    QVERIFY(tokenizer.next(t));
    QCOMPARE(t.kind, HtmlTokenKind::Text);
}

void TestHtmlTokenizer::references_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("inText");
    QTest::addColumn<QString>("inAttribute");

    QTest::newRow("legacy name without ;") << "&amp" << "&" << "&";
    // Without the semicolon an old name decodes in text even before a letter. In an attribute a
    // letter or = after it keeps it as written, so that an address such as ?a=1&copy=2 survives.
    QTest::newRow("legacy name before a letter") << "&ampx" << "&x" << "&ampx";
    QTest::newRow("legacy name before =") << "?a=1&copy=2" << "?a=1\u00A9=2" << "?a=1&copy=2";
    QTest::newRow("legacy name before ;-less text") << "&raquo next" << "\u00BB next" << "\u00BB next";
    QTest::newRow("hex without ;") << "&#x41" << "A" << "A";
    QTest::newRow("decimal without ;") << "a&#47b" << "a/b" << "a/b";
    // 128 and hex 9F are read as windows-1252, which gives the euro sign and U+0178. Hex 81 has no
    // character there and stays U+0081.
    QTest::newRow("windows-1252 numbers") << "&#128;&#x9F;&#x81;" << "\u20AC\u0178\u0081" << "\u20AC\u0178\u0081";
    // In text the longest name that needs no semicolon is taken from the front: not gives U+00AC,
    // and it; remains.
    QTest::newRow("longest legacy prefix") << "&notit;" << "\u00ACit;" << "&notit;";
    // notin decodes with its semicolon. Without it the text falls back to not and keeps in, while
    // the attribute stays as written.
    QTest::newRow("full name needs ;") << "&notin;&notin" << "\u2209\u00ACin" << "\u2209&notin";
    QTest::newRow("name of two characters") << "&NotEqualTilde;" << "\u2242\u0338" << "\u2242\u0338";
    QTest::newRow("astral name") << "&Afr;" << "\U0001D504" << "\U0001D504";
    // The name gives a plain space with or without its semicolon, but the number 160 gives the
    // no-break space itself.
    QTest::newRow("no-break space") << "&nbsp;&nbsp&#160;" << " \u0020\u00A0" << " \u0020\u00A0";
    QTest::newRow("not references") << "&bogus; & &#; &#x; &;" << "&bogus; & &#; &#x; &;" << "&bogus; & &#; &#x; &;";
}

void TestHtmlTokenizer::references()
{
    QFETCH(QString, text);
    QFETCH(QString, inText);
    QFETCH(QString, inAttribute);
    QCOMPARE(CharacterReferences::decode(text), inText);
    QCOMPARE(CharacterReferences::decode(text, CharacterReferences::Where::Attribute), inAttribute);
}

QTEST_MAIN(TestHtmlTokenizer)
#include "tst_htmltokenizer.moc"
