/*
 * Renders small pages with a real Chromium, or a shell script in its place, against a local
 * TestHttpServer, and checks the HTML, the recorded parts, the errors and the life of the
 * browser's profile folder. The page's header and bytes are handed to render(), so the server sees
 * only what the page asks for afterwards. profileFolder() tells whether a Chromium is held: empty
 * when there is none, unchanged when the next render uses the same one. Settings must be complete
 * before the renderer is built from them. The tests make their own servers and renderers and share
 * only the constants and helpers below.
 */
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "chromiumsession.h"
#include "pagerenderer.h"
#include "testhttpserver.h"

namespace {

// Both the program under test and the condition for running at all: init() skips when it is not
// executable.
const char* const kChromium = "/usr/bin/chromium";

// A 1x1 GIF.
const QByteArray kPicture = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

// A page whose links, picture and menu exist only once its script ran; it also asks for
// a file, which must be refused.
const QByteArray kScriptedPage = R"(<!DOCTYPE html>
<html><head><meta charset="iso-8859-1"><title>Scripted</title></head><body>
<div id="out"></div>
<script>
const out = document.getElementById('out');
for (const name of ['one', 'two']) {
  const a = document.createElement('a');
  a.href = '/' + name;
  a.textContent = 'link ' + name;
  out.appendChild(a);
}
const menu = document.createElement('ul');
menu.id = 'menu';
menu.innerHTML = '<li>Home</li><li>About</li>';
out.appendChild(menu);
const img = document.createElement('img');
img.src = '/pic.gif';
out.appendChild(img);
const file = document.createElement('img');
file.src = 'file:///etc/hostname';
out.appendChild(file);
</script></body></html>)";

// A list that asks the server for more as it scrolls to its end, three times.
const QByteArray kLazyPage = R"(<!DOCTYPE html>
<html><head><title>Lazy</title><style>li { height: 600px; }</style></head><body>
<ul id="list"><li>first</li><li>second</li><li>third</li><li>fourth</li><li>fifth</li></ul>
<script>
let batch = 0, busy = false;
window.addEventListener('scroll', () => {
  if (busy || batch >= 3 || window.scrollY + window.innerHeight < document.body.scrollHeight - 400) return;
  busy = true;
  fetch('/more?batch=' + (batch + 1)).then(r => r.text()).then(text => {
    batch++;
    for (let k = 0; k < 5; k++) {
      const li = document.createElement('li');
      li.textContent = text + ' ' + k;
      document.getElementById('list').appendChild(li);
    }
    busy = false;
  });
});
</script></body></html>)";

// Names the same old charset as the meta tag of kScriptedPage, so that a result in UTF-8 shows
// that neither declaration was simply carried over.
const QByteArray kHtmlHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=iso-8859-1\r\n\r\n";

// Counts the requests whose target matches exactly, query included: "/more" would not count
// "/more?batch=1". Zero is a meaningful answer here, as it proves that the server was never asked.
int timesAsked(const TestHttpServer& server, const QByteArray& target)
{
    int times = 0;
    for (const TestHttpServer::Request& request : server.requests())
        times += request.target == target ? 1 : 0;
    return times;
}

// Leaves the other settings at their defaults. A test that needs tighter bounds changes the
// returned copy before it builds a renderer. The 30 seconds leave room for a slow start; tests of
// a timeout pass 1 or 2.
RenderSettings settingsFor(const QString& program, int timeoutSeconds = 30)
{
    RenderSettings settings;
    settings.chromium = program;
    settings.timeoutSeconds = timeoutSeconds;
    return settings;
}

} // namespace

class TestPageRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void runsThePagesScripts();
    void scrollsALazyList();
    void watchesAFrameOfAnotherSite();
    void refusesOtherPages_data();
    void refusesOtherPages();
    void failsWithAMisbehavingChromium_data();
    void failsWithAMisbehavingChromium();
    void removesTheProfileAtStop();
    void keepsWithinTheBounds_data();
    void keepsWithinTheBounds();
    void setsTheSitesCookies();
    void endsAHungPage();
    void cancels();
    void endsWithTheRenderer();
    void startsWithTheJobsFlags_data();
    void startsWithTheJobsFlags();
    void findsChromium();
    void letsALocalPageReachItsHosts_data();
    void letsALocalPageReachItsHosts();
    void tellsLocalAddresses_data();
    void tellsLocalAddresses();
};

