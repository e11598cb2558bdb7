/*
 * Works out which parts of a page a view leaves out and which style sheet Qt's rich text is given.
 * Rules::add reads CSS into selectors, rules that hide elements and the remaining declarations.
 * Rules::hiddenRanges sends a Matcher through the HTML, which matches the hiding rules against
 * start tags using a stack of open elements and returns the ranges that without() then cuts. The
 * matcher can also record the names it meets, and qtStyleSheet uses them to write only rules that
 * may apply. pageSheets finds the sheets in page order, and they should be added in that order,
 * since it decides between equal rules.
 */
#include "viewstyle.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

#include "characterreferences.h"
#include "csscharacters.h"
#include "htmltokenizer.h"

namespace ViewStyle {

namespace {

// ---- CSS text ------------------------------------------------------------------------

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c;
}

QByteArray lowered(QByteArrayView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype k = 0; k < text.size(); ++k)
        out[k] = lower(text[k]);
    return out;
}

// Gives a view into text and copies nothing, so the owner of the bytes must outlive the result.
// That is why declarations() holds its comment-free value in a variable of its own while it trims
// it.
QByteArrayView trimmed(QByteArrayView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isCssWhite(text[from]))
        ++from;
    while (to > from && isCssWhite(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

// Past the string whose quote is at i: after its closing quote, or at a line end or the end.
qsizetype stringEnd(QByteArrayView css, qsizetype i)
{
    const char quote = css[i++];
    while (i < css.size()) {
        const char c = css[i];
        if (c == quote)
            return i + 1;
        if (isCssNewline(c))
            return i;
        // The byte after a "\" is stepped over unread, so an escaped quote does not end the string
        // and an escaped line end does not break it. A "\" as the last byte takes i past the end;
        // the loop then stops and the size is returned.
        i += c == '\\' ? 2 : 1;
    }
    return css.size();
}

// Past the comment, string or escape that begins at i; i when none does.
qsizetype pastQuoted(QByteArrayView css, qsizetype i)
{
    const char c = css[i];
    if (c == '/' && i + 1 < css.size() && css[i + 1] == '*')
        return cssCommentEnd(css, i);
    if (c == '"' || c == '\'')
        return stringEnd(css, i);
    if (c == '\\')
        return i + 2;
    return i;
}

// The first of stops at i or after, outside strings, comments and brackets; css.size()
// when there is none. A "}" always stops, even inside brackets: it ends a block.
qsizetype scanTo(QByteArrayView css, qsizetype i, const char* stops)
{
    // Counting brackets keeps the ";" in "url(data:image/png;base64,AA)" from ending a
    // declaration. A closing bracket without an opening one is passed by, so brackets never goes
    // below 0.
    int brackets = 0;
    while (i < css.size()) {
        const char c = css[i];
        if (const qsizetype past = pastQuoted(css, i); past != i) {
            i = past;
            continue;
        }
        if (c == '(' || c == '[')
            ++brackets;
        else if ((c == ')' || c == ']') && brackets > 0)
            --brackets;
        else if (c == '}' || (brackets == 0 && std::strchr(stops, c)))
            return i;
        ++i;
    }
    return css.size();
}

// Past the "}" that closes the block whose "{" is at open; css.size() when none does.
qsizetype blockEnd(QByteArrayView css, qsizetype open)
{
    // css[open] must be the "{" itself: it raises depth to 1, and the matching "}" brings it back
    // to 0. In "{a{b}c}" the inner "}" only lowers depth from 2 to 1, so the result is past the
    // last one.
    int depth = 0;
    qsizetype i = open;
    while (i < css.size()) {
        const char c = css[i];
        if (const qsizetype past = pastQuoted(css, i); past != i) {
            i = past;
            continue;
        }
        if (c == '{')
            ++depth;
        else if (c == '}' && --depth == 0)
            return i + 1;
        ++i;
    }
    return css.size();
}

QByteArray withoutComments(QByteArrayView text)
{
    if (!text.contains("/*"))
        return text.toByteArray();
    QByteArray out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf("/*", i);
        if (open < 0) {
            out += text.sliced(i);
            break;
        }
        out += text.sliced(i, open - i);
        out += ' ';
        i = cssCommentEnd(text, open);
    }
    return out;
}

// ---- Selectors -----------------------------------------------------------------------

// The identifier at i (escapes decoded) into out; false when none begins there.
bool readIdent(const QString& s, qsizetype& i, QString& out)
{
    out.clear();
    const qsizetype start = i;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (isCssNameChar(c.unicode())) {
            out += c;
            ++i;
        } else if (c == QLatin1Char('\\') && i + 1 < s.size() && s.at(i + 1) != QLatin1Char('\n')) {
            ++i;
            if (cssHexValue(s.at(i).unicode()) >= 0) {
                char32_t value = 0;
                // At most six hex digits make one character, and one white space after them
                // belongs to the escape: "\31 23" gives "1" and then "23", together "123".
                for (int digits = 0; digits < 6 && i < s.size() && cssHexValue(s.at(i).unicode()) >= 0; ++digits, ++i)
                    value = value * 16 + char32_t(cssHexValue(s.at(i).unicode()));
                if (i < s.size() && s.at(i).isSpace())
                    ++i;
                value = cssEscapedCharacter(value);
                out += QString::fromUcs4(&value, 1);
            } else {
                out += s.at(i++);
            }
        } else {
            break;
        }
    }
    return i > start && !out.isEmpty();
}

// True for names that can stand in a sheet without escapes: "-a1" passes, while "1a", "-1" and a
// name with a letter beyond ASCII do not. qtCompound uses it to refuse a selector whose names
// would need escaping again after readIdent decoded them.
bool isPlainIdent(const QString& name)
{
    if (name.isEmpty() || name.at(0).isDigit() || (name.at(0) == QLatin1Char('-') && name.size() > 1 && name.at(1).isDigit()))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_'))
            return false;
    }
    return true;
}

// The attribute test between "[" at i and its "]"; false when it is not one.
bool readAttributeTest(const QString& s, qsizetype& i, Rules::AttributeTest& test)
{
    // On entry i must be at the "["; after a true return it is past the "]". test is filled piece
    // by piece, so after a false return its contents mean nothing, and readSelector gives the
    // whole selector up.
    ++i; // '['
    auto skipWhite = [&] {
        while (i < s.size() && s.at(i).isSpace())
            ++i;
    };
    skipWhite();
    QString name;
    if (!readIdent(s, i, name))
        return false;
    test.name = name.toLower();
    skipWhite();
    if (i < s.size() && s.at(i) == QLatin1Char(']')) {
        ++i;
        return true;
    }
    if (i >= s.size())
        return false;
    const QChar c = s.at(i);
    if (c == QLatin1Char('=')) {
        test.op = '=';
        ++i;
    } else if (QStringLiteral("~|^$*").contains(c) && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('=')) {
        test.op = char(c.unicode());
        i += 2;
    } else {
        return false;
    }
    skipWhite();
    if (i >= s.size())
        return false;
    if (s.at(i) == QLatin1Char('"') || s.at(i) == QLatin1Char('\'')) {
        const QChar quote = s.at(i++);
        QString value;
        while (i < s.size() && s.at(i) != quote) {
            if (s.at(i) == QLatin1Char('\\') && i + 1 < s.size()) {
                QString piece;
                qsizetype j = i;
                if (readIdent(s, j, piece) && j > i + 1) {
                    value += piece;
                    i = j;
                    continue;
                }
                value += s.at(i + 1);
                i += 2;
                continue;
            }
            value += s.at(i++);
        }
        if (i >= s.size())
            return false;
        ++i;
        test.value = value;
    } else if (!readIdent(s, i, test.value)) {
        return false;
    }
    skipWhite();
    if (i < s.size() && (s.at(i) == QLatin1Char('i') || s.at(i) == QLatin1Char('I'))) {
        test.anyCase = true;
        ++i;
        skipWhite();
    } else if (i < s.size() && (s.at(i) == QLatin1Char('s') || s.at(i) == QLatin1Char('S'))) {
        ++i;
        skipWhite();
    }
    if (i >= s.size() || s.at(i) != QLatin1Char(']'))
        return false;
    ++i;
    return true;
}

