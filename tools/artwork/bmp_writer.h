#pragma once
// Writing the program's pictures: colour reduction to a palette and the two
// file forms the resources use.
//
// .bmp: file header (14 bytes: "BM", file size, 0, offset of the pixels),
// information header (40 bytes), colour table (4 bytes an entry: blue,
// green, red, 0), pixel rows bottom-up, each padded to 4 bytes.
// .ico: icon directory (6 bytes: 0, 1, count), one 16-byte entry per image
// (width, height, 0, 0, planes 1, 32 bits, size, offset), then each image as
// a 32-bit information-header bitmap of twice its height: the BGRA rows
// bottom-up, then the 1-bit transparency mask.

#include <QImage>
#include <QList>
#include <QString>
#include <QtGui/qrgb.h>

#include <vector>

namespace artwork {

struct Indexed {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // one palette index a pixel, top row first
    QList<QRgb> palette;
};

// Reduces `image` to at most `colours` colours: every colour of `forced` is
// kept exactly (flat areas that patches are drawn over must match them to
// the bit), the rest is chosen by median cut from the image's other pixels.
Indexed Reduce(const QImage& image, int colours, const QList<QRgb>& forced = {});

// Writes `picture` with `bitCount` bits a pixel (1, 4 or 8). `colorsUsed` is
// the header's colours-used field (0: the table has 2^bitCount entries and
// the palette is padded with black).
bool WriteBmp(const QString& path, const Indexed& picture, int bitCount, int colorsUsed);

// Writes an icon file with one 32-bit image per entry of `images` (square,
// at most 256 pixels).
bool WriteIco(const QString& path, const QList<QImage>& images);

} // namespace artwork
