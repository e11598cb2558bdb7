#pragma once

#include <memory>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "pagerenderer.h"
#include "partloader.h"
#include "storedscript.h"
#include "storedsheet.h"
#include "stylesheetreader.h"
#include "webaddress.h"

class JobControl;
class JobRecord;
class OutputFolder;
class RecordSink;
class WarcSink;
struct FetchJob;

// The parts of a job's HTML pages (what each needs to be shown offline) loaded over a
// PartLoader into quorvel_files/: its requisites, then what its style sheets import and
// use, wave by wave, each style sheet then pointing at the stored files; in a job that
// keeps its scripts ("keep"), the pages' scripts and the modules they import too, each
// module then pointing at the stored files. The record gets each part and each page's
// list of them.
class PageParts : public QObject
{
    Q_OBJECT

public:
    PageParts(JobControl* control, RecordSink* record, QObject* parent = nullptr);

    // The bounds of each page's parts, in bytes and addresses, of all the job's parts in
    // bytes, and the seconds each page's parts may take; set before setUp.
    void setBounds(qint64 pageBudget, int maxParts)
    {
        m_partBudget = pageBudget;
        m_maxParts = maxParts;
    }
    qint64 pageBudget() const { return m_partBudget; }
    int maxParts() const { return m_maxParts; }
    void setJobBudget(qint64 bytes) { m_partsBudget = bytes; }
    void setPartsSeconds(int seconds) { m_partsSeconds = seconds; }
    // Makes the part loader of the job in folder (opened once), its size limit per part
    // being maxFileBytes; once, the first job that stores requisites. Whether scripts are
    // stored is the job's own (FetchJob::scripts "keep").
    void setUp(const FetchJob& job, const std::shared_ptr<OutputFolder>& folder, qint64 maxFileBytes);
    // The job's web archive, told of every part asked of a server (null: none).
    void setArchive(WarcSink* archive) { m_archive = archive; }
    // An update's parts of record: the pages name them, and the loader asks for each only
    // if it changed.
    void takeRecorded(const JobRecord& record);

    // Replies a render of the next page received: storeRequisites stores those of its
    // parts from them, asking no server, and drops the rest.
    void takeReceived(const QList<RenderedPart>& parts);

    // Loads what the HTML page (page, at pageUrl, in charset) needs to be shown offline.
    // Returns once every part is settled, or at Skip or Quit. The page's record entry
    // recordPage gets the files.
    void storeRequisites(const QByteArray& page, const QString& pageUrl, const QByteArray& charset, qsizetype recordPage);
    // How many part loads the job has asked of servers so far.
    int loadsStarted() const;

    // The stored parts' files (relative to the folder), by address in normal form.
    const QHash<QString, QString>& partFiles() const { return m_partFiles; }
    // True when some part could not be written to the job's folder (logged).
    bool partsNotWritten() const { return m_partsNotWritten; }
    void clearNotWritten() { m_partsNotWritten = false; }

private:
    // Loads parts for the page at pageAddress, which has stored counted parts of spent
    // bytes before in elapsedMs, and waits for them; false at Skip or Quit.
    bool loadParts(const WebAddress& pageAddress, const QList<WebAddress>& parts, qint64 spent, int counted,
                   qint64 elapsedMs, QList<PartLoader::Result>* results);
    // Logs, once a page, that the page's part count bound was met.
    void tellPartCount();
    // The part's record entry, unless the record lists it already.
    void recordPart(const PartLoader::Result& r);
    // Adds to files the stored parts the stored (already rewritten) style sheet sheetFile
    // names, and theirs in turn, depth sheets deep.
    void addSheetParts(const QString& sheetFile, QStringList* files, int depth);
    // As addSheetParts, for the modules a stored (already rewritten) script imports.
    void addScriptParts(const QString& scriptFile, QStringList* files, int depth);
    // The stored part file (relative to the folder, in quorvel_files/), read from the
    // parts folder as opened, at most one byte past the page limit; "" with error set when
    // it cannot be read.
    QByteArray readPart(const QString& file, QString* error);
    // Points the stored style sheet's references at the stored files (by name: they are in
    // the same folder) and the others at their absolute addresses.
    void rewriteStyleSheet(const QString& file);
    // Points the stored module's imports at the stored files ("./name.js") and the
    // others at their absolute addresses.
    void rewriteScript(const QString& file);

    JobControl* m_control;
    RecordSink* m_record;
    WarcSink* m_archive = nullptr;
    PartLoader* m_partLoader = nullptr;
    QHash<int, QList<PartLoader::Result>> m_partsFinished; // by the loader's page number
    int m_partsAwaited = 0;                                // the loader's page number waited for
    qint64 m_partBudget = PartLoader::kDefaultPageBudget;
    qint64 m_partsBudget = PartLoader::kDefaultJobBudget;
    int m_partsSeconds = PartLoader::kDefaultPartsSeconds;
    int m_maxParts = PartLoader::kDefaultMaxParts;
    bool m_partsNotWritten = false;
    bool m_storeScripts = false; // the job keeps its pages' scripts
    QSet<int> m_boundsTold;                               // bounds logged for the page under way
    QHash<QString, QString> m_partFiles;                  // file (relative to the folder) by address in normal form
    QSet<QString> m_recordedParts;                        // part files the record lists
    QHash<QString, StoredSheet> m_sheets;                 // by file, relative to the folder
    QHash<QString, StoredScript> m_scripts;               // by file, relative to the folder
};