// Past the pseudo-class or pseudo-element whose ":" is at i, into compound; false when
// it cannot be read.
bool readPseudo(const QString& s, qsizetype& i, Rules::Compound& compound)
{
    // A true return does not mean that the pseudo-class is followed: it may have set never, on
    // which addRule drops the selector. False is for text that cannot be read.
    ++i;
    const bool element = i < s.size() && s.at(i) == QLatin1Char(':');
    if (element)
        ++i;
    QString name;
    if (!readIdent(s, i, name))
        return false;
    name = name.toLower();
    if (i < s.size() && s.at(i) == QLatin1Char('(')) {
        // Arguments, balanced; whatever they say, the selector is one the view never matches.
        int depth = 0;
        // Counting depth lets the arguments hold parentheses of their own: in ":not(:is(a))" the
        // first ")" lowers depth to 1 and the second ends the loop with i on it.
        for (; i < s.size(); ++i) {
            if (s.at(i) == QLatin1Char('('))
                ++depth;
            else if (s.at(i) == QLatin1Char(')') && --depth == 0)
                break;
        }
        if (i >= s.size())
            return false;
        ++i;
        compound.never = true;
        return true;
    }
    if (!element && name == QLatin1String("root")) {
        compound.root = true;
        compound.unknown = true;
    } else if (!element && (name == QLatin1String("link") || name == QLatin1String("any-link"))) {
        // A link is taken to be an element with an href attribute, so the test joins the ordinary
        // attribute tests and counts like a class in the specificity. unknown keeps the selector
        // out of the sheet for Qt, while the matcher can still use it.
        Rules::AttributeTest href;
        href.name = QStringLiteral("href");
        compound.attributes.append(href);
        compound.unknown = true;
    } else {
        // States (hover, focus, target, checked), structure (first-child) and pseudo-elements:
        // a page on view is in none of those states, and structure is not followed.
        compound.never = true;
    }
    return true;
}

// Packs three counts into one number, a byte each, so that comparing numbers compares ids first,
// then classes, then types. "#a .b.c p" has 1, 2 and 1 and gives 0x010201. Capping at 255 keeps a
// count from spilling into the next higher byte.
int specificityOf(const QList<Rules::Compound>& compounds)
{
    int ids = 0;
    int classes = 0;
    int types = 0;
    for (const Rules::Compound& c : compounds) {
        ids += c.id.isEmpty() ? 0 : 1;
        classes += int(c.classes.size() + c.attributes.size()) + (c.root ? 1 : 0);
        types += c.type.isEmpty() ? 0 : 1;
    }
    return std::min(ids, 255) << 16 | std::min(classes, 255) << 8 | std::min(types, 255);
}

// One selector of a list; false when it cannot be read or uses what the view does not follow.
bool readSelector(const QString& s, Rules::Selector& selector)
{
    qsizetype i = 0;
    // In "ul > li a" the compounds get the combinators 0, ">" and " ": white space counts as a
    // descendant step only when no ">" was read, and pending goes back to 0 once a compound has
    // taken it.
    char pending = 0; // the combinator read before the next compound
    while (i < s.size()) {
        const qsizetype before = i;
        while (i < s.size() && s.at(i).isSpace())
            ++i;
        if (i >= s.size())
            break;
        const QChar c = s.at(i);
        if (c == QLatin1Char('>') || c == QLatin1Char('+') || c == QLatin1Char('~')) {
            // A ">" at the start or a second one in a row is refused here, one at the end by the
            // test of pending after the loop.
            if (c != QLatin1Char('>') || selector.compounds.isEmpty() || pending == '>')
                return false; // siblings are not followed
            pending = '>';
            ++i;
            continue;
        }
        if (!selector.compounds.isEmpty() && pending == 0) {
            if (i == before)
                return false; // two compounds with nothing between
            pending = ' ';
        }
        if (selector.compounds.size() >= kMaxCompounds)
            return false;
        Rules::Compound compound;
        compound.combinator = selector.compounds.isEmpty() ? 0 : pending;
        pending = 0;
        QString ident;
        bool any = false;
        if (s.at(i) == QLatin1Char('*')) {
            ++i;
            any = true;
        } else if (isCssNameChar(s.at(i).unicode()) || s.at(i) == QLatin1Char('\\')) {
            if (!readIdent(s, i, ident))
                return false;
            compound.type = ident.toLower();
            any = true;
        }
        for (;;) {
            if (i >= s.size() || s.at(i).isSpace() || s.at(i) == QLatin1Char('>') || s.at(i) == QLatin1Char('+')
                || s.at(i) == QLatin1Char('~'))
                break;
            const QChar k = s.at(i);
            if (k == QLatin1Char('#')) {
                ++i;
                if (!readIdent(s, i, ident))
                    return false;
                if (!compound.id.isEmpty() && compound.id != ident)
                    compound.never = true;
                compound.id = ident;
            } else if (k == QLatin1Char('.')) {
                ++i;
                if (!readIdent(s, i, ident))
                    return false;
                compound.classes.append(ident);
            } else if (k == QLatin1Char('[')) {
                Rules::AttributeTest test;
                if (!readAttributeTest(s, i, test))
                    return false;
                compound.attributes.append(test);
            } else if (k == QLatin1Char(':')) {
                if (!readPseudo(s, i, compound))
                    return false;
            } else {
                return false; // a namespace, a nesting "&" or anything unknown
            }
            any = true;
        }
        if (!any)
            return false;
        selector.compounds.append(compound);
    }
    if (selector.compounds.isEmpty() || pending != 0)
        return false;
    selector.specificity = specificityOf(selector.compounds);
    return true;
}

// The selectors of a rule's prelude, split at commas outside brackets and strings.
QStringList selectorTexts(const QString& prelude)
{
    // For "a, b:is(c, d)" the comma in the parentheses is at depth 1 and does not split, giving
    // "a" and " b:is(c, d)". The pieces keep their white space; addRule trims them. Empty text
    // still gives one empty piece, which readSelector refuses.
    QStringList out;
    qsizetype from = 0;
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < prelude.size(); ++i) {
        const QChar c = prelude.at(i);
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            ++depth;
        } else if ((c == QLatin1Char(')') || c == QLatin1Char(']')) && depth > 0) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            out.append(prelude.mid(from, i - from));
            from = i + 1;
        }
    }
    out.append(prelude.mid(from));
    return out;
}

// Expects value in small letters. "none" is the one word that hides; "block", "flex" or any other
// word counts as Visible and can win over an earlier "none". An Unset result takes no part in the
// cascade.
Shown displayValue(const QByteArray& value)
{
    if (value.isEmpty() || value.contains('('))
        return Shown::Unset; // var(), env(): not known here
    return value == "none" ? Shown::Hidden : Shown::Visible;
}

Shown visibilityValue(const QByteArray& value)
{
    if (value == "hidden" || value == "collapse")
        return Shown::Hidden;
    if (value == "visible" || value == "initial" || value == "revert")
        return Shown::Visible;
    return Shown::Unset; // inherit, unset: the parent's, as without a value
}

// A declaration's value as a length in CSS px: px, or em and rem of 16 px; false for any
// other value (a percentage, calc(), a variable).
bool pxLength(const QByteArray& value, double* px)
{
    // unit stays 0 for a unit that is not known here, which fails the call. "rem" has to be tested
    // before "em", since "1rem" ends with both. "-2em" gives -32; the result is written only on
    // success.
    double unit = 0;
    QByteArray number = value;
    if (value.endsWith("rem")) {
        unit = 16;
        number.chop(3);
    } else if (value.endsWith("px") || value.endsWith("em")) {
        unit = value.endsWith("px") ? 1 : 16;
        number.chop(2);
    } else if (value == "0") {
        unit = 1;
    }
    bool ok = false;
    const double n = number.toDouble(&ok);
    if (!ok || unit == 0)
        return false;
    *px = n * unit;
    return true;
}