// Qt Test calls this before each test function and each data row, so without Chromium the tests
// that only call static functions are skipped as well.
void TestPageRenderer::init()
{
    if (!QFileInfo(QString::fromLatin1(kChromium)).isExecutable())
        QSKIP("no Chromium at /usr/bin/chromium");
}

// Renders the same page twice with one renderer. The first pass checks the document after its
// script ran and the parts that were recorded; the second checks that the running Chromium is used
// again.
void TestPageRenderer::runsThePagesScripts()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/"), kScriptedPage);
    server.setReply(QStringLiteral("/pic.gif"), makeReply("HTTP/1.1 200 OK", kPicture, {"Content-Type: image/gif"}));
    PageRenderer renderer(settingsFor(QString::fromLatin1(kChromium)));
    QVERIFY(renderer.available());

    QElapsedTimer clock;
    clock.start();
    const RenderedPage page = renderer.render(server.url(), 200, kHtmlHeader, kScriptedPage);
    qInfo("rendered in %lld ms", clock.elapsed());
    QVERIFY2(page.ok, qPrintable(page.error));
    QCOMPARE(page.title, QStringLiteral("Scripted"));
    QVERIFY(page.html.startsWith("<!DOCTYPE html>"));
    // The result is the document written out anew as UTF-8, so its meta tag has to say so; the old
    // charset left in place would make a reader decode the bytes wrongly.
    QVERIFY(page.html.contains("<meta charset=\"utf-8\">"));
    QVERIFY(!page.html.contains("iso-8859-1"));
    QVERIFY(page.html.contains("<a href=\"/one\">link one</a>"));
    QVERIFY(page.html.contains("<a href=\"/two\">link two</a>"));
    QVERIFY(page.html.contains("<ul id=\"menu\"><li>Home</li><li>About</li></ul>"));
    QVERIFY(page.html.contains("<img src=\"/pic.gif\">"));

    // The page came from the caller, the picture from the server, once.
    QCOMPARE(timesAsked(server, "/"), 0);
    QCOMPARE(timesAsked(server, "/pic.gif"), 1);
    // Beside it only what Chromium asks for itself (the site's icon); never the file.
    const RenderedPart* found = nullptr;
    for (const RenderedPart& part : page.parts) {
        // The server's address as prefix also rules out the file: picture that the script adds,
        // since a refused request must leave no part behind.
        QVERIFY(part.address.startsWith(server.url()));
        QVERIFY(part.address != server.url());
        if (part.address == server.url(QStringLiteral("/pic.gif"))) {
            // A second match fails here, so the picture is recorded once as well as asked for
            // once.
            QVERIFY(!found);
            found = &part;
        }
    }
    QVERIFY(found);
    const RenderedPart& picture = *found;
    QCOMPARE(picture.address, server.url(QStringLiteral("/pic.gif")));
    QCOMPARE(picture.status, 200);
    QCOMPARE(picture.body, kPicture);
    QCOMPARE(picture.mediaType, QByteArray("image/gif"));
    QVERIFY(picture.header.startsWith("HTTP/1.1 200"));
    QCOMPARE(picture.ipAddress, QStringLiteral("127.0.0.1"));
    QVERIFY(!picture.cut);

    // Chromium stays for the next page.
    const QString profile = renderer.profileFolder();
    QVERIFY(QFileInfo(profile).isDir());
    // The profile folder belongs to one run of Chromium: the same path after this render means
    // that no new one was started.
    const RenderedPage again = renderer.render(server.url(), 200, kHtmlHeader, kScriptedPage);
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(renderer.profileFolder(), profile);
    QCOMPARE(timesAsked(server, "/"), 0);
}

