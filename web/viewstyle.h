#pragma once

#include <utility>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a page's own style sheets mean for the browser's rich-text view, which reads no
// sheet itself: the sheets the page names or holds, the rules that hide elements
// (display:none, visibility:hidden, the hidden attribute) so that the view can leave
// those elements out, and the rest of the rules cut down to what Qt's rich text shows.
// Only the view's copy of the page changes; the page itself stays whole. Everything here
// reads outside text and is bounded: rules, selector lengths, nesting and the steps of
// matching, so that a page costs time linear in its size.
namespace ViewStyle {

// Rules kept from all of a page's sheets together; later ones are not read.
constexpr qsizetype kMaxRules = 8000;
// Compound selectors in one selector ("nav ul > li" has three); a longer one is dropped.
constexpr int kMaxCompounds = 8;
// @media and other grouping rules inside one another; deeper ones are passed over.
constexpr int kMaxGroupNesting = 8;
// Open elements the matcher follows; deeper ones are not matched, and neither hidden.
constexpr int kMaxOpenElements = 512;
// Sheets one page may name or hold (links and style elements together).
constexpr qsizetype kMaxSheets = 64;
// The width of the screen @media is evaluated for when the view has none yet, in CSS px.
constexpr int kDefaultWidth = 1024;

// A sheet of the page, in the order of the page: a <link rel=stylesheet href> or a <style>.
struct Sheet {
    QString href;     // the link's href, references decoded; null for a style element
    QByteArray text;  // a style element's text in UTF-8; empty for a link
    QByteArray media; // the media attribute as written (references decoded); empty for all
};

// The sheets of html outside comments, raw text and templates, at most kMaxSheets; a link
// whose rel has "alternate" as well is a sheet the user would have to choose, and is none.
QList<Sheet> pageSheets(const QString& html);

// Whether a media query list (of a @media rule, an @import or a media attribute) holds
// for a screen width CSS px wide: media types all and screen (print and others never),
// "not" and "only", the features width, min-width and max-width (px, em, rem, also as
// ranges: width >= 600px), and a view's other traits: landscape, light colours, a fine
// pointer that hovers, motion; any other feature makes its query false. An empty list holds.
bool mediaMatches(QByteArrayView query, int width);

// The names a page's shown elements use: a rule for the view that names another can match
// nothing there, and is not handed to Qt (whose rich text tries every rule on every element).
struct Names {
    QSet<QString> types; // lower case
    QSet<QString> ids;
    QSet<QString> classes;
};

// One value of a declaration for the display or visibility of elements.
enum class Shown : quint8 { Unset, Hidden, Visible };

// The rules of a page's sheets, read for a screen of a given width.
class Rules
{
public:
    explicit Rules(int width = kDefaultWidth) : m_width(width) {}

    // Reads the rules of css, a sheet's text, after those added before (later rules win
    // between equals): rules inside @media that does not hold are passed over, and so is
    // @import (StyleSheetReader gives its address; the caller adds the imported sheet
    // first, as it comes first in the cascade). Stops at kMaxRules.
    void add(QByteArrayView css);

    int width() const { return m_width; }
    qsizetype count() const { return m_count; }
    // Whether rules were left out at kMaxRules.
    bool full() const { return m_full; }

    // The rules as a sheet that Qt's rich text reads (QTextDocument::setDefaultStyleSheet):
    // only selectors it matches as a browser would (type, class, id, attribute present
    // or =, ~=, |=, descendant and child), only the properties it shows (colours, fonts,
    // margins and padding, alignment, indent, borders, colours of backgrounds), only
    // values that mean the same there; no address, no image. Side margins wider than a
    // column's gutter are dropped: the side columns they make room for are not beside
    // the text in the view. With used (from hiddenRanges), only rules whose every compound
    // names types, ids and classes the page's shown elements use. Without boxes, no
    // backgrounds and no borders: Qt's rich text compares every new format with those it
    // holds, and on a very large page those make the layout several times slower.
    QString qtStyleSheet(const Names* used = nullptr, bool boxes = true) const;

