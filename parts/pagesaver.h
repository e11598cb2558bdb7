#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "partloader.h"
#include "storedsheet.h"
#include "webaddress.h"

// Saves one page to be read offline the way the fetcher stores a job's pages: its parts
// (PageRequisites, then what its style sheets use, up to a few sheets deep) loaded by a
// PartLoader into the folder NAME_files beside NAME.htm, the style sheets' references and
// the page's own rewritten to those files (StyleSheetReader, PageLinker), relative links
// made absolute. The page's file is written last, whole or not at all (OutputFile), so a
// page whose parts failed is still saved, reading them from the network.
class PageSaver : public QObject
{
    Q_OBJECT

public:
    // How deep style sheets importing style sheets are followed, as the fetcher does.
    static constexpr int kMaxSheetDepth = 8;

    struct Settings {
        QString proxy; // "host:port" or "host"; "" for a direct connection
        int timeoutSeconds = 30;
        int maxParts = PartLoader::kDefaultMaxParts;
        qint64 pageBudget = PartLoader::kDefaultPageBudget;
        int partsSeconds = PartLoader::kDefaultPartsSeconds;
    };

    explicit PageSaver(const Settings& settings, QObject* parent = nullptr);
    ~PageSaver() override;

    // The name of the folder the parts of a page saved at pagePath go in: "NAME_files" for
    // ".../NAME.htm".
    static QString partsName(const QString& pagePath);

    // Starts saving bytes, the page at address (after redirects) as it arrived with header
    // (its reply's header, "" for a file), at pagePath. finished comes once, never before
    // this returns. One call per saver.
    void start(const QString& pagePath, const QByteArray& bytes, const QString& address, const QByteArray& header);

    // Stops the loads under way (their files not yet whole are removed) and writes the
    // page with what was stored so far.
    void cancel();

Q_SIGNALS:
    // written: the page's file is in place. summary: "Stored 3 parts, 12 KB" with what
    // was not stored, or why the page could not be written.
    void finished(bool written, const QString& summary);

private:
    void loadWave();
    void onPageFinished(int id, const QList<PartLoader::Result>& results);
    QByteArray readPart(const QString& file, QString* error);
    void rewriteSheet(const QString& file);
    void finish();

    Settings m_settings;
    QString m_pagePath;
    QString m_partsName;
    QByteArray m_bytes;
    QByteArray m_charset;
    WebAddress m_address;
    PartLoader* m_loader = nullptr;
    int m_waiting = 0; // the loader's page number the saver waits for; 0 for none
    int m_depth = 0;
    QList<WebAddress> m_wave;
    QSet<QString> m_asked;
    QHash<QString, QString> m_files; // the stored file, "NAME_files/x.png", by address in normal form
    QHash<QString, StoredSheet> m_sheets; // by file
    QStringList m_sheetOrder;
    QStringList m_stored;
    QList<PartLoader::Result> m_notStored;
    qint64 m_bytesStored = 0;
    qint64 m_elapsedMs = 0;
    qint64 m_startedMs = 0;
    QStringList m_problems;
    bool m_finished = false;
};
