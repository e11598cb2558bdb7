#pragma once

#include <QtGlobal>

class RecordSet;
class Webster;

// Settings of the settings record that the browser component takes.
namespace BrowserSettings {

// The proxy as configured (on, host and port, or off); applies to the next load. A
// failing read throws, as the record set's reads do.
void applyProxy(RecordSet& settings, Webster& webster);

// Seconds a page's server may take to answer when the settings hold no usable time-out.
inline constexpr qint64 kDefaultLinkTimeout = 30;
// The longest stored time-out taken as it is: a day.
inline constexpr qint64 kMaxLinkTimeout = 86400;

// The stored link time-out in seconds: a whole number from 1 to kMaxLinkTimeout as
// stored, anything else (empty, text, 0, negative, larger) kDefaultLinkTimeout, with no
// word said: the box may be left empty, and the file may come from anywhere. A failing
// read throws.
qint64 linkTimeoutSeconds(RecordSet& settings);

} // namespace BrowserSettings
