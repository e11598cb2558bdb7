/*
 * Sorts a job's log lines into failures and news by their opening words alone, so a message logged
 * elsewhere and its entry in the table have to change together.
 */
#include "logline.h"

#include <QLatin1StringView>

namespace LogLine {

// An empty line matches no entry and counts as news.
bool isFailure(const QString& line)
{
    // The beginnings of the job's lines that report a failure; every other line is news.
    static const QLatin1StringView kFailures[] = {
        QLatin1StringView("Cannot "),          QLatin1StringView("Could not "),
        QLatin1StringView("Load failed"),      QLatin1StringView("Unknown error"),
        QLatin1StringView("Load canceled"),    QLatin1StringView("Wait canceled"),
        QLatin1StringView("Not replaced"),     QLatin1StringView("Not completed"),
        QLatin1StringView("Not linked"),       QLatin1StringView("Parts could not"),
        QLatin1StringView("Cut at "),          QLatin1StringView("Time-out"),
        QLatin1StringView("Server error"),     QLatin1StringView("HTTP error"),
        QLatin1StringView("The record could not"), QLatin1StringView("The folder's record could not"),
        QLatin1StringView("The job's record is full"), QLatin1StringView("Not updated"),
        QLatin1StringView("Not asked for"),    QLatin1StringView("Parts past"),
        QLatin1StringView("Parts larger"),     QLatin1StringView("Parts still loading"),
    };
    for (const QLatin1StringView& start : kFailures) {
        // The match is case-sensitive and at the start only: "Could not link 'a.htm' - ..." is a
        // failure through "Could not ", while "Linked 2 of 5 pages" fits no entry, though three
        // pages were left out.
        if (line.startsWith(start))
            return true;
    }
    return false;
}

} // namespace LogLine
