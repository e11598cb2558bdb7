#pragma once

#include <QString>

#include "fetchrequest.h"

class RecordSet;

// What a fetch job takes from the settings record, and the rule of the link time-out box:
// logic of the links window that needs no window.
namespace FetchSettings {

// The link time-out box holds at most this many seconds.
constexpr int kMaxLinkTimeout = 3600;
// The size box holds at most the fetcher's page limit.
constexpr qint64 kMaxDownloadSize = FetchRequest::kMaxDownloadBytes;

// The job's options as the settings record holds them: proxy, link time-out and maximum
// size as typed (the size capped as its box caps it), Original Page position, image adjustment, index file name, page linking,
// requisites, page scripts (scripts()) and the web archive.
// Throws what the record set throws when a field cannot be read, except for the fields a
// file from before them may lack: then each has its default.
FetchOptions read(RecordSet& settings);

// The page scripts the settings record asks for: the stored choice, or for "" (the
// default) "run" when a Chromium is found, by the record's chromium field when it has
// one, else "keep".
QString scripts(RecordSet& settings);
// The record's chromium field; "" when it has none.
QString chromium(RecordSet& settings);

// The link time-out as the box keeps it: text whose leading digits say more than
// kMaxLinkTimeout seconds becomes kMaxLinkTimeout; anything else stays as typed.
QString limitedLinkTimeout(const QString& text);
// The maximum size as the box keeps it, by the same rule with kMaxDownloadSize bytes, so
// that a job never asks the fetcher for more than it takes.
QString limitedMaxDownloadSize(const QString& text);

// A job of more pages than this is asked for first: at the pause between pages it runs long.
constexpr qint64 kAskAbovePages = 1000;
// The question asked before a job of pages, with the time its pauses alone take
// ("about 56 hours"): "Fetch 200,000 pages? With a pause of 1 s between pages this takes
// about 56 hours."
QString bigJobQuestion(qint64 pages, qint64 pauseSeconds);
// Seconds in words, rounded: "about 40 seconds", "about 17 minutes", "about 56 hours", "about 9 days".
QString aboutDuration(qint64 seconds);

} // namespace FetchSettings
