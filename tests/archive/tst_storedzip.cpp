/*
 * Writes ZIP files with StoredZip and checks them from outside, by having Python list and read
 * them, and from inside, by offering wrong sizes. An entry's size and CRC go to begin() before its
 * bytes, which put() then delivers in pieces. The next begin() or finish() works only once the
 * entry is full.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include "storedzip.h"

namespace {

// Widened before the shift, so that products such as 4 * kGiB are computed in 64 bits.
constexpr qint64 kGiB = qint64(1) << 30;

// Lists a ZIP with Python's zipfile: each file's name, size and offset, and the bytes of
// the small ones.
const char* const kListing = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    files = []
    for i in z.infolist():
        f = {"name": i.filename, "size": i.file_size, "offset": i.header_offset}
        if i.file_size < 100:
            f["text"] = z.read(i).decode()
        else:
            with z.open(i) as big:
                f["start"] = big.read(4).hex()
        files.append(f)
    print(json.dumps(files))
)";

} // namespace

class TestStoredZip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void zip64_data();
    void zip64();
    void refusesWrongSizes();
};

void TestStoredZip::zip64_data()
{
    QTest::addColumn<QList<qint64>>("sizes"); // a negative size: that many bytes of text
    QTest::newRow("small files only") << QList<qint64>{-5, -7};
    QTest::newRow("a file past 4 GiB") << QList<qint64>{-3, 4 * kGiB + 5, -6};
    // No single size needs 64 bits here; the 5 GiB before the third file push its offset past the
    // 32-bit field.
    QTest::newRow("offsets past 4 GiB") << QList<qint64>{3 * kGiB, 2 * kGiB, -4};
}

// Python reads back what was written, past the 32-bit fields too. The big files' bytes
// are zeros left as holes of a sparse file, so the test takes no disk space.
void TestStoredZip::zip64()
{
    QFETCH(QList<qint64>, sizes);
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 reads the ZIP back");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("t.zip")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    static const QByteArray zeros(1 << 20, '\0');
    // Zeros are recognised by the buffer's address, not by content, so this relies on put()
    // passing the view on uncopied; a copy would be written out as real bytes. The ZIP's directory
    // comes last and is written, which makes the file cover the holes.
    const OutputFile::PieceWriter write = [&](QByteArrayView piece) {
        if (piece.data() == zeros.constData())
            return file.seek(file.pos() + piece.size());
        return file.write(piece.data(), piece.size()) == piece.size();
    };
    StoredZip zip(write, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 6), Qt::UTC));
    QList<QByteArray> texts;
    for (int k = 0; k < sizes.size(); ++k) {
        const QString name = QStringLiteral("f%1").arg(k);
        if (sizes.at(k) < 0) {
            const QByteArray text = QByteArray(-sizes.at(k), char('a' + k));
            QVERIFY(zip.begin(name, quint64(text.size()), quint32(crc32(0, reinterpret_cast<const Bytef*>(text.constData()), uInt(text.size())))));
            QVERIFY(zip.put(text));
            continue;
        }
        // begin() wants the CRC up front, so the zeros are run through twice. For 4 GiB + 5 each
        // loop takes 4096 full pieces and one of 5 bytes, after which left is negative.
        uLong crc = crc32(0, nullptr, 0);
        for (qint64 left = sizes.at(k); left > 0; left -= zeros.size())
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(zeros.constData()), size_t(qMin<qint64>(left, zeros.size())));
        QVERIFY(zip.begin(name, quint64(sizes.at(k)), quint32(crc)));
        for (qint64 left = sizes.at(k); left > 0; left -= zeros.size())
            QVERIFY(zip.put(QByteArrayView(zeros.constData(), qMin<qint64>(left, zeros.size()))));
    }
    QVERIFY(zip.finish());
    QCOMPARE(qint64(zip.offset()), file.size());
    file.close();

    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kListing), file.fileName()});
    QVERIFY(python.waitForFinished(60000));
    const QJsonArray files = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QVERIFY2(files.size() == sizes.size(), python.readAllStandardError().constData());
    // Start of the next entry, added up by hand: in the first row the second file begins at 30 + 2
    // + 5 = 37.
    qint64 offset = 0;
    for (int k = 0; k < sizes.size(); ++k) {
        const QJsonObject seen = files.at(k).toObject();
        QCOMPARE(seen.value(QStringLiteral("name")).toString(), QStringLiteral("f%1").arg(k));
        QCOMPARE(seen.value(QStringLiteral("size")).toInteger(), qAbs(sizes.at(k)));
        QCOMPARE(seen.value(QStringLiteral("offset")).toInteger(), offset);
        if (sizes.at(k) < 0)
            QCOMPARE(seen.value(QStringLiteral("text")).toString().toLatin1(), QByteArray(-sizes.at(k), char('a' + k)));
        else
            QCOMPARE(seen.value(QStringLiteral("start")).toString(), QStringLiteral("00000000"));
        // The local header, its name and, for a big file, its ZIP64 extra field.
        offset += 30 + 2 + (sizes.at(k) >= 0xffffffffLL ? 20 : 0) + qAbs(sizes.at(k));
    }
}

void TestStoredZip::refusesWrongSizes()
{
    QByteArray out;
    const OutputFile::PieceWriter write = [&](QByteArrayView piece) {
        out += piece;
        return true;
    };
    StoredZip zip(write, QDateTime::currentDateTimeUtc());
    QVERIFY(zip.begin(QStringLiteral("a"), 3, 0));
    // Refused as a whole: the later "ab" and "c" still fit, so none of the three bytes was used
    // up.
    QVERIFY(!zip.put("abcd"));
    QVERIFY(zip.put("ab"));
    // One byte is still owed, so neither a new entry nor the end is accepted, and the open entry
    // stays usable.
    QVERIFY(!zip.begin(QStringLiteral("b"), 1, 0));
    QVERIFY(!zip.finish());
    QVERIFY(zip.put("c"));
    QVERIFY(zip.finish());
}

QTEST_GUILESS_MAIN(TestStoredZip)
#include "tst_storedzip.moc"
