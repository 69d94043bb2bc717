// The manual as the build makes it and as the program opens it.

#include "app/app_fixture.h"
#include "app/commands.h"
#include "bulkfile/bulk_file.h"
#include "devicelink/protocol.h"
#include "devicelink/transfer.h"
#include "install/pdf_check.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "tools/manualpdf/manual_layout.h"
#include "ui/bulk_send_dlg.h"
#include "ui/convert_dlg.h"
#include "ui/device_control_dlg.h"
#include "ui/resources.h"
#include "ui/send_smf_dlg.h"

#include <QAction>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using bulkfile::kMsgBulkFileError;
using bulkfile::kMsgCantOpenFile;
using bulkfile::kMsgCouldntCreate;
using bulkfile::kMsgNotForNovoX;
using devicelink::kMsgBulkModeError;
using devicelink::kMsgBulkReceiveError;
using devicelink::kMsgDeviceInUse;
using devicelink::kMsgListError;
using devicelink::kMsgNoBulkMode;
using devicelink::kMsgNoDevice;
using devicelink::kMsgNoIdentity;
using ui::kMsgCannotConvert;
using ui::kMsgDataTooLarge;
using ui::kMsgFileTooLarge;
using ui::kMsgNoDataToClear;
using ui::kMsgNoDataToConvert;
using ui::kMsgNoDataToSend;
using ui::kResourceUnavailable;

namespace {

// The wording tests search this Markdown, not the PDF, so a phrase they look for must stand in it
// character for character, unbroken by a line end.
std::string ManualSource() { return testsupport::SourceDir() + "/docs/manual/manual.md"; }
std::string BuiltManual() { return testsupport::BuildDir() + "/NovoXDeskManual.pdf"; }

// A file that can't be opened gives an empty string and no error, so a missing file shows only in
// what the caller checks next. Binary mode keeps the bytes of a PDF unchanged.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the lines that start with "# ", the manual's title among them. Deeper headings don't
// match, as their second character is another '#': "# Title", "# One", "## Section" give 2.
int ChapterCount(const std::string& markdown) {
    int chapters = 0;
    std::istringstream lines(markdown);
    bool inCode = false;
    for (std::string line; std::getline(lines, line);) {
        // A fence line flips the state, so a shell comment such as "# build" inside a code block
        // is not taken for a chapter. Only fences at the very start of a line are seen.
        if (line.rfind("```", 0) == 0) inCode = !inCode;
        if (!inCode && line.rfind("# ", 0) == 0) ++chapters;
    }
    return chapters;
}

} // namespace

TEST(BuiltManual, LiesBesideTheProgramsAsAPdfWithAPageForEveryChapter) {
    ASSERT_TRUE(std::filesystem::is_regular_file(BuiltManual())) << BuiltManual();
    const std::string pdf = ReadText(BuiltManual());
    EXPECT_TRUE(pdfcheck::LooksLikePdf(pdf));
    // The title page carries the contents; every further chapter starts a
    // page of its own.
    EXPECT_GE(pdfcheck::PageCount(pdf), ChapterCount(ReadText(ManualSource())));
}

TEST(BuiltManual, ExplainsEveryMessageTheProgramCanShow) {
    const std::string manual = ReadText(ManualSource());
    // This list is kept by hand: a message added to the program is checked only once it is named
    // here too.
    const char* const messages[] = {
        kMsgNoDevice,       kMsgDeviceInUse,   kMsgNoIdentity,       kMsgNoBulkMode,    kMsgBulkModeError,
        kMsgListError,      kMsgCantOpenFile,  kMsgBulkFileError,    kMsgNotForNovoX,   kMsgCouldntCreate,
        kMsgBulkReceiveError, kMsgNoDataToSend, kMsgDataTooLarge,    kMsgFileTooLarge,  kMsgNoDataToClear,
        kMsgNoDataToConvert, kResourceUnavailable, "Not enough memory.", kMsgCannotConvert,
    };
    // The search includes the double quotes, so the manual must quote the whole message; the same
    // words inside a longer quoted sentence don't count.
    for (const char* message : messages)
        EXPECT_NE(manual.find(std::string("\"") + message + "\""), std::string::npos) << message;
}