    // Where html's elements that the rules (or a hidden attribute, or a style attribute)
    // hide begin and end, to be left out of the view: [begin, end) ranges, in order,
    // never overlapping or touching. An element with display:none goes whole; in one with
    // visibility:hidden only its text and pictures go (its boxes stay, as in a browser),
    // not those of a descendant made visible again. An element a rule (or its style attribute)
    // places wholly off the screen (position absolute or fixed, and a left or top past its
    // own width or height, or 1000 px or more, to the left or above, in that one rule) goes
    // as with display:none: a sliding menu, a skip link. Every <link> tag goes as well: the view
    // reads no link itself, and Qt's rich text would hide what follows one outside the head.
    // The html and body elements are never hidden: a page that hides itself until its
    // scripts run shows its text in the view, which runs none. Elements are matched by type, class,
    // id, attributes and descendant and child combinators, cascaded by !important,
    // specificity and order; each compound left of a descendant combinator is the nearest
    // ancestor that fits (no backtracking). A selector with anything else (pseudo-classes,
    // siblings) matches nothing. Linear in html's size: matching by the rules stops at a
    // budget of steps (the hidden and style attributes still count after it). The names
    // the elements left in use go to used when given.
    QList<std::pair<qsizetype, qsizetype>> hiddenRanges(const QString& html, Names* used = nullptr) const;

    // Selector parts, public for the matcher in viewstyle.cpp.
    struct AttributeTest {
        QString name;  // lower case
        QString value; // as written, escapes decoded
        char op = 0;   // 0 present, '=', '~' (~=), '|' (|=), '^', '$', '*'
        bool anyCase = false;
    };
    struct Compound {
        QString type; // lower case; empty for any
        QString id;
        QStringList classes;
        QList<AttributeTest> attributes;
        bool root = false;     // :root
        bool never = false;    // a pseudo-class or pseudo-element the view never matches
        bool unknown = false;  // one that Qt would read otherwise than a browser
        char combinator = 0;   // to the compound on its left: ' ' descendant, '>' child, 0 none
    };
    struct Selector {
        QList<Compound> compounds; // left to right
        int specificity = 0;       // ids, classes, types packed in bytes
    };
    struct Declaration {
        QByteArray name; // lower case
        QByteArray value; // trimmed, without !important
        bool important = false;
    };

private:
    struct HidingRule {
        int selector = 0; // into m_selectors
        int order = 0;
        Shown display = Shown::Unset;
        Shown visibility = Shown::Unset;
        bool displayImportant = false;
        bool visibilityImportant = false;
    };
    struct StyleRule {
        QList<int> selectors;
        QList<Declaration> declarations;
    };

    qsizetype readRules(QByteArrayView css, qsizetype i, bool active, int depth);
    void addRule(QByteArrayView prelude, QByteArrayView block);

    int m_width;
    qsizetype m_count = 0;
    bool m_full = false;
    QList<Selector> m_selectors;
    QList<HidingRule> m_hiding;
    QList<StyleRule> m_styles;
    // Hiding rules by the rightmost compound's id, first class, type; the rest in m_anyHiding.
    QHash<QString, QList<int>> m_hidingById;
    QHash<QString, QList<int>> m_hidingByClass;
    QHash<QString, QList<int>> m_hidingByType;
    QList<int> m_anyHiding;
    QSet<QString> m_attributeNames; // named in the hiding rules' attribute tests

    friend class Matcher;
};

// The declarations of a style attribute's value or a rule's block, in order; a
// declaration without a name or a colon is passed over.
QList<Rules::Declaration> declarations(QByteArrayView block);

// html without the ranges (as hiddenRanges gives them).
QString without(const QString& html, const QList<std::pair<qsizetype, qsizetype>>& ranges);

} // namespace ViewStyle
