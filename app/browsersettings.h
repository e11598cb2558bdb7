#pragma once

class RecordSet;
class Webster;

// Settings of the settings record that the browser component takes.
namespace BrowserSettings {

// The proxy as configured (on, host and port, or off); applies to the next load. A
// failing read throws, as the record set's reads do.
void applyProxy(RecordSet& settings, Webster& webster);

} // namespace BrowserSettings