// The commands come from the program's own usage text, so a command added there must be described
// in the manual without a change to this test.
TEST(BuiltManual, DescribesEveryNovoxCommand) {
    const testsupport::ProcessResult help = testsupport::RunProgram("novox", {"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::vector<std::string> commands = pdfcheck::CommandsOfUsage(help.out);
    // With an empty list the loop below would check nothing and the test would pass.
    ASSERT_FALSE(commands.empty()) << help.out;
    const std::string manual = ReadText(ManualSource());
    for (const std::string& command : commands)
        EXPECT_NE(manual.find("`novox " + command), std::string::npos) << command;
}

using HelpMenu = AppFixture;

TEST_F(HelpMenu, ManualOpensTheBuiltManualFromTheProgramsFolder) {
    std::vector<QUrl> opened;
    // Records the address instead of starting a viewer, and returns true as if the opening had
    // worked. It refers to the local `opened`, so the closing call with an empty opener belongs to
    // the test.
    app::SetUrlOpenerForTesting([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    app::CNovoLApp application(&services);
    ASSERT_TRUE(application.InitInstance());
    application.MainFrame()->Action(app::ID_HELP_MANUAL)->trigger();
    // The manual shows in the program's own window; its PDF is one click away.
    QWidget* window = application.MainFrame()->ManualWindowShown();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The menu item by itself must hand nothing to the opener; only the button in the manual
    // window does.
    EXPECT_TRUE(opened.empty());
    // The button is looked up by its object name, not its label, so the label may change but
    // renaming the object breaks this test and the F1 test.
    auto* pdf = window->findChild<QPushButton*>(QStringLiteral("openPdf"));
    ASSERT_NE(pdf, nullptr);
    pdf->click();
    ASSERT_EQ(opened.size(), 1u);
    // The test program lives in the build folder beside novodesk.
    EXPECT_EQ(std::filesystem::canonical(opened[0].toLocalFile().toStdString()),
              std::filesystem::canonical(BuiltManual()));
    EXPECT_TRUE(pdfcheck::LooksLikePdf(ReadText(opened[0].toLocalFile().toStdString())));
    EXPECT_TRUE(messages.recorder.calls.empty());
    application.ExitInstance();
    app::SetUrlOpenerForTesting({});
}

TEST_F(HelpMenu, F1OpensTheManualAsTheMenuItemDoes) {
    std::vector<QUrl> opened;
    app::SetUrlOpenerForTesting([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    app::CNovoLApp application(&services);
    ASSERT_TRUE(application.InitInstance());
    app::CMainFrame* frame = application.MainFrame();
    frame->activateWindow();
    // Qt gives a window's shortcuts their keys only while that window is active, so F1 sent any
    // earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    QTest::keyClick(frame, Qt::Key_F1);
    ASSERT_NE(frame->ManualWindowShown(), nullptr);
    // Going on to the PDF shows that the key leads to the same manual as the menu item, not merely
    // to some window.
    frame->ManualWindowShown()->findChild<QPushButton*>(QStringLiteral("openPdf"))->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::filesystem::canonical(opened[0].toLocalFile().toStdString()),
              std::filesystem::canonical(BuiltManual()));
    application.ExitInstance();
    app::SetUrlOpenerForTesting({});
}

// A small manual typeset by the builder.
class ManualLayout : public ::testing::Test {
protected:
    // Each call overwrites the same manual.md. The unnamed stream closes at the end of its
    // statement, so the text is on disk before the path is returned.
    std::string Write(const std::string& markdown) {
        const std::string path = dir.File("manual.md");
        std::ofstream(path) << markdown;
        return path;
    }
    // The blank line after each sentence makes it a Markdown paragraph of its own; without it they
    // would all run together into one.
    static std::string Paragraphs(int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "A paragraph of the chapter, long enough to fill a line or two of the page with words.\n\n";
        return text;
    }
    // GoogleTest builds a new fixture for each test, so tests don't share this folder, but the
    // cases looped over inside one test do.
    testsupport::TempDir dir;
};

TEST_F(ManualLayout, EveryChapterStartsAPageAndTheContentsGiveThatPage) {
    struct Case {
        // With the title on page 1, the contents on 2 and "One" on 3, "Two" can come no earlier
        // than page 4. The 150 paragraphs must fill at least pages 3 to 5, which puts it on 6 or
        // later.
        int firstChapterParagraphs;
        int secondChapterAtLeast;
    };
    // A short first chapter fills its one page; a long one pushes the second
    // chapter back by the pages it fills.
    for (const Case c : {Case{1, 4}, Case{150, 6}}) {
        const std::string path = Write("# Title\n\nIntroduction.\n\n# One\n\n## Section of one\n\n" +
                                       Paragraphs(c.firstChapterParagraphs) + "# Two\n\nThe end.\n");
        manualpdf::Manual manual;
        QString error;
        ASSERT_TRUE(manual.Load(QString::fromStdString(path), &error)) << error.toStdString();
        EXPECT_EQ(manual.Title(), "Title");
        EXPECT_EQ(manual.PageOfHeading("Title"), 1);
        // Page 2 holds the contents.
        EXPECT_EQ(manual.PageOfHeading("One"), 3);
        const int two = manual.PageOfHeading("Two");
        EXPECT_GE(two, c.secondChapterAtLeast) << c.firstChapterParagraphs;
        // "Two" holds a single short line, so the page it starts on is also the last one.
        EXPECT_EQ(manual.PageCount(), two);

        const QString text = manual.Text();
        EXPECT_TRUE(text.contains("Contents"));
        // In the laid-out text a tab separates a contents entry from its page number. The section
        // shares its chapter's first page, hence 3 for both.
        EXPECT_TRUE(text.contains("One\t3"));
        EXPECT_TRUE(text.contains("Section of one\t3"));
        EXPECT_TRUE(text.contains(QStringLiteral("Two\t%1").arg(two))) << text.toStdString();
        EXPECT_LT(text.indexOf("Contents"), text.indexOf("Section of one"));

        const std::string pdf = dir.File("manual.pdf");
        ASSERT_TRUE(manual.WritePdf(QString::fromStdString(pdf), &error)) << error.toStdString();
        // The page count is taken again from the written file, so layout and PDF must agree.
        EXPECT_EQ(pdfcheck::PageCount(ReadText(pdf)), two);
    }
}

TEST_F(ManualLayout, TheBuilderRefusesAManualWithHolesAndLeavesNoPdf) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The picture lies beside the manual.md that Write makes, so the first case can name it by a
    // relative path.
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("window.png"))));

    struct Case {
        const char* markdown;
        int status;
        const char* said; // in the error text
    };
    const Case cases[] = {
        {"# Title\n\n![The window](window.png)\n\n# Chapter\n\nText.\n", 0, ""},
        {"# Title\n\n![A missing window](missing.png)\n\n# Chapter\n\nText.\n", 1, "missing.png"},
        {"Only a paragraph and no heading.\n", 1, "no first-level heading"},
    };
    for (const Case& c : cases) {
        const std::string pdf = dir.File("out.pdf");
        // All cases write to the same name, so the PDF of the successful first case has to go
        // before a refused one can be shown to leave none.
        std::filesystem::remove(pdf);
        const testsupport::ProcessResult run =
            testsupport::RunProgram("novodesk-manualpdf", {Write(c.markdown), pdf});
        EXPECT_EQ(run.status, c.status) << c.markdown << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(std::filesystem::exists(pdf), c.status == 0) << c.markdown;
        if (c.status == 0) {
            EXPECT_TRUE(pdfcheck::LooksLikePdf(ReadText(pdf)));
        }
    }
}

namespace {

// The rows of `image` from `from` down that hold ink (anything darker than a
// light grey), as [first, last]; {-1, -1} when there is none.
std::pair<int, int> InkRows(const QImage& image, int from, int to) {
    // Row `to` itself is not examined, while `last` is a row that holds ink. Blank rows in between
    // don't split the range: ink in rows 12 and 15 alone gives {12, 15}.
    int first = -1, last = -1;
    for (int y = from; y < to; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 200) {
                if (first < 0) first = y;
                last = y;
                // One dark pixel settles the row, so the rest of it need not be read.
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

TEST_F(ManualLayout, TheFooterIsSetInItsOwnSmallTypeBelowTheTextAtThePdfsResolution) {
    // A4 at 300 dots per inch, the PDF's resolution: 8.5 points are 35 dots.
    constexpr int kDpi = 300;
    const double dotsPerMm = kDpi / 25.4;
    const double em = 8.5 / 72.0 * kDpi;
    const std::string path = Write("# NOVODESK User Manual\n\nIntroduction.\n\n# One\n\n" + Paragraphs(3));
    manualpdf::Manual manual;
    QString error;
    ASSERT_TRUE(manual.Load(QString::fromStdString(path), &error)) << error.toStdString();
    // PageImage counts pages from 0, whereas the failure messages add 1 to give the printed
    // number.
    for (int page = 0; page < manual.PageCount(); ++page) {
        const QImage image = manual.PageImage(page, kDpi);
        // 297 mm at 300 dots per inch is 3507.87 dots, which the cast cuts to 3507.
        ASSERT_EQ(image.height(), static_cast<int>(297 / 25.4 * kDpi));
        // Below the text area (which ends 24 mm above the page's foot): the
        // rule, then the title and the page number.
        const int textEnd = static_cast<int>(std::ceil((297 - 24) * dotsPerMm));
        // The scan starts at row 3225: 273 mm are 3224.4 dots, rounded up so that a row partly
        // inside the text area is left out.
        const auto rule = InkRows(image, textEnd, image.height());
        ASSERT_GE(rule.first, 0) << "page " << page + 1 << " has no footer";
        // Steps down row by row from the top of the rule to the first blank row. Without this the
        // next scan would begin at the rule and measure it, with the gap below it, as part of the
        // words.
        int below = rule.first;
        while (below < image.height() && InkRows(image, below, below + 1).first >= 0) ++below;
        const auto words = InkRows(image, below, image.height());
        ASSERT_GE(words.first, 0) << "page " << page + 1 << " has no footer text";
        // Both ends hold ink, hence the 1. With an em of 35.4 dots the height must lie between
        // 17.7 and 35.4; three quarters of the size would be about 27.
        const int height = words.second - words.first + 1;
        // Capitals and digits stand about three quarters of the type's size.
        EXPECT_GE(height, em * 0.5) << "page " << page + 1;
        EXPECT_LE(height, em) << "page " << page + 1;
        // The whole line on the page, clear of its edge.
        EXPECT_LT(words.second, image.height() - 8 * dotsPerMm) << "page " << page + 1;
    }
}
