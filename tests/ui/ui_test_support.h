#pragma once
// Shared by the ui tests: one QApplication for the whole program, and a
// builder of device-independent bitmaps in memory.

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QtGui/qrgb.h>

#include <cstdint>
#include <vector>

namespace uitest {

inline QApplication& App() {
    // Headless, also when the test runs outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct DibSpec {
    bool core = false;          // 12-byte core header instead of the 40-byte one
    int width = 1;
    int height = 1;
    int bits = 8;
    uint32_t colorsUsed = 0;    // information header only
    std::vector<QRgb> table;    // written in full, 3 or 4 bytes an entry
    // Pixel values, top row first: palette indexes, or 0xRRGGBB at 24 bits.
    std::vector<std::vector<uint32_t>> rows;
};

inline void Put16(QByteArray& b, uint32_t v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
inline void Put32(QByteArray& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

inline QByteArray BuildDib(const DibSpec& s) {
    QByteArray b;
    if (s.core) {
        Put32(b, 12);
        Put16(b, uint32_t(s.width));
        Put16(b, uint32_t(s.height));
        Put16(b, 1);
        Put16(b, uint32_t(s.bits));
    } else {
        Put32(b, 40);
        Put32(b, uint32_t(s.width));
        Put32(b, uint32_t(s.height));
        Put16(b, 1);
        Put16(b, uint32_t(s.bits));
        for (int i = 0; i < 4; ++i)
            Put32(b, 0); // compression, image size, resolution
        Put32(b, s.colorsUsed);
        Put32(b, 0);
    }
    for (QRgb c : s.table) {
        b.append(char(qBlue(c)));
        b.append(char(qGreen(c)));
        b.append(char(qRed(c)));
        if (!s.core)
            b.append(char(0));
    }
    const int stride = ((s.width * s.bits + 31) / 32) * 4;
    for (int y = s.height - 1; y >= 0; --y) { // stored bottom row first
        QByteArray row(stride, '\0');
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = s.rows[size_t(y)][size_t(x)];
            switch (s.bits) {
            case 1: row[x / 8] = char(uint8_t(row[x / 8]) | ((v & 1) << (7 - x % 8))); break;
            case 4: row[x / 2] = char(uint8_t(row[x / 2]) | ((v & 15) << (x % 2 ? 0 : 4))); break;
            case 8: row[x] = char(v); break;
            case 24:
                row[3 * x] = char(v & 0xFF);
                row[3 * x + 1] = char((v >> 8) & 0xFF);
                row[3 * x + 2] = char((v >> 16) & 0xFF);
                break;
            }
        }
        b.append(row);
    }
    return b;
}

inline QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

} // namespace uitest
