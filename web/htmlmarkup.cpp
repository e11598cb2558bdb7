#include "htmlmarkup.h"

#include "characterreferences.h"
#include "htmltokenizer.h"

namespace HtmlMarkup {

QString declaredBase(QStringView html)
{
    // Most pages declare no base: one light look says so.
    if (html.indexOf(QStringView(u"<base"), 0, Qt::CaseInsensitive) < 0)
        return QString();
    HtmlTokenizer<char16_t> tokens(html.utf16(), html.size());
    HtmlToken t;
    while (tokens.next(t)) {
        if (t.kind != HtmlTokenKind::StartTag || t.element != HtmlElement::Base)
            continue;
        if (const HtmlAttribute* href = tokens.attribute("href"))
            return CharacterReferences::decode(html.mid(href->valueStart, href->valueEnd - href->valueStart),
                                               CharacterReferences::Where::Attribute);
    }
    return QString();
}

} // namespace HtmlMarkup
