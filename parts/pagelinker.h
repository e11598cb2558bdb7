#pragma once

#include <functional>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

// The pages of one fetch job, by address, and the rewriting of a stored page's references
// so that the job's pages, once in the download folder, link to each other without the
// network. Text work only: no files, no network. Work and memory are linear in the page.
class PageLinker
{
public:
    // Adds a stored page: an address it answers to and the name of its file, relative to
    // the download folder ("quorvel3.htm"). Add the final address after redirects as well
    // when it differs from the one requested. An address already added keeps its first
    // file; an address that is not absolute is ignored.
    void addPage(const QString& address, const QString& fileName);

    // Adds a part stored for the job: its address (asked or final) and its file, relative to
    // the download folder ("quorvel_files/logo.png"). References to it become that name,
    // as references to pages become theirs; an address already added keeps its first file.
    void addPart(const QString& address, const QString& fileName);

    // The form in which addresses are compared, WebAddress::normalForm: scheme and host in
    // small letters, "." and ".." segments removed, an empty path as "/", the port dropped
    // when it is the scheme's default, no fragment; fully encoded from UTF-8.
    // "" for an address that is not absolute.
    static QString matchKey(const QString& address);

    // Rewrites body, the page at pageAddress as stored (one character per byte), whose own
    // file is ownFileName, and returns the new bytes. The page is read by HtmlTokenizer.
    // The values of href, src, srcset, poster, background, cite, formaction and xlink:href
    // on any element, action on form and data on object (AddressAttributes), url(...) in
    // style attributes (StyleSheetReader::readDeclarations), url(...) and @import in style
    // elements (StyleSheetReader::read), and data-src and data-srcset, the addresses of
    // lazy pictures (a srcset's candidates as SrcSet reads them), are resolved as a
    // browser would (character references decoded as in an attribute; against the page's first <base href> when it has one and browsers
    // would use it: not data:, javascript: or empty, see UsableBase): one that reaches a
    // page of the job becomes that page's file name with the value's own fragment as
    // written, one that reaches a stored part becomes the part's file name; an img whose
    // data-src (or data-lazy-src, data-original) reaches a stored part shows it: its src
    // (added when it has none) becomes that file too, since the script that would swap it
    // in does not run offline; an img or source with a data-srcset and no srcset gets one
    // of the candidates that reach stored parts; the address in the content of a
    // <meta http-equiv=refresh> is rewritten as an href is (AddressAttributes::refreshTarget); an
    // element whose src or href reaches a stored part has its integrity and crossorigin
    // attributes renamed data-integrity and data-crossorigin, since a browser refuses a
    // file checked by either (the part is read from a file, a style sheet is rewritten); any
    // other relative one becomes its absolute address in normal form
    // (WebAddress). Absolute, fragment-only and empty values stay as written; the
    // <base href> becomes ownFileName, so that file names resolve into the folder. Of an
    // attribute written twice the first counts. Comments, end tags and the contents of
    // script, textarea, title, template, xmp, iframe, noembed, noframes and plaintext are
    // left alone; from a tag whose quote never closes on, the page is left as it is. Every
    // byte outside the rewritten values is kept; a page with nothing to change comes back
    // identical. The page may grow by at most 8 times its size and 1 MiB, and relative
    // values may read at most as much of the base: a page that would pass either comes back
    // exactly as it was, never half linked, and whole (when given) is set false; else true.
    // charset is the page's character encoding (the reply's Content-Type charset, else its
    // <meta charset>): bytes of 128 and above in a value are read in it and written as
    // UTF-8 percent-encoding, as browsers fetch them. Empty, UTF-8 or an encoding Qt does
    // not know: each such byte is percent-encoded as it is.
    QByteArray link(const QByteArray& body, const QString& pageAddress, const QString& ownFileName,
                    bool* whole = nullptr, QByteArrayView charset = {}) const;

    // Takes one piece of a rewritten page; false when it could not be kept.
    using Writer = std::function<bool(QByteArrayView piece)>;
    enum class Outcome {
        Unchanged,   // nothing to change: write was never called
        Rewritten,   // the whole new page went to write, in order
        TooLarge,    // past the budget above: what went to write is to be thrown away
        WriteFailed, // write returned false
    };
    // As link above, with the new page handed to write in pieces as it is made, so that it
    // is never held whole; the page itself is not copied.
    Outcome link(QByteArrayView body, const QString& pageAddress, const QString& ownFileName, const Writer& write,
                 QByteArrayView charset = {}) const;

private:
    QHash<QString, QString> m_files; // file name by matchKey: pages, then parts
    QStringList m_schemes;           // the schemes of the job's addresses, in small letters
};
