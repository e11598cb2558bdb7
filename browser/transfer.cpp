#include "transfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include "cookiejar.h"
#include "curlmulti.h"

namespace {

// Read per turn of the event loop, so that a large file keeps the window live.
constexpr qint64 kFilePiece = 1024 * 1024;

QString kindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a plain file");
}

// Whether header names a content coding curl undoes (CURLOPT_ACCEPT_ENCODING "").
bool isContentCoded(const QByteArray& header)
{
    for (const QByteArray& line : header.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-encoding")
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed().toLower();
        if (!value.isEmpty() && value != "identity")
            return true;
    }
    return false;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Transfer::Transfer(const QString& url, const QString& proxy, QObject* parent)
    : QObject(parent)
    , m_url(url)
    , m_effectiveUrl(url)
    , m_urlBytes(url.toUtf8())
    , m_proxyBytes(proxy.toUtf8())
{
    m_isFile = url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

bool Transfer::prepareHandle()
{
    if (m_easy)
        return true;
    m_curl = CurlLibrary::load(&m_errorText);
    if (!m_curl)
        return false;
    m_easy = m_curl->easy_init();
    if (!m_easy) {
        m_errorText = QStringLiteral("libcurl cannot make a transfer");
        return false;
    }
    m_curl->easy_setopt(m_easy, CURLOPT_URL, m_urlBytes.constData());
    m_curl->easy_setopt(m_easy, CURLOPT_PRIVATE, this);
    m_curl->easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    m_curl->easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    m_curl->easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    m_curl->easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    m_curl->easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
    m_curl->easy_setopt(m_easy, CURLOPT_MAXREDIRS, 10L);
    m_curl->easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, ""); // every encoding curl can unpack
    m_curl->easy_setopt(m_easy, CURLOPT_USERAGENT, "Mozilla/5.0 (X11; Linux) Quorvel/1.8");
    m_curl->easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
    m_curl->easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    m_curl->easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
    m_curl->easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    // The request header as sent comes only through the debug callback, which curl calls
    // only when verbose; nothing is printed with a callback of our own.
    m_curl->easy_setopt(m_easy, CURLOPT_DEBUGFUNCTION, &Transfer::debugCallback);
    m_curl->easy_setopt(m_easy, CURLOPT_DEBUGDATA, this);
    m_curl->easy_setopt(m_easy, CURLOPT_VERBOSE, 1L);
    // Our own setting decides the proxy, not whatever the environment holds.
    m_curl->easy_setopt(m_easy, CURLOPT_PROXY, m_proxyBytes.constData());
    if (!m_isFile && m_sendCookies)
        CookieJar::instance()->attach(m_easy);
    if (!m_refererBytes.isEmpty())
        m_curl->easy_setopt(m_easy, CURLOPT_REFERER, m_refererBytes.constData());
    if (!m_requestFields.isEmpty() && !m_requestHeaders) {
        for (const QByteArray& field : std::as_const(m_requestFields))
            m_requestHeaders = m_curl->slist_append(m_requestHeaders, field.constData());
        m_curl->easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_requestHeaders);
    }
    if (m_timeoutSeconds > 0) {
        // A stalled reply is given up however it stalls: before the connection, before the
        // first byte or half way through.
        // curl judges the speed, not the bytes: kStallBytes over the span, rounded up.
        const long span = stallSeconds(m_timeoutSeconds);
        m_curl->easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT, long(m_timeoutSeconds));
        m_curl->easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, long((kStallBytes + span - 1) / span));
        m_curl->easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, span);
    }
    return true;
}

Transfer::~Transfer()
{
    closeFile();
    if (m_inMulti)
        CurlMulti::instance()->remove(this);
    if (m_easy)
        m_curl->easy_cleanup(m_easy);
    if (m_requestHeaders)
        m_curl->slist_free_all(m_requestHeaders);
}