// Whether declarations place their element wholly off the screen, as sliding menus and skip
// links are until they are wanted: position absolute or fixed, and a left (or top) that puts
// it past its own width (or height), or 1000 px or more, to the left of (or above) the page.
// The view has no such place: the element goes as display:none would.
bool placesOffScreen(const QList<Rules::Declaration>& decls)
{
    bool placed = false;
    double left = 0, top = 0, width = -1, height = -1;
    bool hasLeft = false, hasTop = false;
    for (const Rules::Declaration& d : decls) {
        const QByteArray v = d.value.toLower();
        double px = 0;
        if (d.name == "position")
            placed = v == "absolute" || v == "fixed";
        else if (d.name == "left" && pxLength(v, &px))
            left = px, hasLeft = true;
        else if (d.name == "top" && pxLength(v, &px))
            top = px, hasTop = true;
        else if (d.name == "width" && pxLength(v, &px))
            width = px;
        else if (d.name == "height" && pxLength(v, &px))
            height = px;
    }
    constexpr double kFar = 1000;
    auto out = [&](bool has, double offset, double size) {
        // A left of -200 with width 150 ends at -50 and is out; with width 300 it reaches 100 and
        // stays. Without a known width (-1) the size cannot help, so -200 stays and -9999 is out
        // by distance alone.
        return has && offset < 0 && (offset <= -kFar || (size >= 0 && offset + size <= 0));
    };
    return placed && (out(hasLeft, left, width) || out(hasTop, top, height));
}

// ---- What Qt's rich text is given ----------------------------------------------------

bool isColour(QByteArrayView v)
{
    if (v.isEmpty())
        return false;
    if (v[0] == '#') {
        if (v.size() != 4 && v.size() != 5 && v.size() != 7 && v.size() != 9)
            return false;
        for (qsizetype k = 1; k < v.size(); ++k)
            if (cssHexValue(uchar(v[k])) < 0)
                return false;
        return true;
    }
    if (v.startsWith("rgb(") || v.startsWith("rgba(") || v.startsWith("hsl(") || v.startsWith("hsla(")) {
        if (!v.endsWith(")"))
            return false;
        const qsizetype open = v.indexOf('(');
        // Only digits, ".", ",", "%" and spaces may stand between the parentheses: "rgb(1, 2, 3)"
        // passes, while a nested function, a negative number or the "/" of "rgb(0 0 0 / 50%)" does
        // not.
        for (const char c : v.sliced(open + 1, v.size() - open - 2))
            if (!((c >= '0' && c <= '9') || c == '.' || c == ',' || c == '%' || c == ' '))
                return false;
        return true;
    }
    if (v == "inherit" || v == "initial" || v == "unset" || v == "currentcolor" || v == "revert")
        return false;
    for (const char c : v)
        if (!(c >= 'a' && c <= 'z'))
            return false;
    return v.size() <= 24;
}

// A length of one of the units Qt reads, within limits; rem is written as em. An empty
// result when the value is none.
QByteArray qtLength(QByteArrayView v, double maxPx, bool allowAuto)
{
    // The limit is compared in px, but the figure is written in a unit Qt reads: "1.5rem" counts
    // as 24 px and becomes "1.5em", "12pt" counts as 16 px. A sign is no digit, so negative
    // lengths give an empty result, as do percentages.
    if (v == "0")
        return "0";
    if (allowAuto && v == "auto")
        return "0"; // centring is not followed: no side margin
    qsizetype k = 0;
    while (k < v.size() && ((v[k] >= '0' && v[k] <= '9') || v[k] == '.'))
        ++k;
    if (k == 0)
        return QByteArray();
    bool ok = false;
    const double number = v.first(k).toByteArray().toDouble(&ok);
    if (!ok)
        return QByteArray();
    const QByteArrayView unit = v.sliced(k);
    double px = 0;
    QByteArray written = unit.toByteArray();
    if (unit == "px") {
        px = number;
    } else if (unit == "pt") {
        px = number * 4 / 3;
    } else if (unit == "em" || unit == "rem") {
        px = number * 16;
        written = "em";
    } else if (unit.isEmpty() && number == 0) {
        return "0";
    } else {
        return QByteArray();
    }
    if (px > maxPx)
        return QByteArray();
    return v.first(k).toByteArray() + written;
}

// Side margins and padding wider than this make room for a column that is not beside
// the text in the view.
constexpr double kMaxSidePx = 64;
constexpr double kMaxLengthPx = 200;

// The lengths of a margin or padding shorthand: a side that is negative or too wide
// becomes 0, while a bad top or bottom drops the whole declaration.
QByteArray qtBoxShorthand(QByteArrayView value, bool allowAuto)
{
    const QList<QByteArray> parts = value.toByteArray().simplified().split(' ');
    if (parts.isEmpty() || parts.size() > 4 || parts.constFirst().isEmpty())
        return QByteArray();
    QByteArray out;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        // top right bottom left; one figure is all four sides, and the second of two or three is a side
        const bool side = parts.size() == 1 || k % 2 == 1;
        QByteArray length = qtLength(parts.at(k), side ? kMaxSidePx : kMaxLengthPx, allowAuto);
        if (length.isEmpty()) {
            // "10px 100px" becomes "10px 0", as 100 px is too wide for a side, while "-5px 10px"
            // is dropped for its top. A single figure that fails is dropped too, since it stands
            // for top and bottom as well.
            if (!side || parts.size() == 1)
                return QByteArray();
            length = "0";
        }
        out += (out.isEmpty() ? "" : " ") + length;
    }
    return out;
}

bool isOneOf(QByteArrayView v, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (v == w)
            return true;
    return false;
}

// The value is copied into the sheet for Qt as it stands, so characters that could end the
// declaration or its block, such as ";" and "}", must not get through. Letters beyond ASCII are
// refused too.
bool isFontFamily(QByteArrayView v)
{
    if (v.isEmpty() || v.size() > 200)
        return false;
    for (const char c : v)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == ','
              || c == '-' || c == '_' || c == '"' || c == '\''))
            return false;
    return true;
}