// The list starts with five items of 600 px, about 3000 px, and each batch adds as many again. The
// page fetches only when scrolled to within 400 px of its end, so all three batches arrive only if
// the renderer keeps scrolling as the page grows.
void TestPageRenderer::scrollsALazyList()
{
    TestHttpServer server;
    // The server knows each batch by its full target with the query, so the three replies differ
    // and their order can be checked.
    for (int batch = 1; batch <= 3; ++batch)
        server.setHtml(QStringLiteral("/more?batch=%1").arg(batch), "batch " + QByteArray::number(batch), "text/plain");
    PageRenderer renderer(settingsFor(QString::fromLatin1(kChromium)));
    const RenderedPage page = renderer.render(server.url(), 200, kHtmlHeader, kLazyPage);
    QVERIFY2(page.ok, qPrintable(page.error));
    QVERIFY(page.html.contains("<li>batch 1 0</li>"));
    // Item 4 is the last of the five in batch 3: the document was read after the last fetch had
    // been added to the list.
    QVERIFY(page.html.contains("<li>batch 3 4</li>"));
    QByteArrayList batches;
    for (const RenderedPart& part : page.parts) {
        if (part.address.contains(QLatin1String("/more?")))
            batches.append(part.body);
    }
    // The page's busy flag lets one fetch run at a time, so the parts must stand in the order of
    // the batches, with none missing or doubled.
    QCOMPARE(batches, QByteArrayList({"batch 1", "batch 2", "batch 3"}));
}

// A frame of another site runs in a process of its own, with requests of its own: they
// are held to the same watch as the page's.
void TestPageRenderer::watchesAFrameOfAnotherSite()
{
    TestHttpServer server;
    server.setHtml(QStringLiteral("/frame.html"), "<!DOCTYPE html><p>framed</p><img src=\"/framepic.gif\"><img src=\"file:///etc/hostname\">");
    server.setReply(QStringLiteral("/framepic.gif"), makeReply("HTTP/1.1 200 OK", kPicture, {"Content-Type: image/gif"}));
    const QString frame = QStringLiteral("http://localhost:%1/frame.html").arg(server.port());
    // The empty data: icon keeps Chromium from asking for /favicon.ico, which would add a part and
    // upset the exact list compared below.
    const QByteArray html = "<!DOCTYPE html><title>Framed</title><link rel=\"icon\" href=\"data:,\"><iframe src=\""
        + frame.toUtf8() + "\"></iframe>";
    // A page handed in has no address Chromium knows, so it counts as one of the internet,
    // which may not reach another site of this machine (local network access): the test's
    // Chromium is told to allow it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("chromium"));
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // exec puts Chromium in the place of the shell, so the process the renderer started is
    // Chromium itself and keeps the inherited pipe descriptors. "$@" passes the renderer's own
    // arguments on unchanged, each still one word.
    file.write(QByteArray("#!/bin/sh\nexec ") + kChromium + " \"$@\" --disable-features=LocalNetworkAccessChecks\n");
    file.close();
    // A file made by QFile is not executable, and the script has to be started as a program.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    PageRenderer renderer(settingsFor(program));
    const RenderedPage page = renderer.render(server.url(), 200, kHtmlHeader, html);
    QVERIFY2(page.ok, qPrintable(page.error));
    QStringList addresses;
    for (const RenderedPart& part : page.parts)
        addresses.append(part.address);
    // The frame comes first and its picture second; the file: picture inside the frame must not
    // appear, just as in the page itself.
    QCOMPARE(addresses, QStringList({frame, QStringLiteral("http://localhost:%1/framepic.gif").arg(server.port())}));
    QCOMPARE(page.parts.at(1).body, kPicture);
}

void TestPageRenderer::refusesOtherPages_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x.html");
    QTest::newRow("no address") << QStringLiteral("index.html");
}

// The address is turned down before any browser starts, which the empty profile folder shows. The
// last row has no scheme at all and gets the same error as a wrong one.
void TestPageRenderer::refusesOtherPages()
{
    QFETCH(QString, address);
    PageRenderer renderer(settingsFor(QString::fromLatin1(kChromium)));
    const RenderedPage page = renderer.render(address, 200, kHtmlHeader, kScriptedPage);
    QVERIFY(!page.ok);
    QCOMPARE(page.error, QStringLiteral("not an http or https page"));
    QVERIFY(renderer.profileFolder().isEmpty());
}

