#pragma once

class QLineEdit;
class QString;

// Boxes laid out in fixed sizes for an older, smaller font: a number box must still show
// its largest value whole ("8080" cut at its left edge reads as "3080").
namespace FieldWidth {

// Widens box, keeping its left edge, until widest fits inside it in the box's own font.
void fit(QLineEdit* box, const QString& widest);

} // namespace FieldWidth
