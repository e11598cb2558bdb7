/*
 * Splits a srcset value in one forward pass, giving positions and lengths and copying no text.
 * Both read() overloads run the same template, one on UTF-16 units and one on bytes. Each turn of
 * its loop skips white space and commas, takes an address up to the next white space, then either
 * ends at the address's trailing commas or scans descriptors up to a comma outside parentheses.
 */
#include "srcset.h"

#include <algorithm>
#include <type_traits>

#include "htmlcharacters.h"

namespace SrcSet {

namespace {

template <typename Char>
Result readCandidates(const Char* s, qsizetype size, qsizetype cap)
{
    Result result;
    // Going through the unsigned type keeps a byte of 0x80 or more from being sign-extended: 0xE9
    // reads as U+00E9, not U+FFE9.
    const auto at = [&](qsizetype i) { return char16_t(static_cast<std::make_unsigned_t<Char>>(s[i])); };
    qsizetype i = 0;
    for (;;) {
        while (i < size && (isHtmlSpace(at(i)) || at(i) == u','))
            ++i;
        if (i >= size)
            break;
        // The test stands after the skipping, so a value with exactly cap candidates and only
        // white space or commas behind them still counts as complete.
        if (result.candidates.size() >= std::max<qsizetype>(cap, 0)) {
            result.complete = false;
            break;
        }
        Candidate candidate;
        candidate.urlBegin = i;
        while (i < size && !isHtmlSpace(at(i)))
            ++i;
        qsizetype urlEnd = i;
        if (at(urlEnd - 1) == u',') {
            // The commas end the candidate; it has no descriptors. The address cannot be
            // commas only: those were read over above.
            while (at(urlEnd - 1) == u',')
                --urlEnd;
            candidate.descriptorsBegin = i;
        } else {
            while (i < size && isHtmlSpace(at(i)))
                ++i;
            candidate.descriptorsBegin = i;
            qsizetype last = i; // after the last character that is not white space
            enum class State { InDescriptor, InParens, AfterDescriptor } state = State::InDescriptor;
            while (i < size) {
                const char16_t c = at(i);
                if (state == State::InParens) {
                    if (c == u')')
                        state = State::InDescriptor;
                } else if (isHtmlSpace(c)) {
                    state = State::AfterDescriptor;
                } else if (c == u',') {
                    ++i;
                    break;
                } else {
                    state = c == u'(' ? State::InParens : State::InDescriptor;
                }
                if (!isHtmlSpace(c))
                    last = i + 1;
                ++i;
            }
            candidate.descriptorsLength = last - candidate.descriptorsBegin;
        }
        candidate.urlLength = urlEnd - candidate.urlBegin;
        result.candidates.append(candidate);
    }
    return result;
}

} // namespace

Result read(QStringView value, qsizetype cap)
{
    return readCandidates(value.utf16(), value.size(), cap);
}

Result read(QByteArrayView value, qsizetype cap)
{
    return readCandidates(value.data(), value.size(), cap);
}

} // namespace SrcSet
