#include "searchsnippet.h"

#include "characterreferences.h"

namespace SearchSnippet {

namespace {

// The letter without its accents, in small letters; a null QChar for a mark alone.
QChar foldedChar(QChar c)
{
    if (c.unicode() < 0x80)
        return c.unicode() >= 'A' && c.unicode() <= 'Z' ? QChar(c.unicode() + 32) : c;
    if (c.isMark())
        return QChar();
    QChar base = c;
    // Canonical decompositions start with the base letter; some take two steps (ǖ).
    for (int step = 0; step < 3 && base.decompositionTag() == QChar::Canonical; ++step) {
        const QString parts = base.decomposition();
        if (parts.isEmpty())
            break;
        base = parts.at(0);
    }
    return base.toLower();
}

bool isWordChar(const QString& folded, qsizetype at)
{
    return at >= 0 && at < folded.size() && folded.at(at).isLetterOrNumber();
}

struct Found {
    qsizetype at = -1;
    qsizetype length = 0;
};

// The term that matches folded at position at (a word's start), or none.
Found matchAt(const QString& folded, qsizetype at, const QList<SearchQuery::Term>& terms, const QStringList& foldedTerms)
{
    for (qsizetype k = 0; k < terms.size(); ++k) {
        const QString& word = foldedTerms.at(k);
        if (word.isEmpty() || QStringView(folded).mid(at, word.size()) != word)
            continue;
        if (!terms.at(k).prefix && isWordChar(folded, at + word.size()))
            continue;
        qsizetype end = at + word.size();
        while (isWordChar(folded, end))
            ++end;
        return {at, terms.at(k).prefix ? end - at : word.size()};
    }
    return {};
}

} // namespace

QString fold(const QString& text, QList<qsizetype>* map)
{
    QString out;
    out.reserve(text.size());
    if (map) {
        map->clear();
        map->reserve(text.size() + 1);
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = foldedChar(text.at(i));
        if (c.isNull())
            continue;
        out += c;
        if (map)
            map->append(i);
    }
    if (map)
        map->append(text.size());
    return out;
}

QString html(const QString& text, const QList<SearchQuery::Term>& terms, qsizetype maxCharacters, bool* whole)
{
    if (whole)
        *whole = false;
    if (text.isEmpty())
        return QString();
    QStringList foldedTerms;
    for (const SearchQuery::Term& term : terms)
        foldedTerms.append(fold(term.word));

    // The first match, found on the text as it is, folding character by character: a long
    // page is not folded whole for one snippet.
    qsizetype first = -1;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size() && first < 0; ++i) {
        const QChar c = text.at(i);
        if (c.isMark())
            continue;
        const bool wordChar = c.isLetterOrNumber();
        if (wordChar && !inWord) {
            const QChar head = foldedChar(c);
            for (qsizetype k = 0; k < foldedTerms.size() && first < 0; ++k) {
                const QString& word = foldedTerms.at(k);
                if (word.isEmpty() || word.at(0) != head)
                    continue;
                qsizetype at = i + 1;
                qsizetype matched = 1;
                while (matched < word.size() && at < text.size()) {
                    const QChar next = foldedChar(text.at(at++));
                    if (next.isNull())
                        continue;
                    if (next != word.at(matched))
                        break;
                    ++matched;
                }
                if (matched < word.size())
                    continue;
                while (at < text.size() && text.at(at).isMark())
                    ++at;
                if (terms.at(k).prefix || at >= text.size() || !text.at(at).isLetterOrNumber())
                    first = i;
            }
        }
        inWord = wordChar;
    }

    // From a little before the first match, at a word's start, to about maxCharacters on.
    qsizetype from = first < 0 ? 0 : qMax<qsizetype>(0, first - maxCharacters / 4);
    while (from > 0 && from < first && text.at(from - 1).isLetterOrNumber())
        ++from;
    qsizetype to = qMin(text.size(), from + maxCharacters);
    while (to < text.size() && to < from + maxCharacters + 20 && (text.at(to).isLetterOrNumber() || text.at(to).isMark()))
        ++to;
    if (whole)
        *whole = first >= 0 && to < text.size();
    // Only the window is folded, with where each of its characters came from.
    const QString window = text.mid(from, to - from);
    QList<qsizetype> map;
    const QString folded = fold(window, &map);

    QString out;
    if (from > 0)
        out += QStringLiteral("… ");
    qsizetype plainFrom = 0; // of window, not yet written
    for (qsizetype at = 0; at < folded.size(); ++at) {
        if (!folded.at(at).isLetterOrNumber() || isWordChar(folded, at - 1))
            continue;
        const Found found = matchAt(folded, at, terms, foldedTerms);
        if (found.at < 0)
            continue;
        const qsizetype begin = map.at(at);
        const qsizetype end = map.at(qMin(at + found.length, folded.size()));
        out += CharacterReferences::escape(QStringView(window).mid(plainFrom, begin - plainFrom));
        out += QStringLiteral("<b>") + CharacterReferences::escape(QStringView(window).mid(begin, end - begin))
            + QStringLiteral("</b>");
        plainFrom = end;
        at += found.length - 1;
    }
    if (window.size() > plainFrom)
        out += CharacterReferences::escape(QStringView(window).mid(plainFrom));
    if (to < text.size())
        out += QStringLiteral(" …");
    return out;
}

} // namespace SearchSnippet
