/*
 * Turns what a user typed into an FTS5 expression, a list of words to mark and a list of hosts.
 * The text is first cut into tokens, with site: words set aside, and a recursive-descent reader
 * then rebuilds the tokens as a fully bracketed expression. User text reaches FTS5 only inside
 * quotation marks, so nothing typed can act as its syntax. The reader collects the words to mark
 * as it goes, leaving out those under a NOT. The first error ends the work, and its message is
 * kept in the returned query.
 */
#include "searchquery.h"

#include <QChar>

namespace {

enum class Kind { Term, And, Or, Not, Open, Close };

// Only a Term fills the fields after kind; operators and brackets leave them empty.
struct Token {
    Kind kind = Kind::Term;
    QString fts;       // a term's quoted form
    QStringList words; // a term's words, for marking
    bool prefix = false;
};

// A combining mark alone does not count here, though wordsOf keeps marks. Text that passes
// therefore gives at least one word.
bool hasWordCharacter(const QString& text)
{
    for (QChar c : text) {
        if (c.isLetterOrNumber())
            return true;
    }
    return false;
}

// The words of text as FTS5's unicode61 would split it, near enough for marking them.
QStringList wordsOf(const QString& text)
{
    QStringList words;
    QString word;
    for (QChar c : text) {
        // Marks stay with their letter, so an e followed by a separate accent does not split the
        // word.
        if (c.isLetterOrNumber() || c.isMark()) {
            word += c;
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

// "text" with its quotation marks doubled: FTS5 reads it as one string, whatever is in it.
QString quoted(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString operatorName(Kind kind)
{
    switch (kind) {
    case Kind::And:
        return QStringLiteral("AND");
    case Kind::Or:
        return QStringLiteral("OR");
    case Kind::Not:
        return QStringLiteral("NOT");
    default:
        return QString();
    }
}

// Recursive descent over the tokens; each level gives its part fully bracketed.
//   or  := and (OR and)*
//   and := not ([AND] not)*
//   not := one (NOT one)*
//   one := term | "(" or ")"
class Reader
{
public:
    // The tokens are held by reference and must outlive the reader. One object reads once, as m_at
    // is never set back.
    Reader(const QList<Token>& tokens, QList<SearchQuery::Term>* marked) : m_tokens(tokens), m_marked(marked) {}

    bool read(QString* fts, QString* error)
    {
        if (!readOr(fts, 0, false))
            return fail(error);
        // Without this check the rest of a query such as cat) dog would be dropped silently.
        if (m_at < m_tokens.size()) {
            m_error = m_tokens.at(m_at).kind == Kind::Close ? QStringLiteral("A closing bracket has no opening one.")
                                                             : QStringLiteral("The query could not be read.");
            return fail(error);
        }
        return true;
    }

private:
    bool fail(QString* error)
    {
        *error = m_error.isEmpty() ? QStringLiteral("The query could not be read.") : m_error;
        return false;
    }

    bool peek(Kind kind) const { return m_at < m_tokens.size() && m_tokens.at(m_at).kind == kind; }

    // Returns false so that a caller can set the message and fail in one statement.
    bool needsOperand(Kind op)
    {
        m_error = QStringLiteral("%1 needs a word or a group on each side.").arg(operatorName(op));
        return false;
    }

    // OR binds loosest, since its operands are whole AND chains: cat OR dog bird becomes ("cat" OR
    // ("dog" AND "bird")). The negated flag is only handed down to readOne.
    bool readOr(QString* out, int depth, bool negated)
    {
        QString left;
        if (!readAnd(&left, depth, negated))
            return false;
        while (peek(Kind::Or)) {
            ++m_at;
            QString right;
            // An error set deeper down is more exact, so the general message is used only when
            // there is none.
            if (!startsOperand() || !readAnd(&right, depth, negated))
                return m_error.isEmpty() ? needsOperand(Kind::Or) : false;
            left = QLatin1Char('(') + left + QLatin1String(" OR ") + right + QLatin1Char(')');
        }
        *out = left;
        return true;
    }

    bool readAnd(QString* out, int depth, bool negated)
    {
        QString left;
        if (!readNot(&left, depth, negated))
            return false;
        // Words side by side are joined as if AND stood between them.
        while (peek(Kind::And) || startsOperand()) {
            if (peek(Kind::And))
                ++m_at;
            QString right;
            // The operand must start with a term or a bracket, so cat AND NOT dog is refused; cat
            // NOT dog is the accepted form.
            if (!startsOperand() || !readNot(&right, depth, negated))
                return m_error.isEmpty() ? needsOperand(Kind::And) : false;
            left = QLatin1Char('(') + left + QLatin1String(" AND ") + right + QLatin1Char(')');
        }
        *out = left;
        return true;
    }

    // NOT takes just the one operand after it: cat NOT dog bird becomes (("cat" NOT "dog") AND
    // "bird").
    bool readNot(QString* out, int depth, bool negated)
    {
        QString left;
        if (!readOne(&left, depth, negated))
            return false;
        while (peek(Kind::Not)) {
            ++m_at;
            QString right;
            // Passing true reaches every term of a bracketed group, and a NOT nested inside it
            // does not turn marking back on.
            if (!startsOperand() || !readOne(&right, depth, true))
                return m_error.isEmpty() ? needsOperand(Kind::Not) : false;
            left = QLatin1Char('(') + left + QLatin1String(" NOT ") + right + QLatin1Char(')');
        }
        *out = left;
        return true;
    }

    bool startsOperand() const { return peek(Kind::Term) || peek(Kind::Open); }

    bool readOne(QString* out, int depth, bool negated)
    {
        if (m_at >= m_tokens.size()) {
            m_error = QStringLiteral("The query ends where a word was expected.");
            return false;
        }
        const Token& token = m_tokens.at(m_at);
        if (token.kind == Kind::Term) {
            ++m_at;
            *out = token.fts;
            if (!negated) {
                for (const QString& word : token.words)
                    m_marked->append({word, false});
                // Only the last word of a phrase is a prefix: "new yor"* marks new whole and yor
                // as a beginning.
                if (token.prefix && !m_marked->isEmpty())
                    m_marked->last().prefix = true;
            }
            return true;
        }
        if (token.kind == Kind::Open) {
            // Each bracket level adds a round of nested calls, so this limit bounds the stack that
            // typed text can use.
            if (depth >= SearchQuery::kMaxDepth) {
                m_error = QStringLiteral("The query has too many brackets inside each other.");
                return false;
            }
            ++m_at;
            QString inner;
            if (!readOr(&inner, depth + 1, negated))
                return false;
            if (!peek(Kind::Close)) {
                m_error = QStringLiteral("An opening bracket is not closed.");
                return false;
            }
            ++m_at;
            *out = inner;
            return true;
        }
        if (token.kind == Kind::Close)
            m_error = QStringLiteral("A bracket closes with nothing in it.");
        else
            return needsOperand(token.kind);
        return false;
    }

    const QList<Token>& m_tokens;
    QList<SearchQuery::Term>* m_marked;
    qsizetype m_at = 0;
    QString m_error;
};

} // namespace

SearchQuery SearchQuery::parse(const QString& typed)
{
    SearchQuery query;
    // Control characters (a NUL above all) would cut FTS5's reading of the expression short.
    QString text = typed;
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    if (text.size() > kMaxLength) {
        query.m_error = QStringLiteral("The query is too long.");
        return query;
    }
    QList<Token> tokens;
    qsizetype terms = 0;
    // A dropped term leaves no token, so cat & dog reads as cat dog, while cat OR & fails because
    // OR lacks its right side.
    auto addTerm = [&](const QString& content, bool prefix) {
        // Punctuation alone is no word: FTS5 would find nothing in it.
        if (!hasWordCharacter(content))
            return;
        Token t;
        // The star must stand outside the quotation marks for FTS5 to take it as a prefix sign.
        t.fts = quoted(content) + (prefix ? QStringLiteral("*") : QString());
        t.words = wordsOf(content);
        t.prefix = prefix;
        tokens.append(t);
        ++terms;
    };
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            tokens.append({c == QLatin1Char('(') ? Kind::Open : Kind::Close, {}, {}, false});
            ++i;
        } else if (c == QLatin1Char('"')) {
            // There is no escape for a quotation mark: the next one always closes the phrase.
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0) {
                query.m_error = QStringLiteral("A quotation mark is not closed.");
                return query;
            }
            qsizetype after = close + 1;
            const bool prefix = after < text.size() && text.at(after) == QLatin1Char('*');
            while (after < text.size() && text.at(after) == QLatin1Char('*'))
                ++after;
            addTerm(text.mid(i + 1, close - i - 1), prefix);
            i = after;
        } else {
            qsizetype end = i;
            while (end < text.size() && !text.at(end).isSpace() && text.at(end) != QLatin1Char('"')
                   && text.at(end) != QLatin1Char('(') && text.at(end) != QLatin1Char(')'))
                ++end;
            QString word = text.mid(i, end - i);
            i = end;
            // Operators count only in capitals and unquoted; and or "AND" is an ordinary term.
            if (word == QLatin1String("AND")) {
                tokens.append({Kind::And, {}, {}, false});
            } else if (word == QLatin1String("OR")) {
                tokens.append({Kind::Or, {}, {}, false});
            } else if (word == QLatin1String("NOT")) {
                tokens.append({Kind::Not, {}, {}, false});
            } else if (word.startsWith(QLatin1String("site:"), Qt::CaseInsensitive)) {
                // Hosts are kept in one form, without case or outer dots: site:.Example.org. gives
                // example.org. They make no token and are not counted as terms, so site: alone
                // still ends in the request for a word.
                QString host = word.mid(5).toLower();
                while (host.startsWith(QLatin1Char('.')))
                    host.remove(0, 1);
                while (host.endsWith(QLatin1Char('.')))
                    host.chop(1);
                if (host.isEmpty()) {
                    query.m_error = QStringLiteral("site: needs a host name, as in site:example.org.");
                    return query;
                }
                if (!query.m_sites.contains(host))
                    query.m_sites.append(host);
            } else {
                bool prefix = false;
                while (word.endsWith(QLatin1Char('*'))) {
                    word.chop(1);
                    prefix = true;
                }
                addTerm(word, prefix);
            }
        }
        // Checked after each piece, so an overlong query stops at the first term past the limit.
        // Operators and brackets are not counted.
        if (terms > kMaxTerms) {
            query.m_error = QStringLiteral("The query has too many words.");
            return query;
        }
    }
    if (terms == 0) {
        query.m_error = QStringLiteral("Type a word to look for.");
        return query;
    }
    Reader reader(tokens, &query.m_marked);
    QString error;
    if (!reader.read(&query.m_fts, &error)) {
        query.m_error = error;
        // The reader may have added words before it failed, so they are cleared with the
        // expression.
        query.m_fts.clear();
        query.m_marked.clear();
    }
    return query;
}
