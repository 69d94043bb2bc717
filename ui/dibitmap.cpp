#include "ui/dibitmap.h"

#include "ui/resources.h"

#include <QPainter>

#include <cstring>
#include <limits>

namespace ui {

namespace {

// Assembles the value byte by byte, lowest first, so neither the alignment of the data nor the
// byte order of the machine matters.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr size_t kInfoHeader = 40;
constexpr size_t kCoreHeader = 12;
// Bigger than any picture of ours by far; keeps row arithmetic small.
constexpr int64_t kMaxSide = 1 << 15;

} // namespace

CDIBitmap::~CDIBitmap() = default;

bool CDIBitmap::ReadLayout(const uint8_t* data, size_t size, Layout& out) {
    if (data == nullptr || size < 4)
        return false;
    Layout l;
    l.headerSize = U32(data);
    if (l.headerSize == kInfoHeader) {
        if (size < kInfoHeader)
            return false;
        l.width = int32_t(U32(data + 4));
        l.height = int32_t(U32(data + 8));
        l.bitCount = U16(data + 14);
        l.compression = U32(data + 16);
        l.entrySize = 4;
        const uint32_t used = U32(data + 32);
        // Zero means the count follows from the bit depth, below. More than 256 becomes -1, which
        // is rejected after both header forms have been read.
        if (used != 0)
            l.colorCount = used > 256 ? -1 : int(used);
    } else {
        // The core header: anything that is not the 40-byte information
        // header is read as one, its size being the first word.
        if (l.headerSize < kCoreHeader || size < l.headerSize)
            return false;
        l.core = true;
        l.width = U16(data + 4);
        l.height = U16(data + 6);
        l.bitCount = U16(data + 10);
        l.entrySize = 3;
    }
    if (l.colorCount < 0)
        return false;
    // A 24-bit picture gets 0 here because its pixels hold their colours directly.
    if (l.colorCount == 0)
        l.colorCount = l.bitCount == 1 ? 2 : l.bitCount == 4 ? 16 : l.bitCount == 8 ? 256 : 0;
    if (l.bitCount != 1 && l.bitCount != 4 && l.bitCount != 8 && l.bitCount != 24)
        return false;
    if (l.compression != 0)
        return false;
    const int64_t w = l.width;
    // Widened before negating, because the lowest 32-bit height has no positive 32-bit
    // counterpart. A negative height means the rows are stored top down.
    const int64_t h = l.height < 0 ? -int64_t(l.height) : int64_t(l.height);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return false;
    // Rows are padded to whole 4-byte words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 =
    // 8 words, so 32 bytes.
    l.stride = size_t(((w * l.bitCount + 31) / 32) * 4);
    // Summed in 64 bits so that the comparison can't be fooled by wraparound. Extra bytes after
    // the last row are accepted.
    const uint64_t need = uint64_t(l.headerSize) + uint64_t(l.colorCount) * l.entrySize + uint64_t(l.stride) * uint64_t(h);
    if (need > size)
        return false;
    out = l;
    return true;
}

int CDIBitmap::LoadFromResource(unsigned id) {
    Free();
    const std::optional<QByteArray> bytes = FindBitmapResource(id);
    if (!bytes)
        return 0;
    return LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes->constData()), size_t(bytes->size()));
}

int CDIBitmap::LoadFromMemory(const uint8_t* data, size_t size) {
    Free();
    Layout l;
    if (!ReadLayout(data, size, l))
        return 0;
    block_.assign(data, data + size);
    layout_ = l;
    return 1;
}

int CDIBitmap::Free() {
    if (block_.empty())
        return 0;
    block_.clear();
    // clear() alone would keep the capacity, and with it the memory of a large picture.
    block_.shrink_to_fit();
    layout_ = Layout{};
    return 1;
}

QSize CDIBitmap::GetSize() const {
    if (IsEmpty())
        return {0, 0};
    return {int(layout_.width), int(layout_.height < 0 ? -layout_.height : layout_.height)};
}

int CDIBitmap::GetColorCount() const { return IsEmpty() ? 0 : layout_.colorCount; }

int CDIBitmap::GetBitCount() const { return IsEmpty() ? 0 : layout_.bitCount; }

size_t CDIBitmap::GetBitsOffset() const {
    return IsEmpty() ? 0 : layout_.headerSize + size_t(layout_.colorCount) * layout_.entrySize;
}

const uint8_t* CDIBitmap::GetBits() const { return IsEmpty() ? nullptr : block_.data() + GetBitsOffset(); }

int CDIBitmap::MakePalette(CPalette& palette) const {
    if (IsEmpty() || layout_.colorCount == 0)
        return 0;
    CPalette entries;
    entries.reserve(layout_.colorCount);
    const uint8_t* table = block_.data() + layout_.headerSize;
    for (int i = 0; i < layout_.colorCount; ++i) {
        const uint8_t* e = table + size_t(i) * layout_.entrySize;
        // The table stores blue, green, red; the fourth byte of a 4-byte entry is skipped.
        entries.append(qRgb(e[2], e[1], e[0]));
    }
    // Assigned only at the end, so a call that returns 0 leaves the caller's palette as it was.
    palette = std::move(entries);
    return 1;
}

QImage CDIBitmap::ToImage() const {
    if (IsEmpty())
        return {};
    const QSize size = GetSize();
    QImage image(size, QImage::Format_RGB32);
    CPalette table;
    MakePalette(table);
    const uint8_t* bits = GetBits();
    const bool bottomUp = layout_.height > 0;
    for (int y = 0; y < size.height(); ++y) {
        // In a bottom-up picture 10 rows high, output row 0 comes from stored row 9.
        const uint8_t* row = bits + size_t(bottomUp ? size.height() - 1 - y : y) * layout_.stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            int index = 0;
            switch (layout_.bitCount) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5.
            case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
            // Even pixels use the high half of the byte, odd ones the low half: x = 3 is the low
            // half of byte 1.
            case 4: index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F; break;
            case 8: index = row[x]; break;
            case 24: {
                const uint8_t* p = row + size_t(x) * 3;
                out[x] = qRgb(p[2], p[1], p[0]);
                // Continues the pixel loop, passing over the table lookup that would otherwise
                // overwrite this colour.
                continue;
            }
            }
            // An index past a short colour table draws black, as the
            // display would for an entry it does not have.
            out[x] = index < table.size() ? table[index] : qRgb(0, 0, 0);
        }
    }
    return image;
}

// The palette argument is ignored, since ToImage has already turned indices into colours. Without
// a source rectangle the whole picture is drawn; the result is 0 only for an empty picture or a
// source of height 0.
int CDIBitmap::Draw(QPainter& dc, const QRect& destination, const CPalette* /*palette*/, const QRect* source) const {
    if (IsEmpty())
        return 0;
    const QSize size = GetSize();
    const QRect src = source ? *source : QRect(QPoint(0, 0), size);
    const QImage image = ToImage();
    if (destination.width() == src.width() && destination.height() == src.height()) {
        // Unscaled copy of the source rectangle to the destination's origin.
        dc.drawImage(destination.topLeft(), image, QRect(src.topLeft(), destination.size()));
        return size.height();
    }
    // Stretch: whole pixels are repeated or deleted, never blended.
    dc.save();
    // Set between save and restore, so the caller's painter gets its own setting back.
    dc.setRenderHint(QPainter::SmoothPixmapTransform, false);
    dc.drawImage(destination, image, src);
    dc.restore();
    return src.height();
}

} // namespace ui
