#pragma once

#include <QString>

// Field splitting for texts such as "tip one;tip two;tip three". Empty fields
// (a leading separator, or two separators in a row) are skipped and not counted.

// The n-th non-empty field of text split at separator; "" when n <= 0 or when
// there are fewer fields.
QString GetNthField(const QString& text, int n, const QString& separator);

// The 1-based position in text where the n-th field starts; -1 when n <= 0, and a
// position past the end of text when there is no such field.
int NthFieldStart(const QString& text, int n, const QString& separator);
