#pragma once

#include <QString>

// What an address typed by the user names.
namespace TypedAddress {

// What a typed text reads as: the address to load, or why there is none.
struct Reading {
    QString address; // "" when the text is refused
    QString error;   // a sentence for the user; "" when address is set
};

// As typed in the Location box. An http, https or file address is kept as typed, and so is
// one of the component's own pages (Webster://); a path from "/", "~/", "./" or "../" is that
// local file (relative ones against currentDir); "host/path" or "localhost:8080" gets
// "http://" in front, unless an http, https or file address stands inside it (then it is
// kept as typed). A known scheme misspelled ("htp://", "htps:", "ttp://"), written without
// its two slashes ("http:/host") or any other scheme is refused with the reason, never
// read as a host of that name. Empty text reads as nothing, without an error.
Reading read(const QString& typed, const QString& currentDir);

// read(typed, the current folder)'s address; a refused text is kept as typed, for the
// load to fail with its own reason.
QString fromLocation(const QString& typed);

// As given on the command line, where a shell user names files by relative paths too: a
// path that names an existing file (relative to currentDir) is that file, anything
// else is read as fromLocation does.
QString fromCommandLine(const QString& given, const QString& currentDir);

} // namespace TypedAddress
