#include "ddeitembox.h"

#include <limits>

#include <QLineEdit>

#include "ddeprotocol.h"

namespace DdeItemBox {

QLineEdit* create(QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    // A UTF-8 body of n bytes never makes more than n UTF-16 units.
    static_assert(DdeProtocol::kMaxBodyLength <= std::numeric_limits<int>::max());
    box->setMaxLength(int(DdeProtocol::kMaxBodyLength));
    box->setEchoMode(QLineEdit::NoEcho);
    box->setText(QStringLiteral("txtDDE"));
    return box;
}

} // namespace DdeItemBox
