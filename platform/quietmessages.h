#pragma once

// Programs run from a shell print only their own output and reasons: Qt's own notices
// (about the environment, fonts, the display) would read as part of them.
namespace QuietMessages {

// Drops Qt's debug, info and warning messages from here on, unless QUORVEL_DEBUG is set;
// critical and fatal ones still reach standard error.
void install();

} // namespace QuietMessages
