#pragma once
// CDIBitmap: a device-independent bitmap held as one block of memory, a
// byte-for-byte copy of a bitmap resource without its file header:
//
//   header      40 bytes (information header) or 12 bytes (core header);
//               the first little-endian 32-bit word is the header's size
//   colour table  information header: 4 bytes an entry (blue, green, red, 0);
//                 core header: 3 bytes an entry (blue, green, red)
//   pixel rows  bottom-up, each padded to a multiple of 4 bytes
//
// Information header fields used (little-endian): width int32 at 4, height
// int32 at 8, bits per pixel uint16 at 14, compression uint32 at 16 (only 0,
// uncompressed, is drawn), colours used uint32 at 32.
// Core header fields: width uint16 at 4, height uint16 at 6, bits per pixel
// uint16 at 10.
//
// Colour count: the colours-used field when an information header sets it,
// else 2, 16 or 256 for 1, 4 or 8 bits per pixel, else 0 (no table).

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QtGui/qrgb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class QPainter;

namespace ui {

// A logical palette: the colour table's entries in table order.
using CPalette = QList<QRgb>;

class CDIBitmap {
public:
    CDIBitmap() = default;
    virtual ~CDIBitmap();
    CDIBitmap(const CDIBitmap&) = delete;
    CDIBitmap& operator=(const CDIBitmap&) = delete;

    // Frees the current block, then copies the bitmap resource `id` of the
    // program (ui/resources.h). 1 on success; 0 when the resource is absent
    // or its block is too short for the header, colour table and rows it
    // declares - the object is empty afterwards in every failure.
    int LoadFromResource(unsigned id);
    // The same from bytes in memory (a resource's bytes without file header).
    int LoadFromMemory(const uint8_t* data, size_t size);
    // 1 if a block was released, 0 if the object was empty.
    int Free();
    bool IsEmpty() const { return block_.empty(); }

    // Width and height in pixels from the header; 0 x 0 when empty.
    QSize GetSize() const;
    int GetColorCount() const;
    int GetBitCount() const;
    // Start of the pixel rows; null when empty.
    const uint8_t* GetBits() const;
    // Offset of the pixel rows from the start of the block (header size plus
    // colour-table size); 0 when empty.
    size_t GetBitsOffset() const;
    const std::vector<uint8_t>& Block() const { return block_; }

    // Fills `palette` with the colour table. Nonzero on success; 0 for an
    // empty object or a bitmap without colour table (palette left as it was).
    int MakePalette(CPalette& palette) const;

    // The pixels as an image, top row first (the rows turned the right way up).
    QImage ToImage() const;

    // Paints the `source` rectangle of the bitmap (the whole bitmap when
    // null) into `destination`. Equal sizes copy the pixels unscaled; other
    // sizes stretch, deleting or repeating whole pixels (no smoothing).
    // `palette`, when given, is used as the background palette: our drawing
    // surfaces are true-colour, so the colour table's values are drawn as they
    // are either way. Returns the scan lines drawn: the bitmap's height for
    // the unscaled copy, the source height for a stretch, 0 when empty.
    int Draw(QPainter& dc, const QRect& destination, const CPalette* palette = nullptr,
             const QRect* source = nullptr) const;

private:
    struct Layout {
        bool core = false;
        int32_t width = 0;
        int32_t height = 0; // as stored; negative = rows top-down
        int bitCount = 0;
        uint32_t compression = 0;
        int colorCount = 0;
        size_t headerSize = 0;
        size_t entrySize = 0;
        size_t stride = 0;
    };
    // Reads the header of `data`; false when the block cannot hold what the
    // header declares, or the pixel format is not one we draw.
    static bool ReadLayout(const uint8_t* data, size_t size, Layout& out);
    Layout layout_;
    std::vector<uint8_t> block_;
};

} // namespace ui
