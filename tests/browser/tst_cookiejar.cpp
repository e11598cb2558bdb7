/*
 * Checks cookie handling from the text format up to the wire: which lines parse, which hosts and
 * paths get a cookie back, how a kept jar is written and cleared, and which files are turned down.
 * The network tests run a Transfer against a local TestHttpServer and then read the Cookie header
 * out of the requests the server recorded. The jar is a single instance shared by the tests, so
 * init() resets it before each of them. Within a test, cookies have to reach the jar before the
 * load that is meant to send them.
 */
#include <sys/stat.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "cookiefile.h"
#include "cookiejar.h"
#include "testhttpserver.h"
#include "transfer.h"

namespace {

// The Cookie header of the last request for path; "" when it sent none.
QByteArray cookieSent(const TestHttpServer& web, const QByteArray& path)
{
    QByteArray cookie;
    for (const TestHttpServer::Request& r : web.requests()) {
        if (r.target != path)
            continue;
        // A repeated request starts afresh, so a later one without cookies gives "" and not the
        // value of an earlier one.
        cookie.clear();
        for (const QByteArray& line : r.raw.split('\n')) {
            // Header names are compared without case. The 7 skips "cookie:", and trimmed() also
            // drops the CR that splitting at LF leaves behind.
            if (line.toLower().startsWith("cookie:"))
                cookie = line.mid(7).trimmed();
        }
    }
    return cookie;
}

bool load(const QString& address, const QString& proxy = QString())
{
    // The spy is connected before start(), so the end of the transfer cannot be missed. A timeout
    // gives false, and so does an end in a state other than Done.
    Transfer transfer(address, proxy);
    QSignalSpy finished(&transfer, &Transfer::finished);
    transfer.start();
    return finished.wait(10000) && transfer.state() == Transfer::Done;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened looks like an empty one here, so a check that some text is
    // absent also passes when the file is gone.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCookieJar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    // Qt Test pairs a slot with the _data slot of the same name and runs it once per row, calling
    // init() before each row.
    void readsCookiesTxt_data();
    void readsCookiesTxt();
    void cookiesGoOnlyWhereTheyBelong();
    void keptJarIsOwnerOnlyWithoutSessionCookies();
    void forgetEmptiesTheJar();
    void unreadableFileIsRefused();

private:
    // One folder serves the whole run, and files of an earlier test stay in it; the tests
    // therefore use file names of their own.
    QTemporaryDir m_dir;
};

void TestCookieJar::init()
{
    // The file name is reset before forget(), because forget() also clears the file in use and
    // would otherwise reach into the previous test's jar.
    CookieJar::instance()->useFile(QString(), false);
    CookieJar::instance()->forget();
}

void TestCookieJar::readsCookiesTxt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("cookies");
    QTest::addColumn<int>("skipped");
    // Seven fields separated by tabs: domain, subdomain flag, path, https-only flag, expiry in
    // seconds since 1970, name and value.
    const QByteArray good = ".site.test\tTRUE\t/\tFALSE\t2000000000\tsid\tabc";
    QTest::newRow("one") << good << 1 << 0;
    QTest::newRow("heading, comments and blank lines") << "# Netscape HTTP Cookie File\n\n# x\n" + good + "\n" << 1 << 0;
    QTest::newRow("CR LF") << good + "\r\n" + good + "\r\n" << 2 << 0;
    // A line starting with # is normally a comment; this prefix is the exception and marks a
    // cookie.
    QTest::newRow("http only") << "#HttpOnly_" + good << 1 << 0;
    // The trailing tab makes an empty seventh field, which is allowed; without that tab the line
    // has six fields and is skipped, as in the next row. Expiry 0 marks a session cookie.
    QTest::newRow("session, empty value, lower-case flags")
        << QByteArray("site.test\tfalse\t/a\ttrue\t0\tn\t") << 1 << 0;
    QTest::newRow("six fields") << QByteArray("site.test\tTRUE\t/\tFALSE\t2000000000\tsid") << 0 << 1;
    QTest::newRow("eight fields") << good + "\tmore" << 0 << 1;
    QTest::newRow("bad flag") << QByteArray("site.test\tYES\t/\tFALSE\t1\tn\tv") << 0 << 1;
    QTest::newRow("path not absolute") << QByteArray("site.test\tTRUE\tx\tFALSE\t1\tn\tv") << 0 << 1;
    QTest::newRow("expiry not a number") << QByteArray("site.test\tTRUE\t/\tFALSE\tsoon\tn\tv") << 0 << 1;
    QTest::newRow("no name") << QByteArray("site.test\tTRUE\t/\tFALSE\t1\t\tv") << 0 << 1;
    QTest::newRow("no domain") << QByteArray("\tTRUE\t/\tFALSE\t1\tn\tv") << 0 << 1;
    QTest::newRow("control character") << QByteArray("site.test\tTRUE\t/\tFALSE\t1\tn\tv\x01w") << 0 << 1;
    // The length is given because the constructor would otherwise stop at the NUL and see a valid
    // line with the value v.
    QTest::newRow("NUL") << QByteArray("site.test\tTRUE\t/\tFALSE\t1\tn\tv\0w", 31) << 0 << 1;
}