void TestPageRenderer::failsWithAMisbehavingChromium_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("error");
    // The shell sends the signal to itself, so the started process dies of it and does not merely
    // return an exit code.
    QTest::newRow("crashes") << QByteArray("kill -SEGV $$") << QStringLiteral("Chromium crashed");
    QTest::newRow("exits") << QByteArray("exit 3") << QStringLiteral("Chromium ended (exit code 3)");
    // exec makes sleep the started process itself; as a child of the shell it could outlive the
    // shell when that is killed. The 2 s are the timeout the test passes to settingsFor().
    QTest::newRow("hangs") << QByteArray("exec sleep 600") << QStringLiteral("no answer in 2 s");
    // Descriptor 4 is where Chromium writes its messages under --remote-debugging-pipe. tr turns
    // the zero bytes into letters, so no NUL ever ends the message and only the size bound can
    // stop it. The bound of 65 MiB holds with maxFileBytes at 1 MiB, as the test sets it.
    QTest::newRow("100 MiB message")
        << QByteArray("head -c 104857600 /dev/zero | tr '\\0' a >&4; exec sleep 600")
        << QStringLiteral("Chromium sent a message over 65 MiB");
    // The shell's printf turns \0 into a NUL byte, so this is a complete message whose JSON breaks
    // off after the comma.
    QTest::newRow("malformed JSON") << QByteArray("printf '{\"id\":1,\\0' >&4; exec sleep 600")
                                    << QStringLiteral("Chromium sent a malformed message");
    // Closes the pipe but lives on: the renderer has to notice the end of the pipe itself, as no
    // process exit will tell it.
    QTest::newRow("closes its pipe") << QByteArray("exec 4>&-; exec sleep 600") << QStringLiteral("Chromium closed its pipe");
}

// Puts a shell script in Chromium's place that misbehaves in the way of the row. Each time
// render() must return the matching error within its time, and hold no browser or profile
// afterwards.
void TestPageRenderer::failsWithAMisbehavingChromium()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, error);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The fake notes its profile folder, which must be gone after the render.
    const QString program = folder.filePath(QStringLiteral("chromium"));
    const QString noted = folder.filePath(QStringLiteral("profile"));
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The loop runs before the row's script, so the folder is noted even if the fake crashes at
    // once. ${a#--user-data-dir=} strips the flag's name and leaves the path.
    file.write("#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --user-data-dir=*) echo \"${a#--user-data-dir=}\" > '"
               + noted.toUtf8() + "';; esac; done\n" + script + "\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    TestHttpServer server;
    RenderSettings settings = settingsFor(program, 2);
    settings.maxFileBytes = 1024 * 1024;
    QElapsedTimer clock;
    clock.start();
    {
        PageRenderer renderer(settings);
        const RenderedPage page = renderer.render(server.url(), 200, kHtmlHeader, kScriptedPage);
        QVERIFY(!page.ok);
        QCOMPARE(page.error, error);
        // Checked while the renderer still exists: the failed render itself has let go of the
        // browser, not the destructor.
        QVERIFY(renderer.profileFolder().isEmpty());
    }
    // The clock also covers the renderer's destructor, so a slow wait for the killed process would
    // show here. With a timeout of 2 s the bound is 2000 ms plus kMaxSettleMs.
    QVERIFY(clock.elapsed() < (settings.timeoutSeconds * 1000 + PageRenderer::kMaxSettleMs));
    QFile notes(noted);
    QVERIFY(notes.open(QIODevice::ReadOnly));
    const QString profile = QString::fromLocal8Bit(notes.readAll().trimmed());
    // An empty path would make the next check pass without proving anything, since no file has an
    // empty name.
    QVERIFY(!profile.isEmpty());
    QVERIFY(!QFileInfo::exists(profile));

    // The real one still works afterwards.
    server.setReply(QStringLiteral("/pic.gif"), makeReply("HTTP/1.1 200 OK", kPicture, {"Content-Type: image/gif"}));
    PageRenderer real(settingsFor(QString::fromLatin1(kChromium)));
    const RenderedPage page = real.render(server.url(), 200, kHtmlHeader, kScriptedPage);
    QVERIFY2(page.ok, qPrintable(page.error));
}

