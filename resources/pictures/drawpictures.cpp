// Draws the toolbar cell pictures and the state-light pictures as pixel art,
// and the application icon at every size the desktop asks for.
//
// Usage: drawpictures PICTUREDIR ICONDIR   (run with QT_QPA_PLATFORM=offscreen)
//   PICTUREDIR gets the toolbar pictures, ICONDIR the hicolor/NxN/apps/quorvel.png tree.
//
// Every toolbar icon is a character grid: one character per pixel, looked up in the
// palette below ('.' is transparent). Grids keep the art exact at 25 x 25,
// where smooth drawing would blur into mush.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Grid = std::vector<std::string>;

constexpr int Cell = 25;

const QRgb Face = 0xFFC0C0C0;
const QRgb Shadow = 0xFF808080;
const QRgb Light = 0xFFFFFFFF;
const QRgb Dark = 0xFF000000;

// The 16 classic colours; the cells stay within a 256-colour palette.
QRgb paletteColour(char c)
{
    static const std::map<char, QRgb> colours = {
        {'K', 0xFF000000}, // black
        {'W', 0xFFFFFFFF}, // white
        {'S', 0xFFC0C0C0}, // silver
        {'G', 0xFF808080}, // grey
        {'r', 0xFF800000}, // maroon
        {'R', 0xFFFF0000}, // red
        {'g', 0xFF008000}, // green
        {'L', 0xFF00FF00}, // lime
        {'o', 0xFF808000}, // olive
        {'Y', 0xFFFFFF00}, // yellow
        {'n', 0xFF000080}, // navy
        {'B', 0xFF0000FF}, // blue
        {'p', 0xFF800080}, // purple
        {'M', 0xFFFF00FF}, // magenta
        {'t', 0xFF008080}, // teal
        {'C', 0xFF00FFFF}, // cyan
    };
    auto it = colours.find(c);
    if (it == colours.end()) {
        std::fprintf(stderr, "unknown palette character '%c'\n", c);
        std::exit(2);
    }
    return it->second;
}

void checkGrid(const char *name, const Grid &g)
{
    if (g.empty() || g.size() > 19) {
        std::fprintf(stderr, "%s: bad height %zu\n", name, g.size());
        std::exit(2);
    }
    for (const std::string &row : g) {
        if (row.size() != g.front().size() || row.size() > 19) {
            std::fprintf(stderr, "%s: ragged or too wide row \"%s\"\n", name, row.c_str());
            std::exit(2);
        }
    }
}

// ---------------------------------------------------------------- icons

// Open: a folder with its front flap falling open, an arrow curving out.
const Grid OpenFolder = {
    "..........KKK...",
    ".........K...K.K",
    "..............KK",
    ".KKKK........KKK",
    "KooooK..........",
    "KooooKKKKKKK....",
    "KoooooooooooK...",
    "KooooKKKKKKKKKKK",
    "KoooKYYYYYYYYYK.",
    "KooKYYYYYYYYYK..",
    "KoKYYYYYYYYYK...",
    "KKYYYYYYYYYK....",
    "KYYYYYYYYYK.....",
    "KKKKKKKKKKK.....",
};

// Save: a floppy disk, label on top and metal shutter below.
const Grid Floppy = {
    "KKKKKKKKKKKKKKK.",
    "KnKWWWWWWWWWKnnK",
    "KnKWWWWWWWWWKnnK",
    "KnKWGGGGGGGWKnnK",
    "KnKWWWWWWWWWKnnK",
    "KnKWGGGGGGGWKnnK",
    "KnKWWWWWWWWWKnnK",
    "KnnKKKKKKKKKnnnK",
    "KnnnnnnnnnnnnnnK",
    "KnnnKKKKKKKKnnnK",
    "KnnKSSSSSKKSKnnK",
    "KnnKSSSSSKKSKnnK",
    "KnnKSSSSSKKSKnnK",
    "KnnKSSSSSSSSKnnK",
    "KKKKKKKKKKKKKKKK",
};

