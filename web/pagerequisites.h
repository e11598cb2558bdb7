#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include "webaddress.h"

// What a stored HTML page needs to be shown offline as it is online: its pictures, style
// sheets and icons (its requisites). Scripts are among them only for a copy that keeps them.
namespace PageRequisites {

struct Result {
    QList<WebAddress> addresses; // http and https only, each once (by normal form), in page order
    bool complete = true;        // false when reading stopped at the cap
};

// The requisites of page (one character per byte, an ASCII-compatible page read by
// HtmlTokenizer) at pageAddress, resolved against the page's first <base href> when
// browsers would use it (UsableBase): img src, srcset, data-src, data-lazy-src,
// data-original and data-srcset; source src, srcset, data-srcset and data-src (in
// picture, video and audio alike); input type=image src; video and audio src, video
// poster, track src, embed src, object data; SVG image href and xlink:href; link href
// when its rel has "stylesheet", "icon" or a "-icon" variant, or "preload" with as
// style, font or image; background of body, table, tr, td and th (AddressAttributes);
// url() of style attributes, url() and @import of style elements. Scripts are
// requisites only with scripts set (a copy that keeps them): script src (but of a type
// that is no script), link rel=modulepreload, and preload with as script. Character
// references in attribute values are decoded. Bytes past ASCII are read in charset, the
// encoding the page declares (as the linking pass reads them), or kept as they are,
// percent-encoded, when it is empty, UTF-8 or unknown. Data, file and other non-web
// addresses are left out: they are never loaded. At most cap addresses are kept.
Result find(QByteArrayView page, const QString& pageAddress, qsizetype cap, QByteArrayView charset = {},
            bool scripts = false);

} // namespace PageRequisites