// Follows the profile folder through a whole life: made by the first render, closed to others,
// removed by stop(), and replaced by a different one when the same renderer renders again.
void TestPageRenderer::removesTheProfileAtStop()
{
    // Nothing lands in the user's home either (Chromium's crash reports and caches).
    QTemporaryDir home;
    const QByteArray homeBefore = qgetenv("HOME");
    // Has to come before the first render, because Chromium inherits the environment at its start.
    qputenv("HOME", QFile::encodeName(home.path()));
    // A failed QVERIFY returns from the function at once; the guard still puts HOME back for the
    // tests that follow. Being declared before the renderer, it runs after the renderer is
    // destroyed.
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", homeBefore); });
    TestHttpServer server;
    PageRenderer renderer(settingsFor(QString::fromLatin1(kChromium)));
    QVERIFY(renderer.render(server.url(), 200, kHtmlHeader, "<p>plain</p>").ok);
    const QString profile = renderer.profileFolder();
    QVERIFY(QFileInfo(profile).isDir());
    // The profile can hold the site's cookies, so group and others must not read it, nor others
    // enter it.
    QCOMPARE(QFileInfo(profile).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
    renderer.stop();
    QVERIFY(renderer.profileFolder().isEmpty());
    QVERIFY(!QFileInfo::exists(profile));
    // Looked at after stop(), so that files written while Chromium shuts down count too; Hidden is
    // needed to see names such as .config and .cache.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // The next render starts another.
    QVERIFY(renderer.render(server.url(), 200, kHtmlHeader, "<p>plain</p>").ok);
    QVERIFY(renderer.profileFolder() != profile);
}

// Each bound is tried alone, with the others far out of reach, at 1000 parts or 1 MiB. The three
// counts tell apart a picture kept whole, one listed without its body, and one never asked of the
// server.
void TestPageRenderer::keepsWithinTheBounds_data()
{
    QTest::addColumn<int>("maxParts");
    QTest::addColumn<qint64>("partBudget");
    QTest::addColumn<qint64>("maxFileBytes");
    QTest::addColumn<int>("kept"); // pictures with their body
    QTest::addColumn<int>("cut");  // pictures without
    QTest::addColumn<int>("asked"); // of the server
    QTest::addColumn<bool>("length"); // the replies say how long they are

    // Every row runs twice. Without a length in the reply the size is known only as the bytes come
    // in, and the outcome must be the same.
    for (const bool length : {true, false}) {
        const char* how = length ? "" : ", of unknown length";
        QTest::addRow("all%s", how) << 1000 << qint64(1 << 20) << qint64(1 << 20) << 4 << 0 << 4 << length;
        // Past the count of parts the request itself is refused: two reach the server, and the
        // other two are not even listed as cut.
        QTest::addRow("two parts%s", how) << 2 << qint64(1 << 20) << qint64(1 << 20) << 2 << 0 << 2 << length;
        // Two bodies of 1000 bytes fit into 2500, a third would make 3000. The last two are still
        // asked for and listed, but without their bodies.
        QTest::addRow("budget of two%s", how) << 1000 << qint64(2500) << qint64(1 << 20) << 2 << 2 << 4 << length;
        // 1000 bytes are over the 500 allowed for one file, so each of the four is listed as cut
        // although the budget has room for all.
        QTest::addRow("each too large%s", how) << 1000 << qint64(1 << 20) << qint64(500) << 0 << 4 << 4 << length;
    }
}

// Serves four files, lets the page fetch them in turn, and compares what was kept, what was cut
// and what the server saw with the row.
void TestPageRenderer::keepsWithinTheBounds()
{
    QFETCH(int, maxParts);
    QFETCH(qint64, partBudget);
    QFETCH(qint64, maxFileBytes);
    QFETCH(int, kept);
    QFETCH(int, cut);
    QFETCH(int, asked);
    QFETCH(bool, length);

    // Four replies of 1000 bytes, asked one after the other so that the order is fixed.
    TestHttpServer server;
    for (int k = 1; k <= 4; ++k) {
        TestHttpServer::Reply reply = makeReply("HTTP/1.1 200 OK", QByteArray(1000, char('0' + k)),
                                                {"Content-Type: application/octet-stream"});
        // With no Content-Length, closing the connection is what marks the end of the body in
        // HTTP/1.1.
        if (!length) {
            reply.addContentLength = false;
            reply.headers.append("Connection: close");
        }
        server.setReply(QStringLiteral("/p%1.bin").arg(k), reply);
    }
    // The icon in the page, so that Chromium asks for no /favicon.ico of its own.
    const QByteArray html = R"(<!DOCTYPE html><title>Four</title><link rel="icon" href="data:,"><body><script>
(async () => { for (let k = 1; k <= 4; k++) { try { await fetch('/p' + k + '.bin'); } catch (e) {} } })();
</script></body>)";
    RenderSettings settings = settingsFor(QString::fromLatin1(kChromium));
    settings.maxParts = maxParts;
    settings.partBudget = partBudget;
    settings.maxFileBytes = maxFileBytes;
    PageRenderer renderer(settings);
    const RenderedPage page = renderer.render(server.url(), 200, kHtmlHeader, html);
    QVERIFY2(page.ok, qPrintable(page.error));
    int withBody = 0;
    int without = 0;
    for (const RenderedPart& part : page.parts) {
        // Looks only at the four files, so that anything else Chromium may ask for does not
        // disturb the counts.
        if (!part.address.endsWith(QLatin1String(".bin")))
            continue;
        // A cut part has no body at all, never the first bytes of one, so a part can't pass for a
        // complete file.
        if (part.cut) {
            QVERIFY(part.body.isEmpty());
            ++without;
        } else {
            QCOMPARE(part.body.size(), 1000);
            ++withBody;
        }
    }
    QCOMPARE(withBody, kept);
    QCOMPARE(without, cut);
    int times = 0;
    for (int k = 1; k <= 4; ++k)
        times += timesAsked(server, "/p" + QByteArray::number(k) + ".bin");
    QCOMPARE(times, asked);
}