// Print: a printer with a sheet feeding in on top.
const Grid Printer = {
    "....KKKKKKKKK...",
    "....KWWWWWWWK...",
    "....KWKKKKKWK...",
    "....KWWWWWWWK...",
    "....KWKKKKWWK...",
    "..KKKKKKKKKKKKK.",
    ".KWWWWWWWWWWWWGK",
    "KKKKKKKKKKKKKKGK",
    "KSSSSSSSSSSSSKGK",
    "KSSSSSSSSSgLSKGK",
    "KSSSSSSSSSSSSKK.",
    "KGGGGGGGGGGGGK..",
    "KKKKKKKKKKKKKK..",
};

// Databases: a house.
const Grid House = {
    ".......KK...KK..",
    "......KRRK..KK..",
    ".....KRRRRK.KK..",
    "....KRRRRRRKKK..",
    "...KRRRRRRRRKK..",
    "..KRRRRRRRRRRK..",
    ".KRRRRRRRRRRRRK.",
    "KKKKKKKKKKKKKKKK",
    ".KWWWWWWWWWWWWK.",
    ".KWKKKKWWKKKKWK.",
    ".KWKrrKWWKCCKWK.",
    ".KWKrrKWWKCCKWK.",
    ".KWKrrKWWKKKKWK.",
    ".KWKrrKWWWWWWWK.",
    ".KWKrrKWWWWWWWK.",
    ".KKKKKKKKKKKKKK.",
};

// Previous page: a bold arrow pointing left.
const Grid ArrowLeft = {
    ".......K.......",
    "......KK.......",
    ".....KBK.......",
    "....KBBK.......",
    "...KBBBKKKKKKKK",
    "..KBBBBBBBBBBBK",
    ".KBBBBBBBBBBBBK",
    "KBBBBBBBBBBBBBK",
    ".KBBBBBBBBBBBBK",
    "..KBBBBBBBBBBBK",
    "...KBBBKKKKKKKK",
    "....KBBK.......",
    ".....KBK.......",
    "......KK.......",
    ".......K.......",
};

// Status / source: the information sign, a white "i" on a blue disc.
const Grid Info = {
    ".....KKKKKK.....",
    "...KKBBBBBBKK...",
    "..KBBBBBBBBBBK..",
    ".KBBBBBWWBBBBBK.",
    ".KBBBBBWWBBBBBK.",
    "KBBBBBBBBBBBBBBK",
    "KBBBBBWWWBBBBBBK",
    "KBBBBBBWWBBBBBBK",
    "KBBBBBBWWBBBBBBK",
    "KBBBBBBWWBBBBBBK",
    "KBBBBBBWWBBBBBBK",
    ".KBBBBBWWBBBBBK.",
    ".KBBBBWWWWBBBBK.",
    "..KBBBBBBBBBBK..",
    "...KKBBBBBBKK...",
    ".....KKKKKK.....",
};

// Reload: a green arrow running clockwise round a circle.
const Grid Reload = {
    "......KKKKK.K...",
    "....KKgLLLgKLK..",
    "...KgLLLLLLgLLK.",
    "..KgLLgKKKgLLLK.",
    ".KgLLgK..KLLLLK.",
    ".KLLgK...KKKKKK.",
    "KgLLK...........",
    "KgLLK...........",
    "KgLLK......KKKK.",
    "KgLLgK....KgLLK.",
    ".KgLLgK..KgLLK..",
    ".KgLLLgKKgLLLK..",
    "..KgLLLLLLLLK...",
    "...KKgLLLLgKK...",
    ".....KKKKKK.....",
};

// Cancel: a red octagonal stop sign with a white rim.
const Grid Stop = {
    ".....KKKKKK.....",
    "....KWWWWWWK....",
    "...KWRRRRRRWK...",
    "..KWRRRRRRRRWK..",
    ".KWRRRRRRRRRRWK.",
    "KWRRRRRRRRRRRRWK",
    "KWRRRRRRRRRRRRWK",
    "KWRRRRRRRRRRRRWK",
    "KWRRRRRRRRRRRRWK",
    "KWRRRRRRRRRRRRWK",
    "KWRRRRRRRRRRRRWK",
    ".KWRRRRRRRRRRWK.",
    "..KWRRRRRRRRWK..",
    "...KWRRRRRRWK...",
    "....KWWWWWWK....",
    ".....KKKKKK.....",
};

