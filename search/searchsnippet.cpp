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

QString html(const QString& text, const QList<SearchQuery::Term>& terms, qsizetype maxCharacters)
{
    if (text.isEmpty())
        return QString();
    QList<qsizetype> map;
    const QString folded = fold(text, &map);
    QStringList foldedTerms;
    for (const SearchQuery::Term& term : terms)
        foldedTerms.append(fold(term.word));

    qsizetype first = -1;
    for (qsizetype at = 0; at < folded.size() && first < 0; ++at) {
        if (folded.at(at).isLetterOrNumber() && !isWordChar(folded, at - 1) && matchAt(folded, at, terms, foldedTerms).at >= 0)
            first = at;
    }
    // From a little before the first match, at a word's start, to about maxCharacters on.
    qsizetype from = first < 0 ? 0 : qMax<qsizetype>(0, first - maxCharacters / 4);
    while (from > 0 && from < first && isWordChar(folded, from - 1))
        ++from;
    qsizetype to = qMin(folded.size(), from + maxCharacters);
    while (to < folded.size() && to < from + maxCharacters + 20 && isWordChar(folded, to))
        ++to;

    QString out;
    if (from > 0)
        out += QStringLiteral("… ");
    qsizetype plainFrom = map.at(from); // original text not yet written
    for (qsizetype at = from; at < to; ++at) {
        if (!folded.at(at).isLetterOrNumber() || isWordChar(folded, at - 1))
            continue;
        const Found found = matchAt(folded, at, terms, foldedTerms);
        if (found.at < 0)
            continue;
        const qsizetype begin = map.at(at);
        const qsizetype end = map.at(qMin(at + found.length, folded.size()));
        out += CharacterReferences::escape(QStringView(text).mid(plainFrom, begin - plainFrom));
        out += QStringLiteral("<b>") + CharacterReferences::escape(QStringView(text).mid(begin, end - begin))
            + QStringLiteral("</b>");
        plainFrom = end;
        at += found.length - 1;
    }
    const qsizetype plainTo = map.at(to);
    if (plainTo > plainFrom)
        out += CharacterReferences::escape(QStringView(text).mid(plainFrom, plainTo - plainFrom));
    if (to < folded.size())
        out += QStringLiteral(" …");
    return out;
}

} // namespace SearchSnippet
