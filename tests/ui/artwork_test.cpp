// The committed pictures: the sizes and colour depths the dialogs are laid
// out for, and patches that match the places they are drawn over.

#include "ui/dibitmap.h"
#include "ui/resources.h"
#include "ui_test_support.h"

#include <QPainter>
#include <gtest/gtest.h>

using ui::CDIBitmap;
using ui::LoadIconResource;

namespace {

struct PictureCase {
    unsigned id;
    int width;
    int height;
    int bits;
    int colours; // the colour count the header gives
};

TEST(Artwork, EveryPictureHasItsSizeDepthAndColourCount) {
    const PictureCase cases[] = {
        {109, 342, 342, 8, 256}, {113, 328, 290, 4, 13}, {114, 638, 305, 8, 256}, {123, 638, 305, 8, 256},
        {127, 328, 290, 8, 256}, {128, 37, 37, 8, 256},  {129, 37, 37, 8, 256},   {130, 37, 37, 8, 256},
        {131, 37, 37, 8, 256},   {132, 37, 37, 8, 256},  {133, 37, 37, 8, 256},   {134, 37, 37, 8, 256},
        {135, 37, 37, 8, 256},   {136, 260, 30, 4, 16},  {137, 328, 370, 8, 13},  {152, 32, 32, 4, 16},
        {153, 32, 32, 4, 16},    {154, 148, 17, 8, 256}, {157, 328, 400, 8, 256},
    };
    for (const PictureCase& c : cases) {
        CDIBitmap bitmap;
        ASSERT_EQ(bitmap.LoadFromResource(c.id), 1) << "bitmap " << c.id;
        EXPECT_EQ(bitmap.GetSize(), QSize(c.width, c.height)) << "bitmap " << c.id;
        EXPECT_EQ(bitmap.GetBitCount(), c.bits) << "bitmap " << c.id;
        EXPECT_EQ(bitmap.GetColorCount(), c.colours) << "bitmap " << c.id;
    }
}

TEST(Artwork, EveryIconIsThereAtThirtyTwoPixels) {
    uitest::App();
    for (unsigned id : {2u, 115u, 117u, 118u, 121u, 122u, 142u, 144u}) {
        const QPixmap icon = LoadIconResource(id, 32);
        ASSERT_FALSE(icon.isNull()) << "icon " << id;
        EXPECT_EQ(icon.size(), QSize(32, 32)) << "icon " << id;
    }
    EXPECT_TRUE(LoadIconResource(9999).isNull());
}

// Where the name panel (136) and the free-memory patch (154) are drawn, the
// background must already be the patch's colour, or the patch would show
// as a box.
TEST(Artwork, PatchesMatchTheBackgroundsTheyAreDrawnOver) {
    uitest::App();
    CDIBitmap namePatch, freePatch;
    ASSERT_EQ(namePatch.LoadFromResource(136), 1);
    ASSERT_EQ(freePatch.LoadFromResource(154), 1);
    const QRgb nameColour = namePatch.ToImage().pixel(0, 0);
    const QRgb freeColour = freePatch.ToImage().pixel(0, 0);
    const struct {
        unsigned background;
        QRect place;
        QRgb colour;
    } places[] = {
        {113, {47, 10, 260, 30}, nameColour},  {137, {47, 50, 260, 30}, nameColour},
        {114, {47, 10, 260, 30}, nameColour},  {114, {375, 10, 260, 30}, nameColour},
        {123, {47, 10, 260, 30}, nameColour},  {123, {375, 10, 260, 30}, nameColour},
        {157, {45, 120, 260, 30}, nameColour}, {157, {50, 45, 260, 30}, nameColour},
        // The free-memory text starts 12 pixels left of its patch.
        {137, {38, 22, 160, 17}, freeColour},  {157, {38, 22, 160, 17}, freeColour},
    };
    for (const auto& p : places) {
        CDIBitmap bitmap;
        ASSERT_EQ(bitmap.LoadFromResource(p.background), 1);
        const QImage image = bitmap.ToImage();
        int wrong = 0;
        for (int y = p.place.top(); y <= p.place.bottom(); ++y)
            for (int x = p.place.left(); x <= p.place.right(); ++x)
                wrong += image.pixel(x, y) != p.colour;
        EXPECT_EQ(wrong, 0) << "background " << p.background << " at " << p.place.x() << "," << p.place.y();
    }
}

} // namespace