// Scan: a magenta funnel hanging on a cord.
const Grid Funnel = {
    "KKKKKKKKKKKKK...",
    "KMWMMMMMMMMpK...",
    ".KMWMMMMMMpK....",
    "..KMWMMMMpK.....",
    "...KMWMMpK......",
    "....KMMpK.......",
    ".....KMK........",
    ".....KMK........",
    ".....KpK........",
    "......K.........",
    "......K.........",
    ".......K........",
    "........K.....K.",
    ".........K...K.K",
    "..........KKK...",
};

// Filters: blue prongs pushed through a white band.
const Grid Prongs = {
    "..KK...KK...KK..",
    ".KBBK.KBBK.KBBK.",
    ".KBBK.KBBK.KBBK.",
    ".KBBK.KBBK.KBBK.",
    "KKKKKKKKKKKKKKKK",
    "KWWWWWWWWWWWWWWK",
    "KWWWWWWWWWWWWWWK",
    "KWWWWWWWWWWWWWWK",
    "KKKKKKKKKKKKKKKK",
    ".KBBK.KBBK.KBBK.",
    ".KBBKKKBBKKKBBK.",
    ".KBBBBBBBBBBBBK.",
    "..KKKKBBBBKKKK..",
    "......KBBK......",
    "......KBBK......",
    "......KKKK......",
};

// Configuration: a yellow panel of three slider controls.
const Grid Sliders = {
    "KKKKKKKKKKKKKKKK",
    "KYYYYYYYYYYYYYYK",
    "KYYYKYYYYKYYYKYK",
    "KYYYKYYYKKKYYKYK",
    "KYYKKKYYKWKYYKYK",
    "KYYKWKYYKKKYYKYK",
    "KYYKKKYYYKYYYKYK",
    "KYYYKYYYYKYYYKYK",
    "KYYYKYYYYKYYKKKK",
    "KYYYKYYYYKYYKWKK",
    "KYYYKYYYYKYYKKKK",
    "KYYYKYYYYKYYYKYK",
    "KYYYYYYYYYYYYYYK",
    "KKKKKKKKKKKKKKKK",
};

// Bookmarks: a yellow card file, index cards standing in a drawer.
const Grid CardFile = {
    "................",
    "................",
    "...KKK..........",
    "..KKWKKKKKKKKKK.",
    "..KWWWWWWWKKKWK.",
    "..KKKKKKKKKWKKK.",
    "..KWWWWKKKWWWWK.",
    "..KKKKKKKWKKKKK.",
    "..KWWWWWWWWWWWK.",
    "KKKKKKKKKKKKKKKK",
    "KYYYYYYYYYYYYYYK",
    "KYYYYYKKKKYYYYYK",
    "KYYYYYKWWKYYYYYK",
    "KYYYYYKKKKYYYYYK",
    "KYYYYYYYYYYYYYYK",
    "KKKKKKKKKKKKKKKK",
};

// Laid over CardFile: a red arrow pointing down into the cards.
const Grid DownArrow = {
    "..KKKK..",
    "..KRRK..",
    "..KRRK..",
    "KKKRRKKK",
    "KRRRRRRK",
    ".KRRRRK.",
    "..KRRK..",
    "...KK...",
};

// Add bookmark: cyan pages struck by a lightning bolt.
const Grid PagesBolt = {
    "................",
    "................",
    "....KKKKKKKK....",
    "....KCCCCCCK....",
    "....KCttttCK....",
    ".KKKKKKKKKCK....",
    ".KCCCCCCCKCK....",
    ".KCttttttKCK....",
    ".KCCCCCCCKCK....",
    ".KCttttttKCK....",
    ".KCCCCCCCKKK....",
    ".KCttttttK......",
    ".KCCCCCCCK......",
    ".KCttttttK......",
    ".KCCCCCCCK......",
    ".KKKKKKKKK......",
};

