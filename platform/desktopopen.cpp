#include "desktopopen.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace DesktopOpen {
namespace {

bool startOpener(const QString& path)
{
    // As an address a path that begins with "-" is never taken for an option.
    const QString address = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    return QProcess::startDetached(QStringLiteral("xdg-open"), {address});
}

Opener& current()
{
    static Opener opener = startOpener;
    return opener;
}

} // namespace

bool open(const QString& path)
{
    return current()(path);
}

Opener setOpener(Opener opener)
{
    Opener before = std::move(current());
    current() = std::move(opener);
    return before;
}

} // namespace DesktopOpen
