#pragma once

#include <QDateTime>
#include <QString>

// The names the fetcher gives the files it stores in a job's folder, and the test that a
// name is one of them: a record may name only such files, so that an update never
// replaces or keeps a copy of a file someone else put there.
namespace StoredNames {

// "quorvel" + number + "." + extension: a page's file.
QString pageFile(qint64 number, const QString& extension);
// The number of a page file's name (or of its dated copy), -1 for any other name.
qint64 number(const QString& name);
// The name of number try (1 first) of an earlier copy of file kept at when, in local
// time to the minute: "quorvel3-20261215T0130.htm", then "quorvel3-20261215T0130-2.htm".
QString datedCopy(const QString& file, const QDateTime& when, int attempt);
// The number a name of the folder keeps from later page files: N of "quorvelN." and
// anything after it, -1 for a name that keeps none.
qint64 takenNumber(const QString& name);
// A page file's name: quorvelN.ext, the extension 1 to 8 small letters or digits.
bool isPageFile(const QString& name);
// A page file's name or that of a dated copy of one.
bool isPageOrCopy(const QString& name);

} // namespace StoredNames