// Laid over PagesBolt: a bolt striking the pages from the top right.
const Grid Bolt = {
    "....KKKK",
    "...KYYK.",
    "..KYYK..",
    ".KYYKKKK",
    "KYYYYYYK",
    "KKKKYYK.",
    "...KYYK.",
    "..KYYK..",
    "..KYK...",
    ".KYK....",
    ".KK.....",
    ".K......",
};

// History: a chain of coloured boxes, each link ending in an arrowhead.
const Grid Chain = {
    "KKKKK............",
    "KRRRK............",
    "KRRRK............",
    "KRRRK............",
    "KKKKK............",
    "..K..............",
    "..K.K.KKKKK......",
    "..KKKKKLLLK......",
    "....K.KLLLK......",
    "......KLLLK......",
    "......KKKKK......",
    "........K........",
    "........K.K.KKKKK",
    "........KKKKKBBBK",
    "..........K.KBBBK",
    "............KBBBK",
    "............KKKKK",
};

// Help: a yellow question mark.
const Grid Question = {
    "...KKKKKKK...",
    "..KYYYYYYYK..",
    ".KYYYYYYYYYK.",
    ".KYYYKKKYYYK.",
    ".KKKK..KYYYK.",
    "......KYYYK..",
    ".....KYYYK...",
    "....KYYYK....",
    "....KYYYK....",
    "....KKKKK....",
    ".............",
    "....KKKKK....",
    "....KYYYK....",
    "....KYYYK....",
    "....KKKKK....",
};

// Exit: a black cross.
const Grid Cross = {
    "KK.........KK",
    "KKK.......KKK",
    ".KKK.....KKK.",
    "..KKK...KKK..",
    "...KKK.KKK...",
    "....KKKKK....",
    ".....KKK.....",
    "....KKKKK....",
    "...KKK.KKK...",
    "..KKK...KKK..",
    ".KKK.....KKK.",
    "KKK.......KKK",
    "KK.........KK",
};

// The state light at rest: a calm green lamp.
const Grid Lamp = {
    "....KKKKK....",
    "..KKgggggKK..",
    ".KgLLLLLLLgK.",
    ".KgLWWLLLLgK.",
    "KgLWWLLLLLLgK",
    "KgLLLLLLLLLgK",
    "KgLLLLLLLLLgK",
    "KgLLLLLLLLLgK",
    "KggLLLLLLLggK",
    ".KgLLLLLLLgK.",
    ".KggLLLLLggK.",
    "..KKgggggKK..",
    "....KKKKK....",
};

Grid mirrored(const Grid &g)
{
    Grid out;
    for (const std::string &row : g)
        out.emplace_back(row.rbegin(), row.rend());
    return out;
}

// Lays `top` over `base` with its top-left corner at (dx, dy); the result
// grows as needed.
Grid overlay(const Grid &base, const Grid &top, int dx, int dy)
{
    Grid out = base;
    for (int y = 0; y < int(top.size()); ++y) {
        for (int x = 0; x < int(top[y].size()); ++x) {
            if (top[y][x] == '.')
                continue;
            int ty = y + dy, tx = x + dx;
            while (int(out.size()) <= ty)
                out.emplace_back(out.front().size(), '.');
            for (std::string &row : out)
                if (int(row.size()) <= tx)
                    row.resize(tx + 1, '.');
            out[ty][tx] = top[y][x];
        }
    }
    return out;
}

// ---------------------------------------------------------------- drawing

void fill(QImage &img, int x, int y, int w, int h, QRgb c)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            img.setPixel(i, j, c);
}

void hline(QImage &img, int x0, int x1, int y, QRgb c)
{
    for (int x = x0; x <= x1; ++x)
        img.setPixel(x, y, c);
}

void vline(QImage &img, int x, int y0, int y1, QRgb c)
{
    for (int y = y0; y <= y1; ++y)
        img.setPixel(x, y, c);
}

