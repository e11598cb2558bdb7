// Rebuilding an SVG picture (SvgSanitizer::rebuild) on any bytes: what comes out is a
// well-formed document within its size, with no document type, entity or processing
// instruction, whose every reference names a fragment (#id) or an inline raster picture,
// and rebuilding it again gives it back unchanged. Anything refused says why.
// Input: one byte choosing the output's size (256 bytes to 64 KiB, so every bound is
// reached), then the picture (plain or gzip).

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include "fuzzinput.h"
#include "imagebudget.h"
#include "svgsanitizer.h"

namespace {

bool namesOnlyFragments(QStringView value)
{
    for (qsizetype i = value.indexOf(u"url", 0, Qt::CaseInsensitive); i >= 0;
         i = value.indexOf(u"url", i + 3, Qt::CaseInsensitive)) {
        QStringView rest = value.mid(i + 3).trimmed();
        if (!rest.startsWith(u'('))
            continue;
        rest = rest.mid(1).trimmed();
        if (rest.startsWith(u'"') || rest.startsWith(u'\''))
            rest = rest.mid(1);
        if (!rest.startsWith(u'#'))
            return false;
    }
    return true;
}

bool isSafeReference(QStringView href)
{
    if (href.startsWith(u'#'))
        return href.size() > 1;
    for (const char* kind : {"png", "jpeg", "gif", "webp"}) {
        if (href.startsWith(QStringLiteral("data:image/") + QLatin1String(kind) + QStringLiteral(";base64,")))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const qint64 maxBytes = 256 * (1 + qint64(input.byte()));
    const QByteArray picture = input.rest();

    const SvgSanitizer::Result result = SvgSanitizer::rebuild(picture, maxBytes);
    FUZZ_CHECK(result.embeddedPixels >= 0 && result.embeddedPixels <= ImageBudget::kMaxImagePixels);
    if (result.svg.isEmpty()) {
        FUZZ_CHECK(!result.refusal.isEmpty());
        FUZZ_CHECK(result.embeddedPixels == 0);
        return 0;
    }
    FUZZ_CHECK(result.refusal.isEmpty());
    FUZZ_CHECK(result.svg.size() <= maxBytes);

    QXmlStreamReader xml(result.svg);
    QStringList open; // element names, innermost last
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::Invalid:
            FUZZ_CHECK(false);
            break;
        case QXmlStreamReader::StartElement:
            open.append(xml.name().toString());
            FUZZ_CHECK(open.size() <= SvgSanitizer::kMaxDepth);
            FUZZ_CHECK(xml.namespaceUri() == QLatin1String("http://www.w3.org/2000/svg"));
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name() == QLatin1String("href"))
                    FUZZ_CHECK(attribute.qualifiedName() == QLatin1String("xlink:href") && isSafeReference(attribute.value()));
                FUZZ_CHECK(namesOnlyFragments(attribute.value()));
                if (attribute.name() == QLatin1String("style"))
                    FUZZ_CHECK(!attribute.value().contains(u'@') && !attribute.value().contains(u'\\'));
            }
            break;
        case QXmlStreamReader::EndElement:
            open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (open.last() == QLatin1String("style"))
                FUZZ_CHECK(namesOnlyFragments(xml.text()) && !xml.text().contains(u'@') && !xml.text().contains(u'\\'));
            break;
        default:
            break;
        }
    }
    FUZZ_CHECK(!xml.hasError());

    // The rebuilt picture is already as it would be rebuilt.
    const SvgSanitizer::Result again = SvgSanitizer::rebuild(result.svg, maxBytes);
    FUZZ_CHECK(again.svg == result.svg);
    FUZZ_CHECK(again.embeddedPixels == result.embeddedPixels);
    return 0;
}
