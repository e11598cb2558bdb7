#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringView>

// The candidates of a srcset attribute (img, source), read as the HTML standard's "parse
// a srcset attribute" splits them, so that a caller can replace only the addresses and
// keep every other character. Positions are 0-based indexes into the value; the bytes form
// reads one character per byte (an ASCII-compatible page). Reading is linear in the value.
// The value is read as given: read as written in the page (HtmlTokenizer decodes nothing),
// it splits as its decoded form does unless a character reference in it stands for white
// space or a comma, which no real page writes in an address.
namespace SrcSet {

struct Candidate {
    // The address: up to the next ASCII white space, without the commas that end it. A
    // comma inside stays ("data:image/png;base64,..." is one address).
    qsizetype urlBegin = 0;
    qsizetype urlLength = 0;
    // The descriptors as written ("2x", "100w", or anything), from the first to the last
    // character that is not white space, up to the comma that ends the candidate (one in
    // parentheses does not); length 0 when there are none. Whether they are valid is the
    // caller's to judge.
    qsizetype descriptorsBegin = 0;
    qsizetype descriptorsLength = 0;
};

struct Result {
    QList<Candidate> candidates; // in order, never overlapping
    bool complete = true;        // false when reading stopped at the cap
};

// Every candidate of value, at most cap of them; reading stops at a candidate past the cap.
Result read(QStringView value, qsizetype cap);
Result read(QByteArrayView value, qsizetype cap);

} // namespace SrcSet