void Transfer::setValidators(const QByteArray& etag, const QByteArray& lastModified)
{
    // The values come from a stored record: nothing but one printable line may go out.
    const auto sendable = [](const QByteArray& value) {
        if (value.isEmpty() || value.size() > 256)
            return false;
        return std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= 0x20 && c <= 0x7e; });
    };
    m_requestFields.clear();
    if (sendable(etag))
        m_requestFields.append("If-None-Match: " + etag);
    if (sendable(lastModified))
        m_requestFields.append("If-Modified-Since: " + lastModified);
}

void Transfer::start()
{
    if (m_inMulti)
        return;
    m_body.clear();
    m_header.clear();
    m_errorText.clear();
    m_gotReplyByte = false;
    m_headerComplete = false;
    m_headerTooLarge = false;
    m_headerBytes = 0;
    m_hops.clear();
    m_requestBytes = 0;
    m_hopReplyComplete = false;
    m_inTunnelRequest = false;
    m_bodyDecoded = false;
    m_cut = false;
    m_received = 0;
    m_reportedBytes = 0;
    m_sinkStopped = false;
    m_timedOut = false;
    m_connectionLost = false;
    m_state = Connecting;
    if (m_isFile) {
        // Opened on the next turn of the event loop: start() never finishes a load itself.
        closeFile();
        if (!m_fileTimer) {
            m_fileTimer = new QTimer(this);
            m_fileTimer->setInterval(0);
            connect(m_fileTimer, &QTimer::timeout, this, &Transfer::fileStep);
        }
        m_fileTimer->start();
        return;
    }
    if (!prepareHandle()) {
        // Reported on the next turn of the event loop, like any other failure.
        const QString why = m_errorText;
        QTimer::singleShot(0, this, [this, why] {
            if (m_state != Connecting || m_inMulti)
                return;
            m_errorText = why;
            setState(OtherFailure);
            Q_EMIT finished();
        });
        return;
    }
    m_inMulti = true;
    CurlMulti::instance()->add(this);
}

void Transfer::cancel()
{
    if (!isBusy())
        return;
    if (m_inMulti) {
        CurlMulti::instance()->remove(this);
        m_inMulti = false;
    }
    closeFile();
    m_errorText = QStringLiteral("Cancelled");
    setState(Cancelled);
    Q_EMIT finished();
}

QString Transfer::localPath(const QString& url)
{
    if (!url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QString();
    QString rest = url.mid(5);
    if (rest.startsWith(QLatin1String("//"))) {
        rest = rest.mid(2);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0)
            return QString();
        const QString host = rest.left(slash);
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return QString(); // another machine's file
        rest = rest.mid(slash);
    }
    if (!rest.startsWith(QLatin1Char('/')))
        return QString();
    // Like any address, a query or a fragment is not part of the path.
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (end >= 0)
        rest.truncate(end);
    const QByteArray path = QByteArray::fromPercentEncoding(rest.toUtf8());
    if (path.contains('\0'))
        return QString();
    return QFile::decodeName(path);
}

Transfer::State Transfer::stateForError(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return Done;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return Failed;
    default:
        return OtherFailure;
    }
}

void Transfer::refreshState()
{
    if (m_state == Connecting || m_state == Waiting) {
        if (m_gotReplyByte) {
            setState(Receiving);
        } else {
            // A reused connection has no connect time of its own; the request being under way counts too.
            curl_off_t connected = 0;
            curl_off_t sending = 0;
            m_curl->easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connected);
            m_curl->easy_getinfo(m_easy, CURLINFO_PRETRANSFER_TIME_T, &sending);
            if (connected > 0 || sending > 0)
                setState(Waiting);
        }
    }
    reportReceived();
}

void Transfer::reportReceived()
{
    // A handler of stateChanged may have ended the transfer already.
    if (m_state != Receiving || m_received == m_reportedBytes)
        return;
    m_reportedBytes = m_received;
    Q_EMIT received(m_received);
}

