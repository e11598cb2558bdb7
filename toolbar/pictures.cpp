#include "pictures.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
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

int drawnRatio(qreal ratio)
{
    return ratio > 1 ? 2 : 1;
}

QPixmap load(const QString& fileName, qreal ratio)
{
    registerPictures();
    const int drawn = drawnRatio(ratio);
    QString path = QStringLiteral(":/pictures/") + fileName;
    if (drawn == 2)
        path.insert(path.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QPixmap();
    // Read as PNG and nothing else: guessing the format would load every image plugin
    // installed, which once cost a third of the start-up.
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false);
    QPixmap picture = QPixmap::fromImage(reader.read());
    picture.setDevicePixelRatio(drawn);
    return picture;
}

} // namespace Pictures
