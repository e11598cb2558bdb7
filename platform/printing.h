#pragma once

class QPrinter;
class QString;
class QTextDocument;
class QWidget;

// Printing, loaded at the first print rather than when the program starts: Qt Print
// Support lives in a small module of ours, quorvel-print.so, found beside the program
// or in ../lib/quorvel/ from its folder, so that the start-up never loads the library.
namespace Printing {

// What the module offers. The printer belongs to the module: deletePrinter ends it.
struct Functions {
    QPrinter* (*newPrinter)();                                // at high resolution
    void (*deletePrinter)(QPrinter* printer);
    bool (*setUp)(QPrinter* printer, QWidget* parent);        // the print dialog; false when cancelled
    bool (*print)(QTextDocument* document, QPrinter* printer); // false when the job failed
};

// The module's one entry point, by this name.
using EntryPoint = const Functions* (*)();
inline constexpr char kEntryPoint[] = "quorvel_print_functions";
inline constexpr char kModuleName[] = "quorvel-print.so";

// The functions, the module loaded by the first call; null, with the reason in *error when
// given, when it cannot be found or loaded (tried again at the next call).
const Functions* load(QString* error = nullptr);

// Looks for the module in folder alone from now on, as if the program lay there; for
// tests, whose programs lie elsewhere.
void setModuleFolder(const QString& folder);

} // namespace Printing