// name: value as Qt is to read it, or an empty result when Qt is not given it.
QByteArray qtDeclaration(const Rules::Declaration& d)
{
    // A list of what is let through: value stays empty for a property or a value not provided for
    // below, and an empty value leaves the declaration out. Values are tested in small letters;
    // font-family alone is passed on in the case it was written in.
    const QByteArray& n = d.name;
    const QByteArray v = lowered(d.value);
    QByteArray value;
    QByteArray name = n;
    if (n == "color" || n == "background-color") {
        if (isColour(v))
            value = v;
    } else if (n == "background") {
        // Only its colour: pictures of a background are not loaded.
        if (isColour(v)) {
            name = "background-color";
            value = v;
        }
    } else if (n == "font-family") {
        if (isFontFamily(d.value))
            value = d.value;
    } else if (n == "font-size") {
        if (isOneOf(v, {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large", "smaller", "larger"}))
            value = v;
        else if (v.endsWith('%'))
        {
            const double percent = v.first(v.size() - 1).toDouble();
            value = percent > 0 && percent <= 400 ? v : QByteArray();
        }
        else if (QByteArray length = qtLength(v, 96, false); !length.isEmpty() && length != "0")
            value = length;
    } else if (n == "font-weight") {
        if (isOneOf(v, {"normal", "bold", "bolder", "lighter", "100", "200", "300", "400", "500", "600", "700", "800", "900"}))
            value = v;
    } else if (n == "font-style") {
        if (isOneOf(v, {"normal", "italic", "oblique"}))
            value = v;
    } else if (n == "font-variant") {
        if (isOneOf(v, {"normal", "small-caps"}))
            value = v;
    } else if (n == "text-decoration" || n == "text-decoration-line") {
        name = "text-decoration";
        if (isOneOf(v, {"none", "underline", "overline", "line-through"}))
            value = v;
    } else if (n == "text-align") {
        if (isOneOf(v, {"left", "right", "center", "justify"}))
            value = v;
        else if (v == "start")
            value = "left";
        else if (v == "end")
            value = "right";
    } else if (n == "text-transform") {
        if (isOneOf(v, {"none", "uppercase", "lowercase", "capitalize"}))
            value = v;
    } else if (n == "white-space") {
        if (isOneOf(v, {"normal", "pre", "nowrap", "pre-wrap", "pre-line"}))
            value = v;
    } else if (n == "vertical-align") {
        if (isOneOf(v, {"baseline", "sub", "super", "middle", "top", "bottom"}))
            value = v;
    } else if (n == "text-indent") {
        value = qtLength(v, kMaxSidePx, false);
    } else if (n == "margin" || n == "padding") {
        value = qtBoxShorthand(v, n == "margin");
    } else if (n == "margin-top" || n == "margin-bottom" || n == "padding-top" || n == "padding-bottom") {
        value = qtLength(v, kMaxLengthPx, n.startsWith("margin"));
    } else if (n == "margin-left" || n == "margin-right" || n == "padding-left" || n == "padding-right") {
        value = qtLength(v, kMaxSidePx, n.startsWith("margin"));
    } else if (n == "border-style" || n.endsWith("-style")) {
        if (n.startsWith("border") && isOneOf(v, {"none", "solid", "dotted", "dashed", "double", "groove", "ridge", "inset", "outset"}))
            value = v;
    } else if (n == "border-color" || (n.startsWith("border-") && n.endsWith("-color"))) {
        if (isColour(v))
            value = v;
    } else if (n == "border-width" || (n.startsWith("border-") && n.endsWith("-width"))) {
        value = qtLength(v, 16, false);
    } else if (n == "border" || n == "border-top" || n == "border-bottom" || n == "border-left" || n == "border-right") {
        // width, style and colour in any order, each of them plain
        bool good = !v.isEmpty();
        // One part that is none of the three drops the whole declaration. The split is at each
        // space, so a colour has to be written without any: "rgb(1,2,3)" passes, while "rgb(1, 2,
        // 3)" falls apart and does not.
        for (const QByteArray& part : v.simplified().split(' '))
            good = good
                && (!qtLength(part, 16, false).isEmpty() || isColour(part)
                    || isOneOf(part, {"none", "solid", "dotted", "dashed", "double", "groove", "ridge", "inset", "outset"}));
        if (good)
            value = v.simplified();
    }
    if (value.isEmpty())
        return QByteArray();
    return name + ": " + value + (d.important ? " !important" : "");
}

// ok can only go from true to false, so calls over the compounds of one selector gather a single
// verdict. The text is built in any case; qtStyleSheet throws it away when ok ends false.
QString qtCompound(const Rules::Compound& c, bool* ok)
{
    *ok = *ok && (c.type.isEmpty() || isPlainIdent(c.type));
    QString out = c.type;
    if (!c.id.isEmpty()) {
        *ok = *ok && isPlainIdent(c.id);
        out += QLatin1Char('#') + c.id;
    }
    for (const QString& cls : c.classes) {
        *ok = *ok && isPlainIdent(cls);
        out += QLatin1Char('.') + cls;
    }
    for (const Rules::AttributeTest& a : c.attributes) {
        *ok = *ok && isPlainIdent(a.name) && (a.op == 0 || a.op == '=' || a.op == '~' || a.op == '|') && !a.anyCase;
        out += QLatin1Char('[') + a.name;
        if (a.op) {
            if (a.op != '=')
                out += QLatin1Char(a.op);
            QString value = a.value;
            // A control character (an escaped line break) cannot stand in a quoted value:
            // such a selector is not given to Qt.
            for (const QChar c : std::as_const(value))
                *ok = *ok && c.unicode() >= 0x20 && c.unicode() != 0x7f;
            // Backslashes are doubled first. The other way round, the ones just put before the
            // quotes would be doubled as well, and the quotes would end the value.
            value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
            out += QLatin1String("=\"") + value + QLatin1Char('"');
        }
        out += QLatin1Char(']');
    }
    if (out.isEmpty())
        out = QStringLiteral("*");
    *ok = *ok && !c.never && !c.unknown;
    return out;
}

// ---- Media ---------------------------------------------------------------------------

// A length in CSS px from "600px", "37.5em", "40rem"; -1 when it is none.
double mediaLength(QByteArrayView v)
{
    v = trimmed(v);
    // A sign is not read, so no valid length is negative and -1 is free to mean none. "37.5em"
    // gives 600.
    qsizetype k = 0;
    while (k < v.size() && ((v[k] >= '0' && v[k] <= '9') || v[k] == '.'))
        ++k;
    bool ok = false;
    const double number = v.first(k).toByteArray().toDouble(&ok);
    if (!ok)
        return -1;
    const QByteArrayView unit = v.sliced(k);
    if (unit == "px" || (unit.isEmpty() && number == 0))
        return number;
    if (unit == "em" || unit == "rem")
        return number * 16;
    return -1;
}

// One feature between parentheses (without them); 0 false, 1 true, -1 unknown.
int feature(QByteArrayView text, int width)
{
    text = trimmed(text);
    const qsizetype colon = text.indexOf(':');
    if (colon < 0) {
        // (color), (width >= 600px), (600px <= width)
        for (const char* op : {">=", "<=", ">", "<"}) {
            // The two-character operators are tried before the single ones; otherwise ">" would be
            // found inside ">=" and leave "= 600px" as the length.
            const qsizetype at = text.indexOf(op);
            if (at < 0)
                continue;
            const QByteArrayView left = trimmed(text.first(at));
            const QByteArrayView right = trimmed(text.sliced(at + qstrlen(op)));
            const bool widthLeft = left == "width";
            const double length = mediaLength(widthLeft ? right : left);
            if ((!widthLeft && right != "width") || length < 0)
                return -1;
            // width OP length, or length OP width read the other way round
            const QByteArrayView o(op);
            // For "600px <= width" the operator is not ">" and width is not on the left. The two
            // are equal, both false, so greater is true and the test becomes width >= 600.
            const bool greater = (o[0] == '>') == widthLeft;
            const bool orEqual = o.size() == 2;
            if (greater)
                return orEqual ? width >= length : width > length;
            return orEqual ? width <= length : width < length;
        }
        if (text == "color" || text == "hover" || text == "pointer")
            return 1;
        return -1;
    }
    const QByteArrayView name = trimmed(text.first(colon));
    const QByteArrayView value = trimmed(text.sliced(colon + 1));
    if (name == "min-width" || name == "max-width" || name == "width") {
        const double length = mediaLength(value);
        if (length < 0)
            return -1;
        return name == "min-width" ? width >= length : name == "max-width" ? width <= length : width == length;
    }
    if (name == "orientation")
        return value == "landscape" ? 1 : 0; // a view is wider than tall
    // From here on a known feature with another value is false and not unknown, so a "not" in
    // front of the query can still turn it round.
    if (name == "prefers-color-scheme")
        return value == "light" ? 1 : 0;
    if (name == "prefers-reduced-motion")
        return value == "no-preference" ? 1 : 0;
    if (name == "hover")
        return value == "hover" ? 1 : 0;
    if (name == "pointer")
        return value == "fine" ? 1 : 0;
    return -1;
}

// One media query, lower case, without commas.
bool queryMatches(QByteArrayView q, int width)
{
    q = trimmed(q);
    bool negate = false;
    // Takes w from the front of q when it stands there as a whole word: "not" is taken from "not
    // print" but not from "nothing". Each true return shortens q, so the order of the calls below
    // is the grammar of the query.
    auto word = [&](const char* w) {
        const qsizetype n = qstrlen(w);
        if (q.startsWith(w) && (q.size() == n || isCssWhite(q[n]) || q[n] == '(')) {
            q = trimmed(q.sliced(n));
            return true;
        }
        return false;
    };
    if (word("not"))
        negate = true;
    else
        word("only");
    bool result = true;
    if (!q.isEmpty() && q[0] != '(') {
        qsizetype end = 0;
        while (end < q.size() && !isCssWhite(q[end]) && q[end] != '(')
            ++end;
        const QByteArrayView type = q.first(end);
        // A type that does not fit only sets result and reading goes on, because a "not" in front
        // turns it round: "not print" is true here.
        result = type == "all" || type == "screen";
        q = trimmed(q.sliced(end));
        if (!q.isEmpty() && !word("and"))
            return false;
    }
    while (!q.isEmpty()) {
        if (q[0] != '(')
            return false;
        const qsizetype close = q.indexOf(')');
        if (close < 0)
            return false;
        const int f = feature(q.sliced(1, close - 1), width);
        if (f < 0)
            return false; // an unknown feature makes the query false, negated or not
        result = result && f == 1;
        q = trimmed(q.sliced(close + 1));
        if (!q.isEmpty() && !word("and"))
            return false;
    }
    return negate ? !result : result;
}

} // namespace

bool mediaMatches(QByteArrayView query, int width)
{
    // Lowering once here lets the functions above compare exactly. No query at all means every
    // medium. Commas join alternatives, of which one is enough: at a width of 500, "print,
    // (max-width: 600px)" matches through its second part.
    const QByteArray text = lowered(withoutComments(query));
    if (trimmed(text).isEmpty())
        return true;
    for (const QByteArray& q : text.split(','))
        if (queryMatches(q, width))
            return true;
    return false;
}

QList<Rules::Declaration> declarations(QByteArrayView block)
{
    QList<Rules::Declaration> out;
    qsizetype i = 0;
    while (i < block.size()) {
        // Stopping at "{" as well as ";" is what tells a nested rule from a declaration.
        const qsizetype end = scanTo(block, i, ";{");
        QByteArrayView piece = block.sliced(i, end - i);
        if (end < block.size() && block[end] != ';') {
            // A nested rule or a stray "}": passed over whole.
            i = block[end] == '{' ? blockEnd(block, end) : end + 1;
            continue;
        }
        i = end + 1;
        const qsizetype colon = piece.indexOf(':');
        if (colon <= 0)
            continue;
        Rules::Declaration d;
        d.name = lowered(trimmed(withoutComments(piece.first(colon))));
        QByteArray value = withoutComments(piece.sliced(colon + 1));
        QByteArrayView v = trimmed(value);
        // The mark is taken off the value, with white space allowed after the "!": "red !
        // important" leaves "red" and sets important. Any other word after a "!" stays part of the
        // value.
        const qsizetype bang = v.lastIndexOf('!');
        if (bang >= 0 && lowered(trimmed(v.sliced(bang + 1))) == "important") {
            d.important = true;
            v = trimmed(v.first(bang));
        }
        d.value = v.toByteArray();
        if (d.name.isEmpty() || d.value.isEmpty())
            continue;
        out.append(std::move(d));
        if (out.size() >= 4096)
            break; // no real block comes near
    }
    return out;
}

// Rules add up over several calls. Later ones go behind earlier ones in m_hiding, and that place
// decides between rules of equal weight, so the order of the calls matters.
void Rules::add(QByteArrayView css)
{
    readRules(css, 0, true, 0);
}

// Reads rules from i up to the "}" that closes the group, or to the end of css, and returns where
// to go on. depth is 0 only for the sheet itself, where a stray "}" is passed over and not taken
// as an end. With active false the rules are walked but none is added.
qsizetype Rules::readRules(QByteArrayView css, qsizetype i, bool active, int depth)
{
    while (i < css.size()) {
        const char c = css[i];
        if (isCssWhite(c)) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            i = cssCommentEnd(css, i);
            continue;
        }
        if (css.sliced(i).startsWith("<!--")) {
            i += 4;
            continue;
        }
        if (css.sliced(i).startsWith("-->")) {
            i += 3;
            continue;
        }
        if (c == '}') {
            if (depth > 0)
                return i + 1;
            ++i;
            continue;
        }
        // addRule sets m_full at the rule limit. Returning the size ends every level of the
        // recursion, as each caller goes on from the returned index.
        if (m_full)
            return css.size();
        if (c == '@') {
            qsizetype j = i + 1;
            while (j < css.size() && (isCssNameChar(uchar(css[j])) || css[j] == '\\'))
                ++j;
            const QByteArray name = lowered(css.sliced(i + 1, j - i - 1));
            const qsizetype stop = scanTo(css, j, "{;");
            if (stop >= css.size())
                return css.size();
            if (css[stop] == ';') {
                i = stop + 1; // @import, @charset, @namespace, @layer a, b;
                continue;
            }
            if (css[stop] == '}') {
                i = stop; // a broken at-rule the enclosing block ends
                continue;
            }
            // The condition of a supports group is not evaluated: its rules count as holding, and
            // those of a layer as if they stood outside it. Deeper than kMaxGroupNesting a group
            // is skipped whole like any other at-rule, which bounds the recursion.
            const bool grouping = name == "media" || name == "supports" || name == "layer";
            if (grouping && depth < kMaxGroupNesting) {
                const bool holds = name != "media" || mediaMatches(css.sliced(j, stop - j), m_width);
                // A group that does not hold is still read, since its end has to be found. Groups
                // inside it stay inactive because active is passed down.
                i = readRules(css, stop + 1, active && holds, depth + 1);
            } else {
                i = blockEnd(css, stop); // @font-face, @keyframes, @page, @container...
            }
            continue;
        }
        const qsizetype open = scanTo(css, i, "{");
        if (open >= css.size())
            return css.size();
        // A "}" before any "{" means that the text so far is no rule. i is left on the "}" so that
        // the test above decides whether it closes a group.
        if (css[open] == '}') {
            i = open;
            continue;
        }
        const qsizetype end = blockEnd(css, open);
        if (active) {
            const qsizetype blockSize = (end <= css.size() && end > open && css[end - 1] == '}') ? end - open - 2 : css.size() - open - 1;
            addRule(css.sliced(i, open - i), css.sliced(open + 1, std::max<qsizetype>(blockSize, 0)));
        }
        i = end;
    }
    return css.size();
}

// Sorts a block into two uses: display and visibility go into a HidingRule for the matcher, the
// rest into a StyleRule for qtStyleSheet. A rule can end up in both, and both refer to m_selectors
// by index, which stays valid while that list grows.
void Rules::addRule(QByteArrayView prelude, QByteArrayView block)
{
    const QList<Declaration> decls = declarations(block);
    HidingRule hiding;
    QList<Declaration> styles;
    for (const Declaration& d : decls) {
        if (d.name == "display") {
            const Shown s = displayValue(lowered(d.value));
            // Within a block the later value wins unless only the earlier one is important:
            // "display: none !important; display: block" stays hidden. An Unset value does not
            // disturb one already read.
            if (s != Shown::Unset && (d.important || !hiding.displayImportant)) {
                hiding.display = s;
                hiding.displayImportant = d.important;
            }
        } else if (d.name == "visibility") {
            const Shown s = visibilityValue(lowered(d.value));
            if (s != Shown::Unset && (d.important || !hiding.visibilityImportant)) {
                hiding.visibility = s;
                hiding.visibilityImportant = d.important;
            }
        } else {
            styles.append(d);
        }
    }
    if (placesOffScreen(decls))
        hiding.display = Shown::Hidden;
    const bool hides = hiding.display != Shown::Unset || hiding.visibility != Shown::Unset;
    StyleRule style;
    const QString text = withoutComments(prelude).trimmed().isEmpty() ? QString() : QString::fromUtf8(withoutComments(prelude));
    for (const QString& one : selectorTexts(text)) {
        // Each selector counts, also one that is refused below, so the limit bounds the work of
        // reading and not just the size of the lists.
        if (m_count >= kMaxRules) {
            m_full = true;
            break;
        }
        ++m_count;
        Selector selector;
        if (!readSelector(one.trimmed(), selector))
            continue;
        bool never = false;
        for (const Compound& c : selector.compounds)
            never = never || c.never;
        if (never)
            continue;
        const int index = int(m_selectors.size());
        m_selectors.append(selector);
        style.selectors.append(index);
        if (!hides)
            continue;
        hiding.selector = index;
        hiding.order = int(m_hiding.size());
        // Each selector gets its own copy of the hiding rule. order is its place in m_hiding and
        // so grows with the text, which lets the later of two equally specific rules win.
        const int rule = int(m_hiding.size());
        m_hiding.append(hiding);
        // The rule is filed once, by a part of its last compound, the one the element itself must
        // fit: "p.note#x" is found under the id x only. startTag looks in the same four places, so
        // a new kind of key here needs a lookup there as well.
        const Compound& last = selector.compounds.constLast();
        if (!last.id.isEmpty())
            m_hidingById[last.id].append(rule);
        else if (!last.classes.isEmpty())
            m_hidingByClass[last.classes.constFirst()].append(rule);
        else if (!last.type.isEmpty())
            m_hidingByType[last.type].append(rule);
        else
            m_anyHiding.append(rule);
        // The names come from all compounds, not just the last, because matches() tests ancestors
        // against their stored Element, which holds only the attributes listed here.
        for (const Compound& c : selector.compounds)
            for (const AttributeTest& a : c.attributes)
                m_attributeNames.insert(a.name);
    }
    if (!style.selectors.isEmpty() && !styles.isEmpty()) {
        style.declarations = styles;
        m_styles.append(style);
    }
}

namespace {

// Can say yes to a selector that matches nothing, as attribute tests and combinators are not
// looked at; a no means that some name in the compound was never recorded. Ids and classes are
// compared with their case.
bool usedBy(const Rules::Compound& c, const Names& used)
{
    if (!c.type.isEmpty() && !used.types.contains(c.type))
        return false;
    if (!c.id.isEmpty() && !used.ids.contains(c.id))
        return false;
    for (const QString& cls : c.classes)
        if (!used.classes.contains(cls))
            return false;
    return true;
}

} // namespace

// Writes the style rules in the order they were added, so that later ones can still override
// earlier ones. With used null no selector is left out for its names; with boxes false backgrounds
// and borders are left out. "nav > A { color: RED }" comes out as "nav > a { color: red; }".
QString Rules::qtStyleSheet(const Names* used, bool boxes) const
{
    QString out;
    for (const StyleRule& rule : m_styles) {
        QStringList selectors;
        for (const int index : rule.selectors) {
            const Selector& s = m_selectors.at(index);
            bool ok = true;
            QString text;
            for (const Compound& c : s.compounds) {
                if (used && !usedBy(c, *used)) {
                    ok = false;
                    break;
                }
                if (c.combinator)
                    text += c.combinator == '>' ? QStringLiteral(" > ") : QStringLiteral(" ");
                text += qtCompound(c, &ok);
            }
            // A selector that fails is dropped by itself: from "p, a:link" the "p" stays.
            if (ok)
                selectors.append(text);
        }
        if (selectors.isEmpty())
            continue;
        QByteArray body;
        for (const Declaration& d : rule.declarations) {
            if (!boxes && (d.name.startsWith("background") || d.name.startsWith("border")))
                continue;
            const QByteArray one = qtDeclaration(d);
            if (!one.isEmpty())
                body += one + "; ";
        }
        if (body.isEmpty())
            continue;
        out += selectors.join(QStringLiteral(", ")) + QStringLiteral(" { ") + QString::fromUtf8(body) + QStringLiteral("}\n");
    }
    return out;
}

// ---- Matching ------------------------------------------------------------------------

namespace {

// These elements have no end tag. Were they put on the stack of open elements, all that follows
// would count as inside them until an outer element closes. name must be in small letters.
bool isVoid(QStringView name)
{
    static const QStringList names = {QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"),
                                      QStringLiteral("col"), QStringLiteral("embed"), QStringLiteral("hr"),
                                      QStringLiteral("img"), QStringLiteral("input"), QStringLiteral("link"),
                                      QStringLiteral("meta"), QStringLiteral("source"), QStringLiteral("track"),
                                      QStringLiteral("wbr"), QStringLiteral("param"), QStringLiteral("keygen"),
                                      QStringLiteral("frame"), QStringLiteral("basefont"), QStringLiteral("bgsound")};
    return names.contains(name);
}

bool closesParagraph(QStringView name)
{
    static const QSet<QString> names = {
        QStringLiteral("address"), QStringLiteral("article"), QStringLiteral("aside"), QStringLiteral("blockquote"),
        QStringLiteral("center"), QStringLiteral("details"), QStringLiteral("dialog"), QStringLiteral("dir"),
        QStringLiteral("div"), QStringLiteral("dl"), QStringLiteral("fieldset"), QStringLiteral("figcaption"),
        QStringLiteral("figure"), QStringLiteral("footer"), QStringLiteral("form"), QStringLiteral("h1"),
        QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"),
        QStringLiteral("header"), QStringLiteral("hgroup"), QStringLiteral("hr"), QStringLiteral("main"),
        QStringLiteral("menu"), QStringLiteral("nav"), QStringLiteral("ol"), QStringLiteral("p"), QStringLiteral("pre"),
        QStringLiteral("section"), QStringLiteral("table"), QStringLiteral("ul"), QStringLiteral("li"),
        QStringLiteral("dd"), QStringLiteral("dt"), QStringLiteral("summary")};
    return names.contains(name.toString());
}

// Where a search of the open elements stops: a "p" in a table cell must not close one that was
// open outside the table. findOpen looks for its names before it asks this, so "td" can be both
// sought and a boundary.
bool isScopeBoundary(QStringView name)
{
    return name == u"html" || name == u"table" || name == u"td" || name == u"th" || name == u"caption"
        || name == u"template" || name == u"object" || name == u"button" || name == u"marquee" || name == u"applet"
        || name == u"svg" || name == u"math";
}

struct Element {
    QString type;
    QString id;
    QStringList classes;
    QList<std::pair<QString, QString>> attributes; // only those the rules test
    bool root = false;
};

// The first stored attribute of that name decides. For "~", "^", "$" and "*" an empty test value
// matches nothing, although any text begins with an empty one. "|" takes the value itself or the
// value and a "-": "en" fits "en" and "en-GB", not "eng".
bool attributeMatches(const Rules::AttributeTest& test, const Element& e)
{
    for (const auto& [name, value] : e.attributes) {
        if (name != test.name)
            continue;
        const Qt::CaseSensitivity cs = test.anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
        switch (test.op) {
        case 0: return true;
        case '=': return value.compare(test.value, cs) == 0;
        case '~': return !test.value.isEmpty() && value.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(test.value, cs);
        case '|': return value.compare(test.value, cs) == 0 || value.startsWith(test.value + QLatin1Char('-'), cs);
        case '^': return !test.value.isEmpty() && value.startsWith(test.value, cs);
        case '$': return !test.value.isEmpty() && value.endsWith(test.value, cs);
        case '*': return !test.value.isEmpty() && value.contains(test.value, cs);
        default: return false;
        }
    }
    return false;
}

// Fields left empty in the compound ask for nothing, so one made from "*" fits any element. The
// flags never and unknown are not looked at: addRule keeps selectors with the first out, and the
// second concerns only the sheet for Qt.
bool compoundMatches(const Rules::Compound& c, const Element& e)
{
    if (!c.type.isEmpty() && c.type != e.type)
        return false;
    if (!c.id.isEmpty() && c.id != e.id)
        return false;
    if (c.root && !e.root)
        return false;
    for (const QString& cls : c.classes)
        if (!e.classes.contains(cls))
            return false;
    for (const Rules::AttributeTest& a : c.attributes)
        if (!attributeMatches(a, e))
            return false;
    return true;
}

// What decides a value in the cascade, compared whole: importance, then specificity
// (a style attribute's above every selector's, the hidden attribute's below), then order.
struct Weight {
    // With -1 any value found outweighs the starting one. Since importance is compared first, an
    // important rule of a sheet also beats a plain style attribute, however large the attribute's
    // specificity is.
    int important = -1; // -1: no value
    qint64 specificity = 0;
    int order = 0;
    bool operator<(const Weight& o) const
    {
        return std::tie(important, specificity, order) < std::tie(o.important, o.specificity, o.order);
    }
};

// The specificity of a selector is at most 0xFFFFFF, below 2^24, so this is above all of them.
constexpr qint64 kStyleAttribute = qint64(1) << 40;

} // namespace

// Goes once through the tags of a page and collects the ranges to leave out. While m_hiddenDepth
// is -1, start tags are matched against the rules; inside an element with display none only the
// nesting is followed until that element closes. An object serves for one run() and refers to the
// rules and the HTML, which must outlive it.
class Matcher
{
public:
    Matcher(const Rules& rules, const QString& html, Names* used) : m_rules(rules), m_html(html), m_used(used)
    {
        // Limits the selector steps to 64 for each character plus 100000: a page of 1000
        // characters gets 164000. When they are used up, startTag no longer consults the sheets
        // but still heeds the hidden and style attributes.
        m_steps = 64 * qint64(html.size()) + 100000;
    }

    QList<std::pair<qsizetype, qsizetype>> run()
    {
        HtmlTokenizer<char16_t> tokens(reinterpret_cast<const char16_t*>(m_html.constData()), m_html.size());
        HtmlToken t;
        while (tokens.next(t)) {
            switch (t.kind) {
            case HtmlTokenKind::Text:
                // Visibility takes away text piece by piece and leaves the tags, as a child may be
                // visible again. Inside an element with display none nothing is dropped here: its
                // whole range is taken when it closes.
                if (m_hiddenDepth < 0 && !m_open.isEmpty() && m_open.constLast().invisible)
                    drop(t.begin, t.end);
                break;
            case HtmlTokenKind::StartTag: startTag(tokens, t); break;
            case HtmlTokenKind::EndTag: endTag(t); break;
            case HtmlTokenKind::Cut:
                if (m_hiddenDepth >= 0)
                    break;
                if (!m_open.isEmpty() && m_open.constLast().invisible)
                    drop(t.begin, t.end);
                break;
            default: break;
            }
        }
        // A hidden element that no tag closes runs to the end of the page.
        if (m_hiddenDepth >= 0)
            drop(m_open.at(m_hiddenDepth).begin, m_html.size());
        return m_ranges;
    }

private:
    struct Open {
        QString name;
        Element element; // empty inside a hidden element: nothing there is matched
        qsizetype begin = 0;
        bool invisible = false;
    };

    // Keeps m_ranges in order and apart: a range that touches or overlaps the last one widens it,
    // so 10 to 20 and then 20 to 25 make 10 to 25. Calls must come with growing begins, as the
    // begin of the last range is never moved back.
    void drop(qsizetype begin, qsizetype end)
    {
        if (end <= begin)
            return;
        if (!m_ranges.isEmpty() && begin <= m_ranges.last().second) {
            m_ranges.last().second = std::max(m_ranges.last().second, end);
            return;
        }
        m_ranges.append({begin, end});
    }

    // Closes the open elements from index on: the one at index ends at end, those inside
    // it where the tag that closes them begins.
    void popTo(qsizetype index, qsizetype end, qsizetype tagBegin)
    {
        // For "<div><p hidden>x</div>" index is the div and m_hiddenDepth the p inside it, so the
        // cut ends before "</div>", which belongs to a shown element. Closed by its own "</p>" the
        // cut takes that tag along. The range must be taken before the resize removes the element.
        if (m_hiddenDepth >= index) {
            drop(m_open.at(m_hiddenDepth).begin, m_hiddenDepth == index ? end : tagBegin);
            m_hiddenDepth = -1;
        }
        m_open.resize(index);
    }

    // The nearest open element named one of names, not past a boundary of scope; -1 for none.
    qsizetype findOpen(std::initializer_list<const char16_t*> names, std::initializer_list<const char16_t*> stops) const
    {
        // Goes from the innermost element outwards. The stops keep a search in its own list or
        // row: an "li" in an inner "ul" does not close the "li" around that "ul".
        for (qsizetype k = m_open.size() - 1; k >= 0; --k) {
            const QString& n = m_open.at(k).name;
            for (const char16_t* name : names)
                if (n == QStringView(name))
                    return k;
            if (isScopeBoundary(n))
                return -1;
            for (const char16_t* stop : stops)
                if (n == QStringView(stop))
                    return -1;
        }
        return -1;
    }

    void closeImplied(const QString& name, qsizetype at)
    {
        // Does what a missing end tag would have done. In "<li>a<li>b" the second tag finds the
        // first li open and pops it, with any cut ending where the new tag begins, so a hidden
        // first item does not take the second along.
        qsizetype k = -1;
        if (name == u"li")
            k = findOpen({u"li"}, {u"ul", u"ol", u"menu"});
        else if (name == u"dt" || name == u"dd")
            k = findOpen({u"dt", u"dd"}, {u"dl"});
        else if (name == u"tr")
            k = findOpen({u"tr"}, {u"tbody", u"thead", u"tfoot"});
        else if (name == u"td" || name == u"th")
            k = findOpen({u"td", u"th"}, {u"tr"});
        else if (name == u"tbody" || name == u"thead" || name == u"tfoot")
            k = findOpen({u"tbody", u"thead", u"tfoot"}, {});
        else if (name == u"option")
            k = !m_open.isEmpty() && m_open.constLast().name == u"option" ? m_open.size() - 1 : -1;
        if (k >= 0)
            popTo(k, at, at);
        if (closesParagraph(name)) {
            const qsizetype p = findOpen({u"p"}, {});
            if (p >= 0)
                popTo(p, at, at);
        }
    }

    QString attributeValue(const HtmlAttribute& a) const
    {
        const QStringView raw = QStringView(m_html).sliced(a.valueStart, a.valueEnd - a.valueStart);
        return raw.contains(QLatin1Char('&')) ? CharacterReferences::decode(raw, CharacterReferences::Where::Attribute)
                                               : raw.toString();
    }

    void startTag(HtmlTokenizer<char16_t>& tokens, const HtmlToken& t)
    {
        const QString name = QStringView(m_html).sliced(t.innerStart, t.innerEnd - t.innerStart).toString().toLower();
        // Must come before the element is matched: it takes off the stack what this tag closes,
        // and matches() reads the stack as the ancestors.
        if (!t.inForeign)
            closeImplied(name, t.begin);
        // In HTML the "/" of "<div/>" changes nothing and only void elements stay off the stack;
        // in foreign content (SVG, MathML) it is the "/" that counts.
        const bool pushes = !(isVoid(name) && !t.inForeign) && !(t.inForeign && t.selfClosing);
        // Inside a hidden element the link is not dropped by itself: its range would be recorded
        // before that of the element around it, which begins earlier, and drop() needs growing
        // begins.
        if (name == u"link" && !t.inForeign) {
            // The view reads no link itself, and Qt's rich text takes what follows a link
            // outside the head for its content, which it never shows.
            if (m_hiddenDepth < 0)
                drop(t.begin, t.end);
            return;
        }
        // Only names matter here, to find the tag that closes the hidden element: without a nested
        // "div" on the stack, the inner "</div>" of a hidden div would end it too early.
        if (m_hiddenDepth >= 0) {
            if (pushes && m_open.size() < kMaxOpenElements)
                m_open.append({name, Element(), t.begin, false});
            return;
        }
        Element e;
        e.type = name;
        e.root = m_open.isEmpty() && name == u"html";
        bool hiddenAttribute = false;
        QByteArray style;
        for (const HtmlAttribute& a : tokens.attributes()) {
            const QString attr = QStringView(m_html).sliced(a.nameStart, a.nameEnd - a.nameStart).toString().toLower();
            if (attr == u"id")
                e.id = attributeValue(a);
            else if (attr == u"class")
                e.classes = attributeValue(a).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 32);
            else if (attr == u"hidden")
                hiddenAttribute = true;
            else if (attr == u"style")
                style = attributeValue(a).toUtf8();
            if (m_rules.m_attributeNames.contains(attr))
                e.attributes.append({attr, attributeValue(a)});
        }

        Weight display;
        Weight visibility;
        Shown shownDisplay = Shown::Unset;
        Shown shownVisibility = Shown::Unset;
        if (hiddenAttribute) {
            // The specificity of -1 puts the hidden attribute below every selector, so a sheet's
            // "display: block" shows the element again.
            display = {0, -1, 0};
            shownDisplay = Shown::Hidden;
        }
        // Display and visibility are weighed apart, as two different rules may win them.
        // Candidates arrive in the order of the lookups below, not of the text, so each is
        // compared by its Weight and none wins by coming last.
        auto consider = [&](int ruleIndex) {
            const Rules::HidingRule& rule = m_rules.m_hiding.at(ruleIndex);
            if (!matches(m_rules.m_selectors.at(rule.selector), e))
                return;
            const qint64 specificity = m_rules.m_selectors.at(rule.selector).specificity;
            if (rule.display != Shown::Unset) {
                const Weight w{rule.displayImportant ? 1 : 0, specificity, rule.order};
                if (display < w) {
                    display = w;
                    shownDisplay = rule.display;
                }
            }
            if (rule.visibility != Shown::Unset) {
                const Weight w{rule.visibilityImportant ? 1 : 0, specificity, rule.order};
                if (visibility < w) {
                    visibility = w;
                    shownVisibility = rule.visibility;
                }
            }
        };
        // The budget is tested once for each start tag; the matching under way may take m_steps
        // below 0.
        if (m_steps > 0 && m_open.size() < kMaxOpenElements) {
            if (!e.id.isEmpty())
                for (const int r : m_rules.m_hidingById.value(e.id))
                    consider(r);
            for (const QString& cls : e.classes)
                for (const int r : m_rules.m_hidingByClass.value(cls))
                    consider(r);
            for (const int r : m_rules.m_hidingByType.value(e.type))
                consider(r);
            for (const int r : m_rules.m_anyHiding)
                consider(r);
        }
        if (!style.isEmpty()) {
            const QList<Rules::Declaration> styleDeclarations = declarations(style);
            for (const Rules::Declaration& d : styleDeclarations) {
                const QByteArray v = d.value.toLower();
                const Shown s = d.name == "display" ? displayValue(v)
                              : d.name == "visibility" ? visibilityValue(v) : Shown::Unset;
                if (s == Shown::Unset)
                    continue;
                const Weight w{d.important ? 1 : 0, kStyleAttribute, 0};
                // An equal weight is let through: the declarations of one attribute differ only in
                // importance, so the later of two plain ones wins, while a plain one does not undo
                // an important one before it.
                if (d.name == "display" && !(w < display)) {
                    display = w;
                    shownDisplay = s;
                } else if (d.name == "visibility" && !(w < visibility)) {
                    visibility = w;
                    shownVisibility = s;
                }
            }
            if (placesOffScreen(styleDeclarations)) {
                // Weighs as a plain declaration, so an important display, from a sheet or from
                // this attribute, still wins over the placement.
                const Weight w{0, kStyleAttribute, 0};
                if (!(w < display)) {
                    display = w;
                    shownDisplay = Shown::Hidden;
                }
            }
        }

        if (name == u"html" || name == u"body") {
            // A page that hides itself until its scripts run would show nothing at all.
            shownDisplay = Shown::Unset;
            if (shownVisibility == Shown::Hidden)
                shownVisibility = Shown::Unset;
        }
        const bool parentInvisible = !m_open.isEmpty() && m_open.constLast().invisible;
        // Visibility is inherited: without a value of its own the element takes the state of its
        // parent, and "visible" inside an invisible parent shows again. Display needs no such
        // step, as nothing under a hidden element is matched.
        const bool invisible = shownVisibility == Shown::Unset ? parentInvisible : shownVisibility == Shown::Hidden;
        if (shownDisplay == Shown::Hidden) {
            if (!pushes) {
                drop(t.begin, t.end);
                return;
            }
            if (m_open.size() < kMaxOpenElements) {
                // This is the index the element is about to get, so it has to be read before the
                // append.
                m_hiddenDepth = m_open.size();
                m_open.append({name, Element(), t.begin, true});
            }
            return;
        }
        if (!pushes) {
            if (m_used)
                m_used->types.insert(name);
            // A picture or a field in an invisible box leaves its room empty.
            if (invisible && (name == u"img" || name == u"input" || name == u"embed"))
                drop(t.begin, t.end);
            return;
        }
        // Elements removed by display none have returned above, so names found only in removed
        // parts are not recorded. This has to happen before e is moved onto the stack.
        if (m_used) {
            m_used->types.insert(e.type);
            if (!e.id.isEmpty())
                m_used->ids.insert(e.id);
            for (const QString& cls : e.classes)
                m_used->classes.insert(cls);
        }
        if (m_open.size() < kMaxOpenElements)
            m_open.append({name, std::move(e), t.begin, invisible});
    }

    void endTag(const HtmlToken& t)
    {
        const QStringView name = QStringView(m_html).sliced(t.innerStart, t.innerEnd - t.innerStart);
        // The innermost open element of that name is closed, with all that is still open inside
        // it; an end tag that fits nothing open is ignored.
        for (qsizetype k = m_open.size() - 1; k >= 0; --k) {
            if (m_open.at(k).name.compare(name, Qt::CaseInsensitive) == 0) {
                popTo(k, t.end, t.begin);
                return;
            }
        }
    }

    // The selector's last compound is e; each compound before it the nearest ancestor
    // that fits (descendant) or the parent (child). Every step counts against the budget.
    bool matches(const Rules::Selector& s, const Element& e)
    {
        --m_steps;
        const QList<Rules::Compound>& c = s.compounds;
        if (!compoundMatches(c.constLast(), e))
            return false;
        // For "ul p" with html, ul and div open and e a p, pos starts at 3; the div at 2 does not
        // fit, the ul at 1 does. pos is lowered before each test, so a compound is never tried on
        // e or on an ancestor already used.
        qsizetype pos = m_open.size(); // e, not yet open
        for (qsizetype k = c.size() - 1; k > 0; --k) {
            const Rules::Compound& left = c.at(k - 1);
            if (c.at(k).combinator == '>') {
                --pos;
                --m_steps;
                if (pos < 0 || !compoundMatches(left, m_open.at(pos).element))
                    return false;
                continue;
            }
            do {
                --pos;
                --m_steps;
            } while (pos >= 0 && !compoundMatches(left, m_open.at(pos).element));
            if (pos < 0)
                return false;
        }
        return true;
    }

    const Rules& m_rules;
    const QString& m_html;
    Names* m_used;
    qint64 m_steps = 0;
    // Runs from the outermost to the innermost element; its size is limited by kMaxOpenElements,
    // past which tags are not pushed.
    QList<Open> m_open;
    qsizetype m_hiddenDepth = -1; // the open element with display:none, -1 for none
    QList<std::pair<qsizetype, qsizetype>> m_ranges;
};

