#pragma once

#include <stdexcept>

#include <QString>

// A failure of the settings database; its text is meant for the user.
class DbError : public std::runtime_error
{
public:
    enum class Kind {
        Other,
        ReadOnly,   // the file cannot be written: a read-only file, folder or file system
    };

    explicit DbError(const QString& message, Kind kind = Kind::Other)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
    Kind kind() const { return m_kind; }
    bool isReadOnly() const { return m_kind == Kind::ReadOnly; }

private:
    Kind m_kind;
};
