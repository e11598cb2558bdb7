#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "buttonpicture.h"
#include "eventwait.h"
#include "recordset.h"
#include "subbutton.h"
#include "toolbar.h"

// A fresh folder that is the current directory, with its own configuration and
// data folders and a copy of the delivered settings database.
class AppFolder
{
public:
    AppFolder()
    {
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        qunsetenv("QUORVDB");
        EventWait::resetProgramEnding();
        QFile::copy(qEnvironmentVariable("QUORVEL_DELIVERED_DB"), dbPath());
        QFile::setPermissions(dbPath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    ~AppFolder()
    {
        QDir::setCurrent(m_oldCwd);
        EventWait::resetProgramEnding();
    }

    QString dbPath() const { return dir.filePath(QStringLiteral("quorvel.mdb")); }
    QString path(const QString& name) const { return dir.filePath(name); }

    void write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    QVariant storedField(const QString& field) const
    {
        RecordSet settings(QStringLiteral("config"));
        settings.setDatabaseName(dbPath());
        settings.Refresh();
        return settings.Value(field);
    }

    void setStoredField(const QString& field, const QVariant& value) const
    {
        RecordSet settings(QStringLiteral("config"));
        settings.setDatabaseName(dbPath());
        settings.Refresh();
        settings.Edit();
        settings.SetValue(field, value);
        settings.Update();
    }

    QTemporaryDir dir;

private:
    QString m_oldCwd;
};

// Left press and release in the middle of sub-button k, as a user clicks it.
// Runs act once, from the event loop, after widget is next shown: a modal window opened
// after a wait (a scan that renders the page first) is acted on once it is up, not before.
class WhenShown : public QObject
{
public:
    WhenShown(QWidget* widget, std::function<void()> act)
        : m_act(std::move(act))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && m_act) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, watched, std::exchange(m_act, nullptr));
        }
        return false;
    }

private:
    std::function<void()> m_act;
};

inline void clickSubButton(Toolbar* toolbar, ToolbarButton which, int k)
{
    ButtonPicture* b = toolbar->button(which);
    const QPoint middle(24 * (k - 1) + 12, 12);
    QTest::mousePress(b, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(b, Qt::LeftButton, {}, middle);
}

// The Tags of the seven button pictures, left to right.
inline QStringList toolbarTags(const Toolbar* toolbar)
{
    QStringList tags;
    for (const ButtonPicture* b : toolbar->buttons())
        tags.append(b->Tag());
    return tags;
}

// True when sub-button k shows the source cell of state s (the cell's inside: its
// edge columns are shared with the neighbours).
inline bool cellShows(const ButtonPicture* b, int k, int s)
{
    const QImage shown = b->picture().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage source = b->source()->picture.toImage().convertToFormat(QImage::Format_RGB32);
    return shown.copy(24 * (k - 1) + 1, 0, 23, 25) == source.copy(25 * (s - 1) + 1, 25 * (k - 1), 23, 25);
}

// True when every sub-button shows the source cell of the state its flag says
// (normal for "E", disabled for "D").
inline bool drawingsMatchFlags(const Toolbar* toolbar)
{
    for (const ButtonPicture* b : toolbar->buttons()) {
        for (int k = 1; k <= b->subButtons(); ++k) {
            if (!cellShows(b, k, SubButtonDisabled(*b, k) ? 3 : 1))
                return false;
        }
    }
    return true;
}