// Twice the size, for screens of two device pixels per pixel: each pixel becomes four,
// and where two edges of one colour meet at a slant the corner takes that colour (the
// Scale2x rule), so that slants step at the finer pixel instead of in doubled stairs.
Grid scale2x(const Grid &g)
{
    const int h = int(g.size()), w = int(g.front().size());
    auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h ? '.' : g[y][x]; };
    Grid out(size_t(2 * h), std::string(size_t(2 * w), '.'));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const char p = at(x, y), a = at(x, y - 1), b = at(x + 1, y), c = at(x - 1, y), d = at(x, y + 1);
            const bool slant = a != d && c != b;
            out[2 * y][2 * x] = slant && c == a ? a : p;
            out[2 * y][2 * x + 1] = slant && a == b ? b : p;
            out[2 * y + 1][2 * x] = slant && d == c ? c : p;
            out[2 * y + 1][2 * x + 1] = slant && b == d ? d : p;
        }
    }
    return out;
}

// A block of s x s device pixels per pixel of the design.
void block(QImage &img, int x, int y, int w, int h, QRgb c, int s)
{
    fill(img, x * s, y * s, w * s, h * s, c);
}

// Raised: white top/left, black outer and dark grey inner bottom/right; s device pixels a pixel.
void raisedFace(QImage &img, int ox, int oy, int s)
{
    block(img, ox, oy, Cell, Cell, Face, s);
    block(img, ox, oy, Cell - 1, 1, Light, s);
    block(img, ox, oy, 1, Cell - 1, Light, s);
    block(img, ox + 1, oy + Cell - 2, Cell - 2, 1, Shadow, s);
    block(img, ox + Cell - 2, oy + 1, 1, Cell - 2, Shadow, s);
    block(img, ox, oy + Cell - 1, Cell, 1, Dark, s);
    block(img, ox + Cell - 1, oy, 1, Cell, Dark, s);
}

// Sunken: black outer and dark grey inner top/left, white bottom/right.
void sunkenFace(QImage &img, int ox, int oy, int s)
{
    block(img, ox, oy, Cell, Cell, Face, s);
    block(img, ox, oy, Cell, 1, Dark, s);
    block(img, ox, oy, 1, Cell, Dark, s);
    block(img, ox + 1, oy + 1, Cell - 2, 1, Shadow, s);
    block(img, ox + 1, oy + 1, 1, Cell - 2, Shadow, s);
    block(img, ox + 1, oy + Cell - 1, Cell - 1, 1, Light, s);
    block(img, ox + Cell - 1, oy + 1, 1, Cell - 1, Light, s);
}

// Top-left corner that centres the grid in a cell. Neighbouring sub-buttons
// overlap by one column, so centre on the 24 columns that stay visible.
QPoint iconOrigin(const Grid &g, int ox, int oy)
{
    int w = int(g.front().size()), h = int(g.size());
    return QPoint(ox + (24 - w + 1) / 2, oy + (24 - h + 1) / 2);
}

// The grid at design pixel at, s device pixels a pixel: at 2 the Scale2x grid, one
// character a device pixel.
void paintGrid(QImage &img, const Grid &design, QPoint at, int s)
{
    const Grid g = s == 2 ? scale2x(design) : design;
    for (int y = 0; y < int(g.size()); ++y)
        for (int x = 0; x < int(g[y].size()); ++x)
            if (g[y][x] != '.')
                img.setPixel(at.x() * s + x, at.y() * s + y, paletteColour(g[y][x]));
}

// Etched as disabled: the dark pixels of the icon in grey, over a white copy
// one pixel down and right. Light pixels (white, yellow, cyan fills) drop out
// so the outline keeps its inner detail instead of becoming a blob.
void paintEtched(QImage &img, const Grid &design, QPoint at, int s)
{
    const Grid g = s == 2 ? scale2x(design) : design;
    auto inMask = [&](int x, int y) {
        char c = g[y][x];
        if (c == '.')
            return false;
        return qGray(paletteColour(c)) < 160;
    };
    for (int pass = 0; pass < 2; ++pass) {
        int d = pass == 0 ? s : 0;
        QRgb c = pass == 0 ? Light : Shadow;
        for (int y = 0; y < int(g.size()); ++y)
            for (int x = 0; x < int(g[y].size()); ++x)
                if (inMask(x, y))
                    img.setPixel(at.x() * s + x + d, at.y() * s + y + d, c);
    }
}

