#pragma once

#include <QString>

class QVariant;
class RecordSet;

// The fields of the settings record that the configuration dialog edits, as its
// boxes show them.
struct ConfigRecord {
    QString homePage;
    QString helpPage;
    QString proxyName;
    QString proxyPort;   // the port box's text
    QString fetcherProgram;
    QString startupFile;
    bool fetchImages = false;
    bool useProxy = false;
    bool ownLinks = false; // the scan lists links to the page itself
    QString chromium;      // the program that runs page scripts; "" looks on PATH
    bool renderScan = true; // the scan reads the page after its scripts ran

    // Reads the current row of the settings set; throws DbError. A file from before
    // ownlinks, chromium or renderscan reads them as their defaults.
    static ConfigRecord read(RecordSet& settings);
    // Stores every field into the current row at once (Edit, assign, Update); throws
    // DbError, and then nothing of it is stored or left pending.
    void save(RecordSet& settings) const;

    // The number a port text stands for: its leading digits, 0 when there are none.
    static qint64 portValue(const QString& text);
    // A stored port as its plain decimal text; a field with no number shows "0".
    static QString portText(const QVariant& stored);
};
