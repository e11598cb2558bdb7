#include "pictures.h"

#include <QPixmap>

// The resource lives in a static library: registering it by hand keeps the linker
// from dropping it.
static void registerPictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(pictures);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace Pictures {

QPixmap load(const QString& fileName)
{
    registerPictures();
    return QPixmap(QStringLiteral(":/pictures/") + fileName);
}

} // namespace Pictures
