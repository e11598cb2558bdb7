#pragma once

#include <QString>

// Opens the file at path for appending (creating it if absent), writes text and CR LF
// as UTF-8, closes it and returns true. Returns false with the system's reason in
// errorText when the file cannot be opened (nothing written; a symbolic link or anything
// but a regular file is not opened) or the text did not all reach it.
bool AppendTextToFile(const QString& path, const QString& text, QString* errorText = nullptr);
