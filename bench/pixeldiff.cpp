// Compares two pictures pixel by pixel and prints the fraction of identical pixels
// (0.000000 to 1.000000). Pictures of different sizes are compared over the larger
// width and height: a pixel only one of them has counts as different. With a third
// argument, writes a picture of the first one with the differing pixels in red.
#include <cstdio>

#include <QImage>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: pixeldiff A.png B.png [DIFF.png]\n");
        return 1;
    }
    const QImage a = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    if (a.isNull() || b.isNull()) {
        std::fprintf(stderr, "pixeldiff: cannot read %s\n", a.isNull() ? argv[1] : argv[2]);
        return 1;
    }
    const int width = qMax(a.width(), b.width());
    const int height = qMax(a.height(), b.height());
    const int commonWidth = qMin(a.width(), b.width());
    const int commonHeight = qMin(a.height(), b.height());
    QImage marked;
    if (argc == 4)
        marked = a.copy();
    qint64 same = 0;
    for (int y = 0; y < commonHeight; ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < commonWidth; ++x) {
            if (rowA[x] == rowB[x])
                ++same;
            else if (!marked.isNull())
                marked.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    if (!marked.isNull() && !marked.save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "pixeldiff: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%.6f\n", double(same) / (double(width) * double(height)));
    return 0;
}
