#pragma once

#include <memory>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "outputfile.h"

class JobControl;
class OutputFolder;
class PageLinker;
class RecordSink;

// The linking pass at a job's end: every HTML page the job stored is rewritten so that
// its references to the job's other pages and parts name their files and every other
// relative reference is absolute. Each page is replaced whole or left untouched.
class LinkPass
{
public:
    // A file stored by this job: HTML pages are rewritten, the others only linked to.
    struct Page {
        QString address;     // as requested
        QString pageUrl;     // where it came from after redirects
        QString path;        // the file
        QString fileName;    // the file's name in the download folder
        qint64 size = 0;     // the bytes written to it
        QByteArray charset;  // the character set the page declares, for reading its addresses
        OutputFile::Identity identity; // the file this job made, which alone is rewritten
        bool html = false;
    };

    LinkPass(JobControl* control, RecordSink* record);

    // The job's folder, opened once, and where its pages have their Original Page line.
    void setUp(std::shared_ptr<OutputFolder> folder, qint64 originalPagePosition);
    void addPage(const Page& page) { m_pages.append(page); }
    bool anyHtml() const;
    // An update's page of record that still answers to its file, linked to like the others.
    void keepPage(const QString& address, const QString& file) { m_keptPages.insert(address, file); }

    // Links the pages: to each other (with linkPages) and to parts, the stored parts by
    // address in normal form. Skip ends the pass, Quit stops it at once; the record is
    // written as it goes and at its end.
    void run(bool linkPages, const QHash<QString, QString>& parts);

    // Of the pages the pass took up: those linked (or with nothing to link), and those
    // that could not be (each logged with its reason) and stay as stored.
    qint64 pagesLinked() const { return m_pagesLinked; }
    qint64 pagesNotLinked() const { return m_pagesNotLinked; }

private:
    // True when the page is linked or had nothing to link; else it is left as stored and
    // the reason is logged.
    bool linkPage(const PageLinker& linker, const Page& page);
    // Logs why the page could not be linked; false.
    bool logNotLinked(const Page& page, const QString& reason);

    JobControl* m_control;
    RecordSink* m_record;
    std::shared_ptr<OutputFolder> m_folder;
    qint64 m_originalPagePosition = 0;
    QList<Page> m_pages;
    QHash<QString, QString> m_keptPages; // an update's pages by address: their files
    qint64 m_pagesLinked = 0;
    qint64 m_pagesNotLinked = 0;
};
