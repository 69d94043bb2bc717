// The splash and About box: the picture, with the version of the build drawn
// on the line the picture leaves for it.

#include "app/splash_dlg.h"
#include "support/run_process.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>

using app::CSplashDlg;

namespace {

// The brightest green of a rectangle of `image`: the lettering of the
// splash is a light teal, its background a dark one with faint dots.
int BrightestGreen(const QImage& image, const QRect& rect) {
    int brightest = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) brightest = std::max(brightest, qGreen(image.pixel(x, y)));
    return brightest;
}

TEST(Splash, ShowsTheVersionTheProgramReportsOnALineThePictureLeavesEmpty) {
    // "novodesk 0.1.0" from the program of this build.
    const testsupport::ProcessResult version = testsupport::RunProgram("novodesk", {"--version"});
    ASSERT_EQ(version.status, 0) << version.err;
    const std::string reported = version.out.substr(version.out.find(' ') + 1, version.out.find('\n') - version.out.find(' ') - 1);
    EXPECT_EQ(CSplashDlg::VersionText().toStdString(), "Version " + reported);

    for (CSplashDlg::Use use : {CSplashDlg::Use::Splash, CSplashDlg::Use::About}) {
        CSplashDlg dialog(use);
        const QImage picture = dialog.Picture().ToImage().convertToFormat(QImage::Format_RGB32);
        const QImage shown = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), picture.size());
        const QRect line = CSplashDlg::VersionLine();
        // No version in the picture: its line holds no lettering.
        EXPECT_LT(BrightestGreen(picture, line), 80) << "the picture carries a version of its own";
        // The program draws one there, and nothing anywhere else.
        EXPECT_GE(BrightestGreen(shown, line), 80) << "no version drawn";
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (!line.contains(x, y)) {
                    ASSERT_EQ(shown.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
                }
            }
        }
    }
}

} // namespace