void TestCookieJar::readsCookiesTxt()
{
    QFETCH(QByteArray, text);
    QFETCH(int, cookies);
    QFETCH(int, skipped);
    const CookieFile::Result r = CookieFile::read(text);
    QCOMPARE(r.lines.size(), cookies);
    QCOMPARE(r.skipped, skipped);
    // Skipped lines do not make a result incomplete; running into the line limit does, as the 30
    // valid lines read with a limit of 20 show below.
    QVERIFY(r.complete);
    QByteArray many;
    for (int k = 0; k < 30; ++k)
        many += "s.test\tTRUE\t/\tFALSE\t1\tn" + QByteArray::number(k) + "\tv\n";
    const CookieFile::Result capped = CookieFile::read(many, 20);
    QCOMPARE(capped.lines.size(), 20);
    QVERIFY(!capped.complete);
}

// A cookie one page sets goes back to its site, not to another host; a secure cookie
// goes over https alone, so not to this http server. The server is reached as a proxy for
// made-up hosts: libcurl counts the loopback address as secure.
void TestCookieJar::cookiesGoOnlyWhereTheyBelong()
{
    TestHttpServer web;
    TestHttpServer::Reply set;
    set.headers = {"Set-Cookie: visit=1; Path=/"};
    set.body = "set";
    web.setReply(QStringLiteral("*"), set);
    const QString proxy = QStringLiteral("127.0.0.1:%1").arg(web.port());

    const QString file = m_dir.filePath(QStringLiteral("imported.txt"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The expiry 4000000000 falls in the year 2096, so none of the three lapses during a run.
    // FALSE in the second field ties a cookie to exactly this host.
    out.write("# Netscape HTTP Cookie File\n"
              "site.test\tFALSE\t/\tFALSE\t4000000000\tlogin\tsecret\n"
              "site.test\tFALSE\t/\tTRUE\t4000000000\tsecure\tonly-https\n"
              "site.test\tFALSE\t/private\tFALSE\t4000000000\tdeep\tpath\n");
    // Closing writes out the buffered text, which addFile() then reads through the file's name.
    out.close();
    qsizetype added = 0;
    QString error;
    QVERIFY2(CookieJar::instance()->addFile(file, &error, &added), qPrintable(error));
    // The secure cookie is accepted too: it is held back when sending, not when importing.
    QCOMPARE(added, 3);

    // The order counts: the request for /set leaves before its reply sets visit, so it carries
    // login alone, while /check carries both.
    QVERIFY(load(QStringLiteral("http://site.test/set"), proxy));
    QVERIFY(load(QStringLiteral("http://site.test/check"), proxy));
    QVERIFY(load(QStringLiteral("http://site.test/private/x"), proxy));
    QVERIFY(load(QStringLiteral("http://other.test/check"), proxy));
    // A request through a proxy names the full address in its request line, so that is the target
    // to look for.
    QCOMPARE(cookieSent(web, "http://site.test/set"), QByteArray("login=secret"));
    QCOMPARE(cookieSent(web, "http://site.test/check"), QByteArray("visit=1; login=secret"));
    // The whole header text is compared, order included: the cookie with the longer path,
    // /private, comes first.
    QCOMPARE(cookieSent(web, "http://site.test/private/x"), QByteArray("deep=path; visit=1; login=secret"));
    QCOMPARE(cookieSent(web, "http://other.test/check"), QByteArray());
}

void TestCookieJar::keptJarIsOwnerOnlyWithoutSessionCookies()
{
    TestHttpServer web;
    TestHttpServer::Reply set;
    // Without Max-Age or Expires the first is a session cookie and must not reach the file; the
    // second lasts a day, 86400 seconds.
    set.headers = {"Set-Cookie: session=s; Path=/", "Set-Cookie: kept=k; Path=/; Max-Age=86400"};
    web.setReply(QStringLiteral("/set"), set);
    const QString jar = m_dir.filePath(QStringLiteral("jar.txt"));
    CookieJar::instance()->useFile(jar, true);
    QVERIFY(load(web.url(QStringLiteral("/set"))));
    // Written a moment after the transfer, without being asked.
    QTRY_VERIFY(QFile::exists(jar));
    const QByteArray text = readAll(jar);
    QVERIFY2(text.contains("\tkept\tk"), text.constData());
    QVERIFY(!text.contains("session"));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(jar).constData(), &info), 0);
    // The mask keeps the nine permission bits; 0600 is reading and writing for the owner and
    // nothing for group or others.
    QCOMPARE(info.st_mode & 0777, 0600u);

    // A later run reads it back and sends it.
    CookieJar::instance()->forget();
    // forget() cleared the file along with the memory, so the text read earlier is put back by
    // hand to play the part of a jar left by a previous run.
    QVERIFY(QFile::remove(jar));
    QFile again(jar);
    QVERIFY(again.open(QIODevice::WriteOnly));
    again.write(text);
    again.close();
    CookieJar::instance()->useFile(jar, false);
    QVERIFY(load(web.url(QStringLiteral("/check"))));
    QCOMPARE(cookieSent(web, "/check"), QByteArray("kept=k"));
}