void TestPageRenderer::setsTheSitesCookies()
{
    TestHttpServer server;
    server.setReply(QStringLiteral("/pic.gif"), makeReply("HTTP/1.1 200 OK", kPicture, {"Content-Type: image/gif"}));
    RenderSettings settings = settingsFor(QString::fromLatin1(kChromium));
    // Lines of the Netscape cookie file: domain, whether subdomains count, path, secure, expiry,
    // name and value, parted by tabs. An expiry of 0 means a cookie for the session. #HttpOnly_
    // looks like a comment but marks a cookie hidden from scripts, which still has to be sent. The
    // last line has no such fields and must not fail the render.
    settings.cookieLines = {
        "127.0.0.1\tFALSE\t/\tFALSE\t0\tmine\tyes",
        "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\thidden\talso",
        ".example.com\tTRUE\t/\tFALSE\t0\ttheirs\tno",
        "not a cookie line",
    };
    PageRenderer renderer(settings);
    const RenderedPage page = renderer.render(server.url(), 200, kHtmlHeader, kScriptedPage);
    QVERIFY2(page.ok, qPrintable(page.error));
    QByteArray sent;
    for (const TestHttpServer::Request& request : server.requests()) {
        // The picture's request is the one to look at, as the page itself is never fetched. If the
        // picture was not asked for, sent stays empty and the checks below fail.
        if (request.target == "/pic.gif")
            sent = request.raw;
    }
    QVERIFY(sent.contains("mine=yes"));
    QVERIFY(sent.contains("hidden=also"));
    QVERIFY(!sent.contains("theirs"));
}

// A page whose script never gives the thread back: its document cannot be read, the render
// fails within its bound and takes Chromium with it.
void TestPageRenderer::endsAHungPage()
{
    TestHttpServer server;
    RenderSettings settings = settingsFor(QString::fromLatin1(kChromium), 1);
    PageRenderer renderer(settings);
    QElapsedTimer clock;
    clock.start();
    const RenderedPage page = renderer.render(server.url(), 200, kHtmlHeader, "<script>for (;;) {}</script>");
    QVERIFY(!page.ok);
    // Only the start of the text is compared, as the seconds in it are not what this test is
    // about.
    QVERIFY2(page.error.startsWith(QLatin1String("no answer in ")), qPrintable(page.error));
    // 1000 ms of timeout and the settle time, with 2000 ms to spare for ending a Chromium whose
    // page is still busy.
    QVERIFY(clock.elapsed() < settings.timeoutSeconds * 1000 + PageRenderer::kMaxSettleMs + 2000);
    QVERIFY(renderer.profileFolder().isEmpty());
    // The same renderer recovers by itself: with no browser held, this render has to start a new
    // one.
    QVERIFY(renderer.render(server.url(), 200, kHtmlHeader, "<p>plain</p>").ok);
}