void Transfer::finish(CURLcode code)
{
    m_inMulti = false;
    if (!m_isFile)
        CookieJar::instance()->transferEnded();
    char* effective = nullptr;
    if (m_curl->easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        m_effectiveUrl = QString::fromUtf8(effective);
    char* redirect = nullptr;
    if (!m_followRedirects && m_curl->easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        m_redirectUrl = QString::fromUtf8(redirect);
    if (m_isFile)
        m_header.clear();
    m_bodyDecoded = isContentCoded(m_header);
    if (m_headerTooLarge) {
        m_errorText = QStringLiteral("The reply's header passed %1 KiB").arg(kMaxHeaderBytes / 1024);
        setState(OtherFailure);
        Q_EMIT finished();
        return;
    }
    if (m_sinkStopped) {
        m_errorText = QStringLiteral("The body was not taken");
        setState(OtherFailure);
        Q_EMIT finished();
        return;
    }
    if (m_cut) {
        // Our own write callback stopped it: what arrived is kept, like a cancelled load.
        m_errorText = QStringLiteral("The page was cut at %1 bytes").arg(m_received);
        setState(Cancelled);
        Q_EMIT finished();
        return;
    }
    m_timedOut = code == CURLE_OPERATION_TIMEDOUT;
    m_connectionLost = code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING
                       || code == CURLE_PARTIAL_FILE;
    if (code != CURLE_OK)
        m_errorText = m_errorBuffer[0] ? QString::fromUtf8(m_errorBuffer) : QString::fromUtf8(m_curl->easy_strerror(code));
    setState(stateForError(code));
    Q_EMIT finished();
}

void Transfer::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

size_t Transfer::writeCallback(char* data, size_t size, size_t count, void* userp)
{
    auto* self = static_cast<Transfer*>(userp);
    self->m_gotReplyByte = true; // the state follows once curl returns
    // curl hands over decoded bytes, so a compressed reply is counted at its real size.
    if (!self->takeBody(data, qint64(size * count)))
        return 0; // curl ends the transfer with a write error
    return size * count;
}

bool Transfer::takeBody(const char* data, qint64 n)
{
    const qint64 room = qMax<qint64>(m_maxBytes - m_received, 0);
    const qint64 take = qMin(n, room);
    if (take > 0) {
        if (m_sink) {
            if (!m_sink(QByteArrayView(data, qsizetype(take)))) {
                m_sinkStopped = true;
                return false;
            }
        } else {
            m_body.append(data, qsizetype(take));
        }
        m_received += take;
    }
    if (n > room) {
        m_cut = true;
        return false;
    }
    return true;
}

size_t Transfer::headerCallback(char* data, size_t size, size_t count, void* userp)
{
    auto* self = static_cast<Transfer*>(userp);
    const size_t n = size * count;
    self->m_gotReplyByte = true;
    if (self->m_isFile)
        return n;
    self->m_headerBytes += qint64(n);
    if (self->m_headerBytes > kMaxHeaderBytes) {
        self->m_headerTooLarge = true;
        return 0; // curl ends the transfer with a write error
    }
    const bool statusLine = n >= 5 && qstrncmp(data, "HTTP/", 5) == 0;
    self->takeReplyLine(QByteArrayView(data, qsizetype(n)), statusLine);
    if (self->m_headerComplete) {
        // Each reply (a redirect, a proxy's CONNECT answer, 100 Continue) starts with its
        // status line: keep only the last reply's header. Anything else after a complete
        // header is a trailer after the body, which never replaces the header.
        if (!statusLine)
            return n;
        self->m_header.clear();
        self->m_headerComplete = false;
    } else if (statusLine) {
        self->m_header.clear();
    }
    self->m_header.append(data, qsizetype(n));
    if (n <= 2 && (data[0] == '\r' || data[0] == '\n'))
        self->m_headerComplete = true;
    return n;
}

int Transfer::debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* userp)
{
    if (type == CURLINFO_HEADER_OUT)
        static_cast<Transfer*>(userp)->takeRequestHeader(QByteArrayView(data, qsizetype(size)));
    return 0;
}

void Transfer::takeRequestHeader(QByteArrayView header)
{
    // A proxy's tunnel is no exchange with the server: its answer belongs to no hop.
    m_inTunnelRequest = header.startsWith("CONNECT ");
    if (m_inTunnelRequest)
        return;
    if (m_hops.size() >= kMaxHops || m_requestBytes + header.size() > kMaxHeaderBytes)
        return;
    m_requestBytes += header.size();
    Hop hop;
    hop.sent = QDateTime::currentDateTimeUtc();
    char* text = nullptr;
    if (m_curl->easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text)
        hop.address = QString::fromUtf8(text);
    text = nullptr;
    if (m_curl->easy_getinfo(m_easy, CURLINFO_PRIMARY_IP, &text) == CURLE_OK && text)
        hop.ip = QString::fromLatin1(text);
    // The cookies are the user's, not the page's: they stay out of any record.
    for (QByteArrayView rest = header; !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = end < 0 ? rest : rest.first(end + 1);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (line.size() >= 7 && qstrnicmp(line.data(), "cookie:", 7) == 0)
            continue;
        hop.request.append(line);
    }
    m_hops.append(hop);
    m_hopReplyComplete = false;
}

void Transfer::takeReplyLine(QByteArrayView line, bool statusLine)
{
    if (m_hops.isEmpty() || m_inTunnelRequest)
        return;
    QByteArray& reply = m_hops.last().reply;
    // A reply after a complete one in the same hop (100 Continue, a proxy's answer) takes
    // its place; a trailer after the body is no part of it.
    if (m_hopReplyComplete) {
        if (!statusLine)
            return;
        reply.clear();
        m_hopReplyComplete = false;
    }
    reply.append(line);
    if (line.size() <= 2 && (line.front() == '\r' || line.front() == '\n'))
        m_hopReplyComplete = true;
}

void Transfer::fileStep()
{
    if (m_fd < 0)
        openFile();
    else
        readFilePiece();
}

void Transfer::openFile()
{
    const QString path = localPath(m_url);
    if (path.isEmpty()) {
        endFile(OtherFailure, QStringLiteral("Not a local file address: %1").arg(m_url));
        return;
    }
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened, so that no device or FIFO is even opened; the open
    // never waits (O_NONBLOCK) and what was opened is checked again against a swap.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        endFile(OtherFailure, QStringLiteral("Cannot open the file %1: %2").arg(path, systemReason(errno)));
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        endFile(OtherFailure, QStringLiteral("%1 is not a regular file (%2)").arg(path, kindOfFile(info.st_mode)));
        return;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        endFile(OtherFailure, QStringLiteral("Cannot open the file %1: %2").arg(path, systemReason(errno)));
        return;
    }
    m_fd = fd;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        endFile(OtherFailure, QStringLiteral("%1 is not a regular file (%2)").arg(path, kindOfFile(info.st_mode)));
        return;
    }
    if (!m_sink)
        m_body.reserve(qsizetype(qBound<qint64>(0, qint64(info.st_size), m_maxBytes)));
    m_gotReplyByte = true;
    setState(Receiving);
}

void Transfer::readFilePiece()
{
    // One byte past the limit tells a file that ends there from one that goes on.
    const qint64 room = m_maxBytes - m_received;
    const qint64 want = qMin(kFilePiece, room + 1);
    QByteArray piece(qsizetype(want), Qt::Uninitialized);
    ssize_t n;
    do {
        n = ::read(m_fd, piece.data(), size_t(want));
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    if (n < 0) {
        endFile(OtherFailure, QStringLiteral("Cannot read the file %1: %2").arg(localPath(m_url), systemReason(error)));
        return;
    }
    if (!takeBody(piece.constData(), qint64(n))) {
        if (m_sinkStopped)
            endFile(OtherFailure, QStringLiteral("The body was not taken"));
        else
            endFile(Cancelled, QStringLiteral("The page was cut at %1 bytes").arg(m_received));
        return;
    }
    if (n == 0)
        endFile(Done, QString());
    else
        reportReceived();
}

void Transfer::endFile(State state, const QString& reason)
{
    closeFile();
    m_errorText = reason;
    setState(state);
    Q_EMIT finished();
}

void Transfer::closeFile()
{
    if (m_fileTimer)
        m_fileTimer->stop();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