void TestCookieJar::forgetEmptiesTheJar()
{
    TestHttpServer web;
    TestHttpServer::Reply set;
    set.headers = {"Set-Cookie: stays=k; Path=/; Max-Age=86400"};
    web.setReply(QStringLiteral("/set"), set);
    const QString jar = m_dir.filePath(QStringLiteral("forget.txt"));
    CookieJar::instance()->useFile(jar, true);
    QVERIFY(load(web.url(QStringLiteral("/set"))));
    // Saving at once avoids waiting for the delayed write, so the next check is sure to find the
    // cookie in the file before it is forgotten.
    QVERIFY(CookieJar::instance()->save());
    QVERIFY(readAll(jar).contains("stays"));
    QVERIFY(CookieJar::instance()->forget());
    // No wait here: forget() has to have cleared the file by the time it returns.
    QVERIFY(!readAll(jar).contains("stays"));
    QVERIFY(load(web.url(QStringLiteral("/check"))));
    QCOMPARE(cookieSent(web, "/check"), QByteArray());
}

// A device, a folder or a missing file gives a reason and adds nothing; a file is never
// read past its bound.
void TestCookieJar::unreadableFileIsRefused()
{
    QString error;
    QVERIFY(!CookieJar::instance()->addFile(QStringLiteral("/dev/zero"), &error));
    QVERIFY2(error.startsWith(QLatin1String("Cannot read the cookies of '/dev/zero'")), qPrintable(error));
    QVERIFY(!CookieJar::instance()->addFile(m_dir.path(), &error));
    QVERIFY(!CookieJar::instance()->addFile(m_dir.filePath(QStringLiteral("none")), &error));
    const QString big = m_dir.filePath(QStringLiteral("big.txt"));
    QFile out(big);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // One byte past the bound is the smallest size that has to fail. resize() sets the length
    // without the test writing any data.
    QVERIFY(out.resize(CookieFile::kMaxFileBytes + 1));
    out.close();
    QVERIFY(!CookieJar::instance()->addFile(big, &error));
    QVERIFY2(error.contains(QLatin1String("larger than")), qPrintable(error));
    // This covers all four refusals together, and relies on init() having emptied the jar.
    QVERIFY(CookieJar::instance()->cookieLines().isEmpty());
}

// The moc output is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(TestCookieJar)
#include "tst_cookiejar.moc"
