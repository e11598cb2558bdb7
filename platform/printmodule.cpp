// The printing module, quorvel-print.so: everything of Qt Print Support the programs use,
// loaded by Printing::load() at the first print so that the start-up never loads the library.
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

#include "printing.h"

namespace {

QPrinter* newPrinter()
{
    return new QPrinter(QPrinter::HighResolution);
}

void deletePrinter(QPrinter* printer)
{
    delete printer;
}

bool setUp(QPrinter* printer, QWidget* parent)
{
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool print(QTextDocument* document, QPrinter* printer)
{
    document->print(printer);
    return printer->printerState() != QPrinter::Error;
}

const Printing::Functions kFunctions{newPrinter, deletePrinter, setUp, print};

} // namespace

extern "C" __attribute__((visibility("default"))) const Printing::Functions* quorvel_print_functions()
{
    return &kFunctions;
}
