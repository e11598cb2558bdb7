// Reading a list of addresses given to the fetcher on its command line (a file, or the
// output of a scan of any page): every address is one whole trimmed line, none is empty,
// and none holds the request's separator.
// Input: the list as it would be read.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "fetchcommandline.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray list(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList addresses = FetchCommandLine::addresses(list);
    FUZZ_CHECK(addresses.size() <= list.count('\n') + 1);
    for (const QString& address : addresses) {
        FUZZ_CHECK(!address.isEmpty());
        FUZZ_CHECK(address == address.trimmed());
        FUZZ_CHECK(!address.contains(QLatin1Char('|')));
        FUZZ_CHECK(!address.contains(QLatin1Char('\n')));
    }
    return 0;
}