void TestPageRenderer::cancels()
{
    TestHttpServer server;
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    server.setReply(QStringLiteral("/pic.gif"), silent);
    PageRenderer renderer(settingsFor(QString::fromLatin1(kChromium)));
    // The picture never comes, so the page waits for its load until cancelled.
    QTimer::singleShot(1500, &renderer, &PageRenderer::cancel);
    QElapsedTimer clock;
    clock.start();
    const RenderedPage page = renderer.render(server.url(), 200, kHtmlHeader, kScriptedPage);
    QVERIFY(!page.ok);
    QCOMPARE(page.error, QStringLiteral("cancelled"));
    // Ending sooner than the settle time shows that the cancel ended the wait and not the bound on
    // waiting.
    QVERIFY(clock.elapsed() < PageRenderer::kMaxSettleMs);
    // Chromium stays.
    const QString profile = renderer.profileFolder();
    QVERIFY(!profile.isEmpty());
    // Cancelling ends the page and not the browser, so the next render works at once and in the
    // same profile.
    QVERIFY(renderer.render(server.url(), 200, kHtmlHeader, "<p>plain</p>").ok);
    QCOMPARE(renderer.profileFolder(), profile);
}

// The renderer goes while its render waits: the render returns, touching nothing of it,
// and Chromium's profile is gone.
void TestPageRenderer::endsWithTheRenderer()
{
    TestHttpServer server;
    TestHttpServer::Reply silent;
    silent.neverAnswer = true;
    server.setReply(QStringLiteral("/pic.gif"), silent);
    // On the heap, because it is deleted while its own render() is still on the stack.
    auto* renderer = new PageRenderer(settingsFor(QString::fromLatin1(kChromium)));
    QString profile;
    // The context is the test and not the renderer, which the lambda deletes. The profile's path
    // is taken first, as nothing can be asked of the renderer afterwards.
    QTimer::singleShot(1500, this, [&] {
        profile = renderer->profileFolder();
        delete renderer;
    });
    const RenderedPage page = renderer->render(server.url(), 200, kHtmlHeader, kScriptedPage);
    QVERIFY(!page.ok);
    QCOMPARE(page.error, QStringLiteral("the renderer ended"));
    // Shows that Chromium was already running when the renderer was deleted, so the check that the
    // folder is gone means something.
    QVERIFY(!profile.isEmpty());
    QVERIFY(!QFileInfo::exists(profile));
}

// In present stand whole arguments, in absent only their beginnings: a flag that should be missing
// must not appear with any value, not even an empty one.
void TestPageRenderer::startsWithTheJobsFlags_data()
{
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("userAgent");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("direct") << QString() << QString() << QStringList({"--headless", "--remote-debugging-pipe"})
                            << QStringList({"--proxy-server=", "--user-agent="});
    QTest::newRow("proxy") << QStringLiteral("proxy.test:3128") << QString()
                           << QStringList({"--proxy-server=proxy.test:3128"}) << QStringList({"--user-agent="});
    QTest::newRow("agent") << QString() << QStringLiteral("Quorvel/1")
                           << QStringList({"--user-agent=Quorvel/1"}) << QStringList({"--proxy-server="});
}

// Checks only the argument list that ChromiumSession::arguments() builds; no browser is started,
// and /tmp/p need not exist.
void TestPageRenderer::startsWithTheJobsFlags()
{
    QFETCH(QString, proxy);
    QFETCH(QString, userAgent);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    ChromiumSession::Options options;
    options.proxy = proxy;
    options.userAgent = userAgent;
    const QStringList arguments = ChromiumSession::arguments(options, QStringLiteral("/tmp/p"));
    QVERIFY(arguments.contains(QStringLiteral("--user-data-dir=/tmp/p")));
    // Chromium refuses to run as root with its sandbox, so the flag is needed there. The
    // comparison works both ways: for any other user the sandbox must stay on.
    QCOMPARE(arguments.contains(QStringLiteral("--no-sandbox")), geteuid() == 0);
    for (const QString& flag : present)
        QVERIFY2(arguments.contains(flag), qPrintable(flag));
    for (const QString& flag : absent) {
        for (const QString& argument : arguments)
            QVERIFY2(!argument.startsWith(flag), qPrintable(argument));
    }
}

// A full path comes back as it is when it can be run, and gives an empty string when it does not
// exist, with no other browser taken instead. A bare name is looked up in PATH. With no name given
// some Chromium must be found, which init() has made sure is there.
void TestPageRenderer::findsChromium()
{
    QCOMPARE(PageRenderer::findChromium(QString::fromLatin1(kChromium)), QString::fromLatin1(kChromium));
    QCOMPARE(PageRenderer::findChromium(QStringLiteral("/nonexistent/chromium")), QString());
    QCOMPARE(PageRenderer::findChromium(QStringLiteral("sh")), QStandardPaths::findExecutable(QStringLiteral("sh")));
    QVERIFY(!PageRenderer::findChromium(QString()).isEmpty());
}


