#pragma once

#include <QString>

// Opens the file at path for appending (creating it if absent), writes text and CR LF
// as UTF-8, closes it and returns true; returns false, writing nothing, when the file
// cannot be opened, with the system's reason in errorText.
bool AppendTextToFile(const QString& path, const QString& text, QString* errorText = nullptr);
