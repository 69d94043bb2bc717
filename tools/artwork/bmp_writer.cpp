/*
 * Turns images into palette pictures and builds bitmap and icon files byte by byte. Reduce settles
 * the palette first and then gives each pixel an index into it; WriteBmp packs those indices into
 * padded rows. WriteIco takes full-colour images directly and needs no palette. Both writers
 * assemble the whole file in memory and call WriteFile last, so a picture that WriteBmp refuses
 * leaves an existing file untouched.
 */
#include "bmp_writer.h"

#include <QFile>

#include <algorithm>
#include <unordered_map>

namespace artwork {
namespace {

struct Box {
    std::vector<QRgb> colours; // with repeats: the pixels' weight
};

int Channel(QRgb c, int ch) { return ch == 0 ? qRed(c) : ch == 1 ? qGreen(c) : qBlue(c); }

// Adding n / 2 rounds to the nearest value: channel values 10 and 11 sum to 21, and (21 + 1) / 2
// gives 11. The divisor is at least 1, so an empty list gives black. qRgb sets alpha to 255, as
// the palette comparisons in Reduce need.
QRgb Mean(const std::vector<QRgb>& v) {
    uint64_t r = 0, g = 0, b = 0;
    for (QRgb c : v) {
        r += qRed(c);
        g += qGreen(c);
        b += qBlue(c);
    }
    const uint64_t n = std::max<uint64_t>(1, v.size());
    return qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n));
}

// The squared distance is enough because only the order matters. It is at most 9 * 255 * 255, well
// within an int, and ignores alpha.
int Distance(QRgb a, QRgb b) {
    // Weighted for the eye: green counts most, blue least.
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// Low byte first whatever the host's byte order; bits above the lower 16 are dropped.
void Put16(QByteArray& out, uint32_t v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}
void Put32(QByteArray& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// QFile buffers, so write can accept bytes that later fail to reach the disk; the flush brings
// that failure into the result. After a failure the old contents are already gone.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size() && f.flush();
}

} // namespace

Indexed Reduce(const QImage& source, int colours, const QList<QRgb>& forced) {
    // This format has four bytes a pixel, which is what lets both passes read scan lines as QRgb.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    Indexed out;
    out.width = image.width();
    out.height = image.height();
    // Forced colours go in first, so their palette indices follow the order of the list. Alpha is
    // set here and on the pixels so that equality depends on red, green and blue alone.
    for (QRgb c : forced)
        out.palette.append(c | 0xFF000000u);

    std::vector<QRgb> rest;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (!out.palette.contains(row[x] | 0xFF000000u))
                rest.push_back(row[x] | 0xFF000000u);
    }
    // Forced colours use up the budget: 16 colours with 4 forced leave 12 boxes. With no room
    // left, the other pixels just map to the nearest forced colour.
    const int room = colours - int(out.palette.size());
    if (room > 0 && !rest.empty()) {
        // Median cut: split the box with the widest channel range at its
        // median until there are enough boxes; each box gives its mean.
        std::vector<Box> boxes(1);
        boxes[0].colours = std::move(rest);
        while (int(boxes.size()) < room) {
            int best = -1, bestRange = 0, bestChannel = 0;
            for (int i = 0; i < int(boxes.size()); ++i) {
                if (boxes[i].colours.size() < 2)
                    continue;
                for (int ch = 0; ch < 3; ++ch) {
                    auto [lo, hi] = std::minmax_element(boxes[i].colours.begin(), boxes[i].colours.end(),
                                                        [ch](QRgb a, QRgb b) { return Channel(a, ch) < Channel(b, ch); });
                    const int range = Channel(*hi, ch) - Channel(*lo, ch);
                    if (range > bestRange) {
                        bestRange = range;
                        best = i;
                        bestChannel = ch;
                    }
                }
            }
            // A box of identical colours has range 0, which never beats bestRange. When no box can
            // be split the loop ends early, with fewer boxes than room.
            if (best < 0)
                break;
            auto& v = boxes[best].colours;
            // The box has at least two pixels, so neither half is empty: 5 pixels split into 2 and
            // 3. nth_element only partitions, and equal values may fall on both sides.
            const size_t mid = v.size() / 2;
            std::nth_element(v.begin(), v.begin() + long(mid), v.end(),
                             [ch = bestChannel](QRgb a, QRgb b) { return Channel(a, ch) < Channel(b, ch); });
            Box upper;
            upper.colours.assign(v.begin() + long(mid), v.end());
            v.resize(mid);
            // May reallocate boxes and leave v dangling, so v must not be used after this.
            boxes.push_back(std::move(upper));
        }
        for (const Box& b : boxes) {
            const QRgb m = Mean(b.colours);
            // Two boxes can have the same mean, or a mean can equal a forced colour; the palette
            // then ends up shorter.
            if (!out.palette.contains(m))
                out.palette.append(m);
        }
    }
    if (out.palette.isEmpty())
        out.palette.append(qRgb(0, 0, 0));

    // Remembers the answer for each distinct colour, so the palette is searched once per colour,
    // not per pixel. Indices are one byte, which limits the palette to 256 entries.
    std::unordered_map<QRgb, uint8_t> nearest;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = row[x] | 0xFF000000u;
            auto it = nearest.find(c);
            if (it == nearest.end()) {
                int bestIndex = 0, bestDistance = INT32_MAX;
                for (int i = 0; i < int(out.palette.size()); ++i) {
                    const int d = Distance(c, out.palette[i]);
                    // Strictly less, so the lowest index wins a tie.
                    if (d < bestDistance) {
                        bestDistance = d;
                        bestIndex = i;
                    }
                }
                it = nearest.emplace(c, uint8_t(bestIndex)).first;
            }
            out.pixels[size_t(y) * size_t(out.width) + size_t(x)] = it->second;
        }
    }
    return out;
}