// Names are only added to used and nothing is cleared, so a caller who wants those of one page has
// to pass an empty object.
QList<std::pair<qsizetype, qsizetype>> Rules::hiddenRanges(const QString& html, Names* used) const
{
    return Matcher(*this, html, used).run();
}

QString without(const QString& html, const QList<std::pair<qsizetype, qsizetype>>& ranges)
{
    if (ranges.isEmpty())
        return html;
    QString out;
    out.reserve(html.size());
    qsizetype from = 0;
    for (const auto& [begin, end] : ranges) {
        // Ranges have to come in ascending order, as hiddenRanges gives them; one that begins
        // before the end of the last cut, or does not fit html, is passed over. From "abcdef" the
        // range 1 to 3 leaves "adef".
        if (begin < from || end > html.size() || end < begin)
            continue;
        out += QStringView(html).sliced(from, begin - from);
        from = end;
    }
    out += QStringView(html).sliced(from);
    return out;
}

// A style element gives an entry with its text, a link one with its href as written, neither
// resolved nor loaded here. At most kMaxSheets entries are collected, in page order.
QList<Sheet> pageSheets(const QString& html)
{
    QList<Sheet> out;
    HtmlTokenizer<char16_t> tokens(reinterpret_cast<const char16_t*>(html.constData()), html.size());
    HtmlToken t;
    // Asks the tokenizer about the tag it stands on, so it has to be called before tokens.next()
    // moves on. A missing attribute gives an empty text.
    auto value = [&](const char* name) {
        const HtmlAttribute* a = tokens.attribute(name);
        if (!a)
            return QString();
        return CharacterReferences::decode(QStringView(html).sliced(a->valueStart, a->valueEnd - a->valueStart),
                                           CharacterReferences::Where::Attribute);
    };
    auto isCss = [&] {
        const QString type = value("type").trimmed().toLower();
        return type.isEmpty() || type == u"text/css";
    };
    bool inStyle = false;
    Sheet style;
    while (tokens.next(t) && out.size() < kMaxSheets) {
        if (t.kind == HtmlTokenKind::StartTag && !t.inForeign && t.element == HtmlElement::Style) {
            inStyle = isCss();
            style = Sheet();
            style.media = value("media").toUtf8();
        } else if (t.kind == HtmlTokenKind::Text && inStyle) {
            // Added and not assigned, so that text arriving in more than one token is kept whole.
            style.text += QStringView(html).sliced(t.innerStart, t.innerEnd - t.innerStart).toUtf8();
        } else if (t.kind == HtmlTokenKind::EndTag && inStyle) {
            inStyle = false;
            if (!style.text.isEmpty())
                out.append(style);
        } else if (t.kind == HtmlTokenKind::StartTag && !t.inForeign && tokens.equalsName(t.innerStart, t.innerEnd, "link")) {
            const QStringList rel = value("rel").toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // rel is a list of words in any letter case and order: "Alternate StyleSheet" is read
            // as both words and skipped, since browsers do not apply such a sheet by default.
            if (!rel.contains(QStringLiteral("stylesheet")) || rel.contains(QStringLiteral("alternate")) || !isCss())
                continue;
            Sheet link;
            link.href = value("href").trimmed();
            link.media = value("media").toUtf8();
            if (!link.href.isEmpty())
                out.append(link);
        }
    }
    return out;
}

} // namespace ViewStyle
