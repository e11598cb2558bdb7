#pragma once

#include <QString>

// What kind of line of a job's log a line is, for the window to set failures apart.
namespace LogLine {

// True for a line that says something could not be done: a page not loaded or not stored,
// a file not written, a wait or load given up.
bool isFailure(const QString& line);

} // namespace LogLine
