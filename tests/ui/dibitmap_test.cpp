// CDIBitmap: both header forms, each pixel depth, colour-table counts,
// bottom-up rows, the unscaled copy and the stretch, missing and damaged
// resources.

#include "ui/dibitmap.h"
#include "ui/resources.h"
#include "ui_test_support.h"

#include <QPainter>
#include <gtest/gtest.h>

using ui::CDIBitmap;
using ui::CPalette;
using ui::ScopedResourceOverride;

namespace {

using uitest::BuildDib;
using uitest::DibSpec;
using uitest::Pixel;

// Loads small bitmaps, written out by hand or made by BuildDib, into CDIBitmap and checks sizes,
// colour counts, offsets, decoded pixels, palettes and drawing. Colours are read back through
// Pixel as 0xRRGGBB numbers without alpha. The drawing tests share a fixture with a three-pixel
// source and a black canvas, and the resource tests hide or replace bitmaps for as long as a
// ScopedResourceOverride lives. Loading gives 1 or 0, and after a failed load the object must be
// empty.
const uint8_t* Bytes(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

// A 2 x 2 picture with a core header, one bit a pixel.
const uint8_t kCore1Bit[] = {
    0x0C, 0x00, 0x00, 0x00, // header size 12: the core header
    0x02, 0x00,             // width 2
    0x02, 0x00,             // height 2
    0x01, 0x00,             // planes 1
    0x01, 0x00,             // 1 bit a pixel: a table of 2 entries
    0x00, 0x00, 0xFF,       // colour 0: blue 0, green 0, red 255
    0xFF, 0xFF, 0xFF,       // colour 1: white
    0x40, 0x00, 0x00, 0x00, // first stored row = bottom row: pixels 0, 1
    0x80, 0x00, 0x00, 0x00, // second stored row = top row: pixels 1, 0
};

// Rows are padded to 4 bytes, though two pixels need only two bits, and pixels run from the top
// bit down: 0x40 is 0, 1 and 0x80 is 1, 0.
TEST(DIBitmap, ACoreHeaderBitmapReadsItsThreeByteTableAndBottomUpRows) {
    CDIBitmap bitmap;
    ASSERT_EQ(bitmap.LoadFromMemory(kCore1Bit, sizeof kCore1Bit), 1);
    EXPECT_EQ(bitmap.GetSize(), QSize(2, 2));
    EXPECT_EQ(bitmap.GetColorCount(), 2);
    // Two 3-byte entries after the 12-byte header put the rows at offset 18.
    EXPECT_EQ(bitmap.GetBits(), bitmap.Block().data() + 12 + 2 * 3);
    const QImage image = bitmap.ToImage();
    EXPECT_EQ(Pixel(image, 0, 0), 0xFFFFFFu); // top row: white, red
    EXPECT_EQ(Pixel(image, 1, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(image, 0, 1), 0xFF0000u); // bottom row: red, white
    EXPECT_EQ(Pixel(image, 1, 1), 0xFFFFFFu);
    CPalette palette;
    ASSERT_NE(bitmap.MakePalette(palette), 0);
    // The table stores blue, green, red, so 00 00 FF must come out as red.
    EXPECT_EQ(palette, (CPalette{qRgb(255, 0, 0), qRgb(255, 255, 255)}));
}

// Every depth and both header forms: a 5 x 3 picture whose pixels name
// their table entries (or colours, at 24 bits), checked after decoding.
struct DepthCase {
    // Also becomes the suffix of the test's name, so it must be unique and should hold letters and
    // digits only.
    const char* name;
    // True for the 12-byte header with 3-byte table entries, false for the 40-byte header with
    // 4-byte entries.
    bool core;
    int bits;
    // 0 stands for the full table of the depth: 2, 16 or 256 entries, and none at 24 bits.
    uint32_t colorsUsed;
    int tableEntries;  // what the file holds
    int colorCount;    // what GetColorCount must say
};

// googletest finds this through the argument's namespace and prints the name instead of the
// struct's raw bytes.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class DIBitmapDepths : public ::testing::TestWithParam<DepthCase> {};

// Builds a picture from the case, loads it and compares each decoded pixel with the value kept in
// s.rows, which lists the rows from the top.
TEST_P(DIBitmapDepths, EachDepthDecodesItsPixelsAndFindsItsRows) {
    const DepthCase& c = GetParam();
    DibSpec s;
    s.core = c.core;
    s.width = 5;
    s.height = 3;
    s.bits = c.bits;
    s.colorsUsed = c.colorsUsed;
    // The channels change by different steps, so entry 1 is red 7, green 254, blue 13, and a
    // swapped channel or a neighbouring entry shows as a wrong colour.
    for (int i = 0; i < c.tableEntries; ++i)
        s.table.push_back(qRgb(i * 7 % 256, 255 - i, i * 13 % 256));
    // Keeps each index inside both the table and the depth: 4 bits with 13 colours gives 13, so
    // the 15 pixels run 0 to 12, then 0 and 1. At 24 bits it is 0, but the modulo is not evaluated
    // there.
    const int levels = c.bits == 24 ? 0 : std::min(c.tableEntries, 1 << c.bits);
    for (int y = 0; y < 3; ++y) {
        std::vector<uint32_t> row;
        // At 24 bits the value is the colour itself and differs for each pixel: x 2, y 1 gives
        // 0x204060 + 2 = 0x204062.
        for (int x = 0; x < 5; ++x)
            row.push_back(c.bits == 24 ? uint32_t(0x102030 * (y + 1) + x) : uint32_t((y * 5 + x) % levels));
        s.rows.push_back(row);
    }
    const QByteArray dib = BuildDib(s);
    CDIBitmap bitmap;
    ASSERT_EQ(bitmap.LoadFromMemory(Bytes(dib), size_t(dib.size())), 1);
    EXPECT_EQ(bitmap.GetSize(), QSize(5, 3));
    EXPECT_EQ(bitmap.GetColorCount(), c.colorCount);
    const size_t header = c.core ? 12 : 40;
    // With 13 of 16 colours the rows start at 40 + 52 = 92; counting a full table would give 104
    // and read every pixel from 12 bytes too far.
    EXPECT_EQ(bitmap.GetBitsOffset(), header + size_t(c.tableEntries) * (c.core ? 3 : 4));
    const QImage image = bitmap.ToImage();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint32_t v = s.rows[size_t(y)][size_t(x)];
            // Table colours from qRgb carry an alpha of 255, which is masked off to match Pixel.
            const QRgb want = c.bits == 24 ? v : s.table[v] & 0xFFFFFF;
            EXPECT_EQ(Pixel(image, x, y), want) << "pixel " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    AllForms, DIBitmapDepths,
    ::testing::Values(DepthCase{"info1", false, 1, 0, 2, 2}, DepthCase{"info4", false, 4, 0, 16, 16},
                      DepthCase{"info8", false, 8, 0, 256, 256}, DepthCase{"info24", false, 24, 0, 0, 0},
                      DepthCase{"core1", true, 1, 0, 2, 2}, DepthCase{"core4", true, 4, 0, 16, 16},
                      DepthCase{"core8", true, 8, 0, 256, 256}, DepthCase{"core24", true, 24, 0, 0, 0},
                      // 13 colours used, as in pictures 113 (4 bits) and 137 (8 bits):
                      // the pixel rows start 40 + 13 x 4 bytes in.
                      DepthCase{"info4used13", false, 4, 13, 13, 13},
                      DepthCase{"info8used13", false, 8, 13, 13, 13},
                      DepthCase{"info8used3", false, 8, 3, 3, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DIBitmap, ACoreHeaderPictureDrawsLikeTheSamePictureWithAnInformationHeader) {
    DibSpec s;
    s.width = 4;
    s.height = 2;
    s.bits = 4;
    s.table = {qRgb(0, 0, 0), qRgb(0, 255, 255), qRgb(200, 10, 10), qRgb(10, 200, 10)};
    // A core header has no field for the colours used, so a 4-bit picture needs all 16 entries. No
    // pixel uses the twelve added here.
    s.table.resize(16, qRgb(1, 2, 3));
    s.rows = {{0, 1, 2, 3}, {3, 2, 1, 0}};
    const QByteArray info = BuildDib(s);
    s.core = true;
    const QByteArray core = BuildDib(s);
    CDIBitmap a, b;
    ASSERT_EQ(a.LoadFromMemory(Bytes(info), size_t(info.size())), 1);
    ASSERT_EQ(b.LoadFromMemory(Bytes(core), size_t(core.size())), 1);
    EXPECT_EQ(a.GetSize(), b.GetSize());
    uitest::App();
    QImage da(6, 4, QImage::Format_RGB32), db(6, 4, QImage::Format_RGB32);
    // Both canvases get the same fill, as a new QImage is uninitialised and the border around the
    // picture is compared too.
    da.fill(Qt::gray);
    db.fill(Qt::gray);
    QPainter pa(&da), pb(&db);
    // For these unscaled copies the result is the number of rows: 2 here, 1 in the fixture below.
    EXPECT_EQ(a.Draw(pa, QRect(1, 1, 4, 2)), 2);
    EXPECT_EQ(b.Draw(pb, QRect(1, 1, 4, 2)), 2);
    // Painting ends before the images are read.
    pa.end();
    pb.end();
    EXPECT_EQ(da, db);
    // The picture starts at 1, 1, so this is its pixel 1, 0 with index 1. Two canvases left grey
    // would be equal, but would fail here.
    EXPECT_EQ(Pixel(da, 2, 1), 0x00FFFFu);
}

TEST(DIBitmap, APictureOfTwentyFourBitsHasNoColourTableAndMakesNoPalette) {
    DibSpec s;
    s.bits = 24;
    s.rows = {{0x123456}};
    const QByteArray dib = BuildDib(s);
    CDIBitmap bitmap;
    ASSERT_EQ(bitmap.LoadFromMemory(Bytes(dib), size_t(dib.size())), 1);
    EXPECT_EQ(bitmap.GetColorCount(), 0);
    // Holds one entry beforehand, so that a call that emptied it would be noticed.
    CPalette palette{qRgb(9, 9, 9)};
    EXPECT_EQ(bitmap.MakePalette(palette), 0);
    EXPECT_EQ(palette.size(), 1); // left as it was
}

// Source: one row, red | green | blue.
class DIBitmapDraw : public ::testing::Test {
protected:
    // dib is gone when SetUp returns, so the tests count on the loaded bitmap not needing it any
    // more. The black fill lets them tell untouched pixels from drawn ones.
    void SetUp() override {
        uitest::App();
        DibSpec s;
        s.width = 3;
        s.height = 1;
        s.bits = 24;
        s.rows = {{0xFF0000, 0x00FF00, 0x0000FF}};
        const QByteArray dib = BuildDib(s);
        ASSERT_EQ(bitmap.LoadFromMemory(Bytes(dib), size_t(dib.size())), 1);
        canvas = QImage(8, 3, QImage::Format_RGB32);
        canvas.fill(Qt::black);
    }
    // The painter lives only for this call, so painting has ended when a test reads the canvas.
    // Without a source rectangle the whole picture is drawn.
    int DrawInto(const QRect& destination, const QRect* source = nullptr) {
        QPainter p(&canvas);
        return bitmap.Draw(p, destination, nullptr, source);
    }
    CDIBitmap bitmap;
    QImage canvas;
};

TEST_F(DIBitmapDraw, TheSameSizeCopiesPixelForPixel) {
    EXPECT_EQ(DrawInto(QRect(2, 1, 3, 1)), 1);
    EXPECT_EQ(Pixel(canvas, 1, 1), 0x000000u);
    EXPECT_EQ(Pixel(canvas, 2, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(canvas, 3, 1), 0x00FF00u);
    EXPECT_EQ(Pixel(canvas, 4, 1), 0x0000FFu);
    EXPECT_EQ(Pixel(canvas, 5, 1), 0x000000u);
}

// One of the three source pixels has to appear twice. The test fixes the two ends and leaves open
// which one is doubled.
TEST_F(DIBitmapDraw, ADestinationOnePixelWiderStretchesTheSource) {
    DrawInto(QRect(0, 0, 4, 1));
    // Four pixels from three, each a source pixel unblended.
    EXPECT_EQ(Pixel(canvas, 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(canvas, 3, 0), 0x0000FFu);
    for (int x = 0; x < 4; ++x) {
        const QRgb c = Pixel(canvas, x, 0);
        EXPECT_TRUE(c == 0xFF0000u || c == 0x00FF00u || c == 0x0000FFu) << "blended pixel at " << x;
    }
    EXPECT_EQ(Pixel(canvas, 4, 0), 0x000000u);
}

TEST_F(DIBitmapDraw, ASourceRectangleCopiesOnlyThatPart) {
    const QRect source(1, 0, 2, 1);
    DrawInto(QRect(0, 2, 2, 1), &source);
    EXPECT_EQ(Pixel(canvas, 0, 2), 0x00FF00u);
    EXPECT_EQ(Pixel(canvas, 1, 2), 0x0000FFu);
    EXPECT_EQ(Pixel(canvas, 2, 2), 0x000000u);
}

TEST_F(DIBitmapDraw, AnEmptyBitmapDrawsNothing) {
    // The first call has a picture to free and gives 1; the second finds none and gives 0.
    EXPECT_EQ(bitmap.Free(), 1);
    EXPECT_EQ(bitmap.Free(), 0);
    EXPECT_EQ(DrawInto(QRect(0, 0, 3, 1)), 0);
    EXPECT_EQ(Pixel(canvas, 0, 0), 0x000000u);
    EXPECT_EQ(bitmap.GetSize(), QSize(0, 0));
    EXPECT_EQ(bitmap.GetBits(), nullptr);
}

TEST(DIBitmap, AMissingResourceFailsAndLeavesTheObjectEmpty) {
    CDIBitmap bitmap;
    // Starts from a loaded picture, so the failed load must also drop the old one.
    ASSERT_EQ(bitmap.LoadFromMemory(kCore1Bit, sizeof kCore1Bit), 1);
    ScopedResourceOverride resources;
    resources.HideBitmap(4000);
    EXPECT_EQ(bitmap.LoadFromResource(4000), 0);
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(bitmap.GetColorCount(), 0);
}

TEST(DIBitmap, ABlockShorterThanItsHeaderTableAndRowsIsRefused) {
    // 26 bytes: 12 of header, 6 of table and two rows of 4. Cutting at 14 leaves 2 table bytes,
    // and cutting at 8 ends inside the header.
    const QByteArray whole(reinterpret_cast<const char*>(kCore1Bit), sizeof kCore1Bit);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"one byte of the last row missing", whole.left(whole.size() - 1)},
        {"the colour table cut", whole.left(14)},
        {"the header cut", whole.left(8)},
        {"nothing", QByteArray()},
    };
    for (const auto& c : cases) {
        CDIBitmap bitmap;
        EXPECT_EQ(bitmap.LoadFromMemory(Bytes(c.bytes), size_t(c.bytes.size())), 0) << c.what;
        EXPECT_TRUE(bitmap.IsEmpty()) << c.what;
    }
    // A colours-used field larger than an 8-bit table can be.
    DibSpec s;
    // The table stays empty, while 100000 entries of 4 bytes would take 400000 bytes.
    s.colorsUsed = 100000;
    s.rows = {{0}};
    const QByteArray huge = BuildDib(s);
    CDIBitmap bitmap;
    EXPECT_EQ(bitmap.LoadFromMemory(Bytes(huge), size_t(huge.size())), 0);
}

TEST(DIBitmap, ResourcesAreFoundByIdWithoutTheirFileHeader) {
    CDIBitmap bitmap;
    ASSERT_EQ(bitmap.LoadFromResource(127), 1);
    EXPECT_EQ(bitmap.GetSize(), QSize(328, 290));
    // The first byte is the low byte of the header size; a file header would begin with the letter
    // B, 66.
    EXPECT_EQ(uint8_t(bitmap.Block()[0]), 40); // the information header comes first
    ScopedResourceOverride resources;
    // Takes the place of the bitmap with the same id, so the second load must replace the picture
    // already held.
    resources.AddBitmap(127, QByteArray(reinterpret_cast<const char*>(kCore1Bit), sizeof kCore1Bit));
    ASSERT_EQ(bitmap.LoadFromResource(127), 1);
    EXPECT_EQ(bitmap.GetSize(), QSize(2, 2));
}

} // namespace