bool WriteBmp(const QString& path, const Indexed& picture, int bitCount, int colorsUsed) {
    const int tableEntries = colorsUsed != 0 ? colorsUsed : (1 << bitCount);
    if (picture.palette.size() > tableEntries)
        return false;
    // Rounds up to whole 32-bit units: 10 pixels at 4 bits are 40 bits, (40 + 31) / 32 = 2, so 8
    // bytes.
    const int stride = ((picture.width * bitCount + 31) / 32) * 4;
    const uint32_t pixelOffset = 14 + 40 + uint32_t(tableEntries) * 4;
    const uint32_t fileSize = pixelOffset + uint32_t(stride) * uint32_t(picture.height);
    QByteArray out;
    out.append("BM");
    Put32(out, fileSize);
    Put32(out, 0);
    Put32(out, pixelOffset);
    Put32(out, 40);              // header size
    Put32(out, uint32_t(picture.width));
    Put32(out, uint32_t(picture.height)); // positive: rows bottom-up
    Put16(out, 1);               // planes
    Put16(out, uint16_t(bitCount));
    Put32(out, 0);               // uncompressed
    Put32(out, uint32_t(stride) * uint32_t(picture.height));
    Put32(out, 3780);            // 96 dots an inch, in dots a metre
    Put32(out, 3780);
    Put32(out, uint32_t(colorsUsed));
    Put32(out, 0);               // all colours important
    for (int i = 0; i < tableEntries; ++i) {
        const QRgb c = i < picture.palette.size() ? picture.palette[i] : qRgb(0, 0, 0);
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        out.append(char(0));
    }
    for (int y = picture.height - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        const uint8_t* src = picture.pixels.data() + size_t(y) * size_t(picture.width);
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t v = src[x];
            switch (bitCount) {
            // The leftmost pixel takes the highest bit: x = 10 goes to byte 1, shifted by 5. The
            // row must start zeroed because bits are ORed in.
            case 1: row[x >> 3] = char(uint8_t(row[x >> 3]) | ((v & 1) << (7 - (x & 7)))); break;
            // Even x takes the high half: indices 3 and 10 make 0x3A.
            case 4: row[x >> 1] = char(uint8_t(row[x >> 1]) | ((v & 0x0F) << ((x & 1) ? 0 : 4))); break;
            default: row[x] = char(v); break;
            }
        }
        out.append(row);
    }
    return WriteFile(path, out);
}

bool WriteIco(const QString& path, const QList<QImage>& images) {
    QByteArray dir, data;
    Put16(dir, 0);
    Put16(dir, 1); // icon
    Put16(dir, uint16_t(images.size()));
    // Image data starts after the whole directory: two images give 6 + 32 = 38.
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (const QImage& source : images) {
        const QImage img = source.convertToFormat(QImage::Format_ARGB32);
        // The width also serves as the height, so images must be square.
        const int n = img.width();
        QByteArray entry;
        Put32(entry, 40);
        Put32(entry, uint32_t(n));
        Put32(entry, uint32_t(2 * n)); // colour rows and mask rows
        Put16(entry, 1);
        Put16(entry, 32);
        Put32(entry, 0);
        Put32(entry, 0);
        Put32(entry, 0);
        Put32(entry, 0);
        Put32(entry, 0);
        Put32(entry, 0);
        for (int y = n - 1; y >= 0; --y) {
            const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < n; ++x) {
                entry.append(char(qBlue(row[x])));
                entry.append(char(qGreen(row[x])));
                entry.append(char(qRed(row[x])));
                entry.append(char(qAlpha(row[x])));
            }
        }
        const int maskStride = ((n + 31) / 32) * 4;
        for (int y = n - 1; y >= 0; --y) {
            // A set bit marks a transparent pixel: alpha 127 sets it, 128 does not. Mask rows are
            // padded to 4 bytes like colour rows.
            QByteArray mask(maskStride, '\0');
            const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < n; ++x)
                if (qAlpha(row[x]) < 128)
                    mask[x >> 3] = char(uint8_t(mask[x >> 3]) | (0x80 >> (x & 7)));
            entry.append(mask);
        }
        // One byte cannot hold 256, so the format writes it as 0.
        dir.append(char(n >= 256 ? 0 : n));
        dir.append(char(n >= 256 ? 0 : n));
        dir.append(char(0));
        dir.append(char(0));
        Put16(dir, 1);
        Put16(dir, 32);
        Put32(dir, uint32_t(entry.size()));
        Put32(dir, offset);
        // A 32-pixel image takes 40 + 4096 + 128 = 4264 bytes, so the next one starts that much
        // further on.
        offset += uint32_t(entry.size());
        data.append(entry);
    }
    return WriteFile(path, dir + data);
}

} // namespace artwork
