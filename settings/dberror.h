#pragma once

#include <stdexcept>

#include <QString>

// A failure of the settings database; its text is meant for the user.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
};
