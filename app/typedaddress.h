#pragma once

#include <QString>

// What an address typed by the user names.
namespace TypedAddress {

// As typed in the Location box: an absolute path is that local file; text without
// "http://", "https://" or "file:///" gets "http://" in front; anything else is kept.
QString fromLocation(const QString& typed);

// As given on the command line, where a shell user names files by relative paths too: a
// path that names an existing file (relative to currentDir) is that file, anything
// else is read as fromLocation does.
QString fromCommandLine(const QString& given, const QString& currentDir);

} // namespace TypedAddress