// One row of a source picture: the normal, pressed and disabled cells.
void drawRow(QImage &img, int row, const Grid &icon, int s)
{
    int oy = row * Cell;

    raisedFace(img, 0, oy, s);
    paintGrid(img, icon, iconOrigin(icon, 0, oy), s);

    sunkenFace(img, Cell, oy, s);
    paintGrid(img, icon, iconOrigin(icon, Cell, oy) + QPoint(1, 1), s);

    raisedFace(img, 2 * Cell, oy, s);
    paintEtched(img, icon, iconOrigin(icon, 2 * Cell, oy), s);
}

QImage sourcePicture(const std::vector<Grid> &icons, int s)
{
    QImage img(3 * Cell * s, Cell * int(icons.size()) * s, QImage::Format_RGB32);
    for (int k = 0; k < int(icons.size()); ++k)
        drawRow(img, k, icons[k], s);
    return img;
}

// Exit stays the same in every state: the normal cell three times.
QImage exitPicture(int s)
{
    QImage img(3 * Cell * s, Cell * s, QImage::Format_RGB32);
    for (int c = 0; c < 3; ++c) {
        raisedFace(img, c * Cell, 0, s);
        paintGrid(img, Cross, iconOrigin(Cross, c * Cell, 0), s);
    }
    return img;
}

// The busy light shows a 25 x 25 window of this strip at offsets 0, 2, ...,
// 24 and then 0 again. A horizontal period of 13 makes offset 0 look like
// offset 26, so the wrap from 24 back to 0 is one more step of 2 and the
// stripes run on without a jump. At 2 device pixels a pixel the stripes are
// drawn along the finer diagonal, their blended edges one device pixel wide.
QImage stripesPicture(int s)
{
    const int period = 13 * s;
    const QRgb blue = 0xFF0000FF, mid = 0xFF8080FF, white = 0xFFFFFFFF;
    QImage img(2 * Cell * s, Cell * s, QImage::Format_RGB32);
    for (int y = 0; y < Cell * s; ++y) {
        for (int x = 0; x < 2 * Cell * s; ++x) {
            int p = (x + y) % period;
            QRgb c = p < 6 * s ? blue : p == 6 * s || p == 12 * s + s - 1 ? mid : white;
            img.setPixel(x, y, c);
        }
    }
    return img;
}

QImage atRestPicture(int s)
{
    QImage img(Cell * s, Cell * s, QImage::Format_RGB32);
    sunkenFace(img, 0, 0, s);
    paintGrid(img, Lamp, iconOrigin(Lamp, 0, 0) + QPoint(1, 1), s);
    return img;
}

// ---------------------------------------------------------------- application icon

// The application icon: a page with two chain links across its lower right corner.
const QColor IconOutline(0x3a, 0x3f, 0x4a);
const QColor IconPaper(0xfb, 0xfb, 0xf8);
const QColor IconFold(0xd4, 0xd7, 0xdd);
const QColor IconText(0x9a, 0xa0, 0xab);
const QColor IconLinkDark(0x12, 0x3e, 0x86);
const QColor IconLink(0x2f, 0x7b, 0xe0);
// One blue between the two, for links too thin for a rim.
const QColor IconLinkSmall(0x1f, 0x5f, 0xc4);

// At 16 pixels smooth drawing smears the chain into a blue blot, so that size is
// pixel art too, in the icon's own colours.
const Grid SmallIcon = {
    ".OOOOOOOO.......",
    ".OwwwwwwOO......",
    ".OwtttwwOfO.....",
    ".OwwwwwwOffO....",
    ".OwttttwOOOOO...",
    ".OwwwwwwwwwwBB..",
    ".OwtttttwwwBBBB.",
    ".OwwwwwwwwBBO.BB",
    ".OwttttwwBBwO.BB",
    ".OwwwwwwBBBBOBB.",
    ".OwtttwBBBwBBB..",
    ".OwwwwBBwBBBB...",
    ".OwwwBBwwwBBO...",
    ".OwwwBBwwBBwO...",
    ".OwwwwBBBBwwO...",
    ".OOOOOOBBOOOO...",
};

