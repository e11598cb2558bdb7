// ScriptRemover on any page. What it stores has nothing more to remove: a second pass
// only puts its policy in again, beside the first (a script, handler or address left, or
// one that the removal made of the text around it, would be taken out and show). The
// stored page grows by the policy and its head at most, beside a few characters per tag.
// A hang shows as a time-out. Input: the page.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "fuzzinput.h"
#include "scriptremover.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const QByteArray page = input.rest();
    const QByteArray meta = ScriptRemover::policyMeta();
    const QByteArray stored = ScriptRemover::removeScripts(page);
    FUZZ_CHECK(stored.size() <= 2 * page.size() + meta.size() + 16);
    FUZZ_CHECK(stored.contains(meta));
    const QByteArray again = ScriptRemover::removeScripts(stored);
    FUZZ_CHECK(again.size() == stored.size() + meta.size());
    return 0;
}
