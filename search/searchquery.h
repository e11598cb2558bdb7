#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the user typed into a search box, read into an FTS5 expression that cannot fail
// to parse: every word and phrase is quoted, the operators AND, OR and NOT (in capitals)
// and brackets are kept, words side by side must all be there, word* matches words that
// begin so, and site:HOST keeps the pages of that host and its subdomains. A query that
// makes no sense (an operator with nothing on one side, an open quotation mark or
// bracket) gets a plain message instead.
class SearchQuery
{
public:
    // Longer queries, or ones of more terms, are refused: nobody types them.
    static constexpr qsizetype kMaxLength = 1000;
    static constexpr qsizetype kMaxTerms = 64;
    static constexpr int kMaxDepth = 16; // brackets inside brackets

    // A word to mark in the text shown: its letters as typed; prefix for word*.
    struct Term {
        QString word;
        bool prefix = false;
    };

    // Reads text; isValid() says whether it made sense.
    static SearchQuery parse(const QString& text);

    bool isValid() const { return m_error.isEmpty(); }
    // Why the query makes no sense, one plain sentence; "" when valid.
    QString error() const { return m_error; }
    // The FTS5 MATCH expression, fully bracketed; "" when invalid.
    QString ftsExpression() const { return m_fts; }
    // The hosts of site: (small letters, no leading dot); a page of any of them (or a
    // subdomain) is kept. Empty: every page.
    QStringList sites() const { return m_sites; }
    // The words the results' text should show marked: those not under NOT.
    QList<Term> markedTerms() const { return m_marked; }

private:
    QString m_error;
    QString m_fts;
    QStringList m_sites;
    QList<Term> m_marked;
};