QRgb smallIconColour(char c)
{
    switch (c) {
    case 'O': return IconOutline.rgba();
    case 'w': return IconPaper.rgba();
    case 'f': return IconFold.rgba();
    case 't': return IconText.rgba();
    case 'D': return IconLinkDark.rgba();
    case 'L': return IconLink.rgba();
    case 'B': return IconLinkSmall.rgba();
    }
    std::fprintf(stderr, "unknown icon character '%c'\n", c);
    std::exit(2);
}

// Sizes from 22 up are drawn smoothly from a 256-unit design. Straight strokes sit
// on whole pixels (a stroke of odd width on a pixel's middle) and are never thinner
// than a pixel, so the page keeps sharp edges at the small sizes.
QImage applicationIcon(int px)
{
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (px == int(SmallIcon.size())) {
        for (int y = 0; y < px; ++y)
            for (int x = 0; x < px; ++x)
                if (SmallIcon[y][x] != '.')
                    img.setPixel(x, y, smallIconColour(SmallIcon[y][x]));
        return img;
    }

    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal scale = px / 256.0;
    auto stroke = [&](qreal units, int minPx) { return std::max<qreal>(minPx, std::round(units * scale)); };
    auto snap = [&](qreal units, qreal width) {
        const qreal v = units * scale;
        return int(width) % 2 ? std::floor(v) + 0.5 : std::round(v);
    };

    // The page, its top right corner folded down.
    const qreal edge = stroke(8, 1);
    const qreal left = snap(40, edge), top = snap(12, edge);
    const qreal right = snap(196, edge), bottom = snap(244, edge);
    const qreal dog = std::round(54 * scale);
    QPainterPath page;
    page.moveTo(left, top);
    page.lineTo(right - dog, top);
    page.lineTo(right, top + dog);
    page.lineTo(right, bottom);
    page.lineTo(left, bottom);
    page.closeSubpath();
    p.setPen(QPen(IconOutline, edge, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(IconPaper);
    p.drawPath(page);
    QPainterPath corner;
    corner.moveTo(right - dog, top);
    corner.lineTo(right - dog, top + dog);
    corner.lineTo(right, top + dog);
    corner.closeSubpath();
    p.setBrush(IconFold);
    p.drawPath(corner);

    // Lines of text, the lower ones short of the chain.
    const qreal line = stroke(12, 1);
    p.setPen(QPen(IconText, line, Qt::SolidLine, Qt::FlatCap));
    const qreal lineLeft = std::round(68 * scale);
    const struct { qreal y, end; } lines[] = {{62, 124}, {98, 168}, {134, 168}, {170, 104}, {206, 84}};
    for (const auto &l : lines) {
        const qreal y = snap(l.y, line);
        p.drawLine(QPointF(lineLeft, y), QPointF(std::round(l.end * scale), y));
    }

    // Two interlocked links along the rising diagonal. Each is a rounded bar drawn
    // as a thick dark stroke under a thinner light one; the first link is drawn
    // again over the second at their upper crossing, so they look hooked together.
    p.translate(170 * scale, 170 * scale);
    p.rotate(-45);
    const qreal half = 48 * scale, round = 26 * scale, reach = 30 * scale;
    const QRectF linkA(-reach - half, -round, 2 * half, 2 * round);
    const QRectF linkB(reach - half, -round, 2 * half, 2 * round);
    // Below 32 pixels a rim would blur the bar, so the links are one plain blue.
    const bool rimmed = px >= 32;
    const qreal bar = rimmed ? 20 * scale : 2, rim = 5 * scale;
    auto drawLink = [&](const QRectF &r) {
        p.setBrush(Qt::NoBrush);
        if (rimmed) {
            p.setPen(QPen(IconLinkDark, bar + 2 * rim));
            p.drawRoundedRect(r, round, round);
        }
        p.setPen(QPen(rimmed ? IconLink : IconLinkSmall, bar));
        p.drawRoundedRect(r, round, round);
    };
    drawLink(linkA);
    drawLink(linkB);
    p.save();
    p.setClipRect(QRectF(-round, -round - bar, 2 * round, 2 * bar));
    drawLink(linkA);
    p.restore();
    return img;
}

bool save(const QImage &img, const QString &dir, const char *name)
{
    QString path = QDir(dir).filePath(QString::fromLatin1(name));
    if (!img.convertToFormat(QImage::Format_RGB888).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s (%d x %d)\n", qPrintable(path), img.width(), img.height());
    return true;
}

// Icons keep their transparency, unlike the toolbar cells.
bool saveIcon(const QImage &img, const QString &iconDir)
{
    const QString sizeDir = QStringLiteral("hicolor/%1x%1/apps").arg(img.width());
    if (!QDir(iconDir).mkpath(sizeDir)) {
        std::fprintf(stderr, "cannot create %s/%s\n", qPrintable(iconDir), qPrintable(sizeDir));
        return false;
    }
    const QString path = QDir(iconDir).filePath(sizeDir + QStringLiteral("/quorvel.png"));
    if (!img.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s (%d x %d)\n", qPrintable(path), img.width(), img.height());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PICTUREDIR ICONDIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString iconDir = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    const Grid ArrowRight = mirrored(ArrowLeft);
    const Grid AddBookmark = overlay(PagesBolt, Bolt, 7, 0);
    const Grid Bookmarks = overlay(CardFile, DownArrow, 4, 0);

    struct Named { const char *name; const Grid *grid; };
    const Named all[] = {
        {"OpenFolder", &OpenFolder}, {"Floppy", &Floppy}, {"Printer", &Printer},
        {"House", &House}, {"ArrowLeft", &ArrowLeft}, {"Info", &Info},
        {"Reload", &Reload}, {"Stop", &Stop}, {"Funnel", &Funnel},
        {"Prongs", &Prongs}, {"Sliders", &Sliders}, {"Bookmarks", &Bookmarks},
        {"AddBookmark", &AddBookmark}, {"Chain", &Chain},
        {"Question", &Question}, {"Cross", &Cross}, {"Lamp", &Lamp},
    };
    for (const Named &n : all)
        checkGrid(n.name, *n.grid);
    checkGrid("SmallIcon", SmallIcon);
    if (SmallIcon.size() != 16 || SmallIcon.front().size() != 16) {
        std::fprintf(stderr, "SmallIcon: must be 16 x 16\n");
        return 2;
    }

    bool ok = true;
    // Each picture at its design size and, as NAME@2x.png, drawn at twice it.
    for (int scale : {1, 2}) {
        auto name = [scale](const char *file) {
            std::string n(file);
            if (scale == 2)
                n.insert(n.size() - 4, "@2x");
            return n;
        };
        ok &= save(sourcePicture({OpenFolder, Floppy, Printer}, scale), dir, name("file.png").c_str());
        ok &= save(sourcePicture({House, ArrowLeft, ArrowRight}, scale), dir, name("move.png").c_str());
        ok &= save(sourcePicture({Info, Reload, Stop}, scale), dir, name("act.png").c_str());
        ok &= save(sourcePicture({Funnel, Prongs, Sliders}, scale), dir, name("links.png").c_str());
        ok &= save(sourcePicture({Bookmarks, AddBookmark}, scale), dir, name("fave.png").c_str());
        ok &= save(sourcePicture({Chain, Question}, scale), dir, name("help.png").c_str());
        ok &= save(exitPicture(scale), dir, name("exit.png").c_str());
        ok &= save(stripesPicture(scale), dir, name("stripes.png").c_str());
        ok &= save(atRestPicture(scale), dir, name("atrest.png").c_str());
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        ok &= saveIcon(applicationIcon(size), iconDir);
    return ok ? 0 : 1;
}
