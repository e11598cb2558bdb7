#pragma once

#include <memory>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QString>

#include "fetchedreply.h"
#include "jobrecord.h"
#include "outputfile.h"
#include "pagerenderer.h"

class JobControl;
class LinkPass;
class OutputFolder;
class PageLoad;
class PageParts;
class PageRender;
class PageStore;
class RecordSink;

// One page of record as an update checks it: asked for again if it changed since, and
// found unchanged, changed (its file replaced, the earlier copy kept) or gone; or, left
// incomplete by a stopped job, given what it still owes. The log, the index and the
// record say what was found.
class PageCheck
{
public:
    // What an update finds of a page, as the record and the index say it.
    static const QString kUnchanged;
    static const QString kChanged;
    static const QString kGone;

    PageCheck(JobControl* control, RecordSink* record, PageLoad* load, PageStore* store, PageParts* parts,
              LinkPass* linkPass);

    // The job's folder (opened once, and its path), where its pages have their Original
    // Page line, and whether they get their parts; set before the update.
    void setUp(std::shared_ptr<OutputFolder> folder, const QString& directory, qint64 originalPagePosition,
               bool requisites);

    // The page-scripts stage a changed page goes through before it is stored, as a job's
    // new page does; none (the default) stores it as it came.
    void setRender(PageRender* render) { m_render = render; }
    // What the render of the last changed page loaded, for its parts; empty afterwards.
    QList<RenderedPart> takeRendered() { return std::exchange(m_rendered, {}); }

    // Whether the update's index may get its section: it is an index the fetcher wrote,
    // or none yet. Logged (and the record marked failed) when not.
    bool indexIsOurs(const QString& indexPath);
    // Asks for the page of entry again and settles what it is now: "unchanged" (a 304, or
    // the same bytes), "changed" (its file replaced, *version naming the earlier copy when
    // one was kept), "gone" (404, 410), or "" when it could not be checked (logged). entry
    // gets what was found; *reply is what the server sent.
    QString check(JobRecord::Page* entry, QString* version, FetchedReply* reply);
    // The log line and the index line of a page an update checked; counts it.
    void reportChecked(const JobRecord::Page& entry, const QString& version, const QString& indexPath);
    // What an update owes the unchanged page of record entry k that a stopped job left
    // incomplete: its parts loaded, and a place in the linking pass.
    void completePage(qsizetype k);
    // Gives the record entries (of one file) the fields entry has, each its own address.
    void setEntries(const QList<qsizetype>& entries, const JobRecord::Page& entry);

    qint64 pagesUnchanged() const { return m_pagesUnchanged; }
    qint64 pagesChanged() const { return m_pagesChanged; }
    qint64 pagesGone() const { return m_pagesGone; }

private:
    // Puts the changed page through the page-scripts stage; false at Quit.
    bool treat(FetchedReply* reply);
    // Replaces the file of entry with reply, whose SHA-256 as received it carries,
    // atomically; the earlier file stays under a dated name beside it, which *version
    // gets, and entry gets the new file's fields. The record says so before the file is
    // replaced. A file that is not as the record has it (gone, changed, another in its
    // place) is left alone: the reply then goes to a new numbered file, and entry names
    // that. False, the file untouched and the reason logged, when nothing could be written.
    bool storeChangedPage(JobRecord::Page* entry, const FetchedReply& reply, QString* version);
    // "" when the file of entry is still what the record says it is (a regular file of its
    // size and SHA-256), with *bytes (when given) holding it and *identity naming it; else
    // why not, in words.
    QString recordedFileFault(const JobRecord::Page& entry, QByteArray* bytes, OutputFile::Identity* identity);
    // Gives every record entry of entry's file the fields entry has.
    void setEntriesOfFile(const JobRecord::Page& entry);

    JobControl* m_control;
    PageRender* m_render = nullptr;
    QList<RenderedPart> m_rendered;
    RecordSink* m_record;
    PageLoad* m_load;
    PageStore* m_store;
    PageParts* m_parts;
    LinkPass* m_linkPass;
    std::shared_ptr<OutputFolder> m_folder;
    QString m_directory;
    qint64 m_originalPagePosition = 0;
    bool m_requisites = false;
    qint64 m_pagesUnchanged = 0;
    qint64 m_pagesChanged = 0;
    qint64 m_pagesGone = 0;
};