// A page handed to Chromium counts as one of the internet, which may not reach loopback and
// private hosts: a page that came from such a server loads its parts from another such host.
void TestPageRenderer::letsALocalPageReachItsHosts_data()
{
    QTest::addColumn<QString>("serverIp");
    QTest::addColumn<bool>("reached");
    QTest::newRow("from a loopback server") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("from a private server") << QStringLiteral("192.168.1.20") << true;
    QTest::newRow("from an internet server") << QStringLiteral("93.184.216.34") << false;
    // An address that isn't known counts as the internet, so the wider access is given only on
    // evidence.
    QTest::newRow("from where unknown") << QString() << false;
}

void TestPageRenderer::letsALocalPageReachItsHosts()
{
    QFETCH(QString, serverIp);
    QFETCH(bool, reached);
    TestHttpServer server;
    server.setReply(QStringLiteral("/s.js"),
                    makeReply("HTTP/1.1 200 OK",
                              "var a = document.createElement('a'); a.href = '/made'; a.textContent = 'made';"
                              "document.body.appendChild(a);",
                              {"Content-Type: text/javascript"}));
    // The page on 127.0.0.1, its script on localhost: another site of the loopback.
    const QByteArray html = "<!DOCTYPE html><title>Local</title><body><script src=\"http://localhost:"
        + QByteArray::number(server.port()) + "/s.js\"></script></body>";
    PageRenderer renderer(settingsFor(QString::fromLatin1(kChromium)));
    const RenderedPage page = renderer.render(server.url(QStringLiteral("/page.html")), 200, kHtmlHeader, html, serverIp);
    QVERIFY2(page.ok, qPrintable(page.error));
    // The link exists only if the script ran, and the script can run only if it was loaded from
    // localhost. The render succeeds either way: a blocked script is no error.
    QCOMPARE(page.html.contains("href=\"/made\""), reached);
    // When blocked, the request must not even arrive; a reply that was merely withheld from the
    // page would not do.
    QCOMPARE(server.wasRequested(QStringLiteral("/s.js")), reached);
}

void TestPageRenderer::tellsLocalAddresses_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("local");
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("loopback, other") << QStringLiteral("127.3.2.1") << true;
    QTest::newRow("10/8") << QStringLiteral("10.1.2.3") << true;
    QTest::newRow("172.16/12") << QStringLiteral("172.31.255.1") << true;
    QTest::newRow("172.32 is public") << QStringLiteral("172.32.0.1") << false;
    QTest::newRow("192.168/16") << QStringLiteral("192.168.0.1") << true;
    QTest::newRow("link-local") << QStringLiteral("169.254.1.1") << true;
    QTest::newRow("public") << QStringLiteral("93.184.216.34") << false;
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << true;
    QTest::newRow("IPv6 unique local") << QStringLiteral("fd12::1") << true;
    QTest::newRow("IPv6 link-local") << QStringLiteral("fe80::1") << true;
    QTest::newRow("IPv6 public") << QStringLiteral("2001:db8::1") << false;
    // An IPv4 address mapped into IPv6 is judged by the IPv4 address inside, here one of 10/8.
    QTest::newRow("IPv4 in IPv6") << QStringLiteral("::ffff:10.0.0.1") << true;
    QTest::newRow("empty") << QString() << false;
    // Some parsers accept three numbers and fill in the fourth. Here that is no address, and so
    // not local, although it begins like 10/8.
    QTest::newRow("not an address") << QStringLiteral("10.0.0") << false;
    QTest::newRow("octet too large") << QStringLiteral("10.0.0.256") << false;
}

void TestPageRenderer::tellsLocalAddresses()
{
    QFETCH(QString, ip);
    QFETCH(bool, local);
    QCOMPARE(PageRenderer::isLocalIp(ip), local);
}

// Runs without a GUI but with an application object, which the timers and the waiting in render()
// need for their event loop.
QTEST_GUILESS_MAIN(TestPageRenderer)
#include "tst_pagerenderer.moc"
