// The library window, headless: a backup of the simulator's first memory
// (songs 01 WELCOME 120.0 4/4 8 measures, 02 EVENING 84.0 4/4 16, 03 WALTZ
// 150.0 3/4 12; patterns 01 BASIC 8, 02 SHUFFLE) opened, sorted, searched,
// walked with the keyboard, exported, and its song picture drawn.

#include "ui/library_window.h"
#include "ui/song_picture.h"
#include "ui_test_support.h"

#include "platform/messagebox.h"
#include "simulator/simulator.h"
#include "song/song_image.h"
#include "support/temp_dir.h"
#include "tosmf/song_to_smf.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>

using song::SongImage;
using bulkfile::BulkItem;
using tosmf::ConvertSongToSmfFile;
using ui::LibraryFolderWindow;
using ui::LibraryPrompts;
using ui::LibraryShelf;
using ui::LibraryWindow;
using ui::MemoryLibraryStore;
using ui::SongPicture;

namespace {

constexpr size_t kHeader = 1376, kRecord = 208;

// Answers the library's file dialogs from a script.
class ScriptedPrompts final : public LibraryPrompts {
public:
    QStringList ChooseBulkFiles(QWidget*, const QString&) override {
        ++fileAsks;
        return files;
    }
    QString ChooseFolder(QWidget*, const QString& start) override {
        folderStarts << start;
        return folder;
    }
    QString ChooseBackupFolder(QWidget*, const QString&) override {
        ++backupFolderAsks;
        return backupFolder;
    }
    QStringList files;
    QString folder;
    QString backupFolder;
    int backupFolderAsks = 0;
    int fileAsks = 0;
    QStringList folderStarts;
};

class LibraryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        ASSERT_TRUE(simulator::SaveMemory(backup_, simulator::DefaultMemory()));
    }
    // The backup with a flipped data byte in song 02's fourth block.
    std::string Damaged() {
        std::vector<uint8_t> bytes = testsupport::ReadBytes(backup_);
        bytes[kHeader + kRecord * (simulator::DefaultMemory().songs[0].size() + 3) + 40] ^= 0x01;
        const std::string path = dir_.File("damaged.blk");
        testsupport::WriteBytes(path, bytes);
        return path;
    }
    std::unique_ptr<LibraryWindow> Window(const std::string& path) {
        auto window = std::make_unique<LibraryWindow>(library::OpenBulkLibrary(path), store_, prompts_);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        return window;
    }
    // The table's column as shown, top to bottom.
    static QStringList Column(const LibraryWindow& w, int column) {
        QStringList cells;
        const auto* model = w.Table()->model();
        for (int r = 0; r < model->rowCount(); ++r) cells << model->index(r, column).data().toString();
        return cells;
    }

    testsupport::TempDir dir_;
    std::string backup_ = dir_.File("backup.blk");
    MemoryLibraryStore store_;
    ScriptedPrompts prompts_;
    platform::ScopedMessageRecorder messages_;
};

TEST_F(LibraryWindowTest, ListsEverySongAndPatternWithItsPropertiesAndMarksTheDamagedOne) {
    auto w = Window(Damaged());
    EXPECT_EQ(w->objectName(), "libraryWindow");
    ASSERT_EQ(w->Table()->model()->rowCount(), 84);
    struct Row {
        int row;
        QStringList cells; // item, name, size, tempo, time, measures, tracks
        QString check;     // the start of the check column
    };
    const std::vector<Row> rows = {
        {0, {"Song 01", "WELCOME", "1.3%", "120.0", "4/4", "8", "1,2,10"}, "ok"},
        {1, {"Song 02", "EVENING", "1.9%", "84.0", "4/4", "16", "1,2,10"}, "DAMAGED: bad checksum: record 17 (song 02)"},
        {2, {"Song 03", "WALTZ", "1.4%", "150.0", "3/4", "12", "1,2,10"}, "ok"},
        {3, {"Song 04", "", "0.0%", "", "", "", ""}, "empty"},
        {20, {"Pattern 01", "BASIC 8", "0.3%", "", "", "", ""}, "ok"},
        {83, {"Pattern 64", "", "0.0%", "", "", "", ""}, "empty"},
    };
    const auto* model = w->Table()->model();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        for (int c = 0; c < r.cells.size(); ++c) EXPECT_EQ(model->index(r.row, c).data().toString(), r.cells[c]) << c;
        EXPECT_TRUE(model->index(r.row, LibraryWindow::ColCheck).data().toString().startsWith(r.check));
    }
    // Damage shows in the row's colour on every cell, and in the status line.
    const QColor damaged = model->index(1, LibraryWindow::ColName).data(Qt::ForegroundRole).value<QBrush>().color();
    const QColor whole = model->index(0, LibraryWindow::ColName).data(Qt::ForegroundRole).value<QBrush>().color();
    EXPECT_NE(damaged, whole);
    EXPECT_TRUE(w->Status()->text().contains("1 item(s) damaged")) << w->Status()->text().toStdString();
    EXPECT_TRUE(w->Status()->text().contains("free memory 94.6%")) << w->Status()->text().toStdString();
}

TEST_F(LibraryWindowTest, ColumnsSortByTheirValuesAndEmptyCellsGoLast) {
    auto w = Window(backup_);
    struct Case {
        int column;
        Qt::SortOrder order;
        QStringList top;
    };
    const std::vector<Case> cases = {
        // By value, not by text: 84.0 before 120.0.
        {LibraryWindow::ColTempo, Qt::AscendingOrder, {"84.0", "120.0", "150.0", ""}},
        {LibraryWindow::ColMeasures, Qt::AscendingOrder, {"8", "12", "16", ""}},
        {LibraryWindow::ColName, Qt::AscendingOrder, {"", ""}},
        {LibraryWindow::ColItem, Qt::DescendingOrder, {"Pattern 64", "Pattern 63"}},
        {LibraryWindow::ColSize, Qt::DescendingOrder, {"1.9%", "1.4%", "1.3%", "0.5%", "0.3%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        w->Table()->sortByColumn(c.column, c.order);
        EXPECT_EQ(Column(*w, c.column).mid(0, c.top.size()), c.top);
    }
    // A click on a header sorts by it.
    w->Table()->sortByColumn(LibraryWindow::ColItem, Qt::AscendingOrder);
    const QHeaderView* header = w->Table()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(LibraryWindow::ColTempo) + 5, header->height() / 2));
    EXPECT_EQ(header->sortIndicatorSection(), LibraryWindow::ColTempo);
}

TEST_F(LibraryWindowTest, TheSearchBoxFiltersByNameAndTheKeyboardMovesBetweenItAndTheRows) {
    auto w = Window(backup_);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(w->Search()->objectName(), "librarySearch");
    struct Case {
        const char* text;
        QStringList names;
    };
    const std::vector<Case> cases = {
        {"wal", {"WALTZ"}},
        {"E", {"WELCOME", "EVENING", "SHUFFLE"}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        w->Search()->setText(c.text);
        EXPECT_EQ(Column(*w, LibraryWindow::ColName), c.names) << c.text;
    }
    w->Search()->clear();
    EXPECT_EQ(w->Table()->model()->rowCount(), 84);

    // Down from the search box goes to the rows; Down moves to the next
    // song, whose picture shows; Ctrl+F goes back to the search box.
    w->Search()->setFocus();
    QTest::keyClick(w->Search(), Qt::Key_Down);
    EXPECT_TRUE(w->Table()->hasFocus());
    EXPECT_EQ(w->Table()->currentIndex().row(), 0);
    QTest::keyClick(w->Table(), Qt::Key_Down);
    EXPECT_EQ(w->Table()->currentIndex().row(), 1);
    EXPECT_TRUE(w->Picture()->HasSong());
    QTest::keyClick(w->Table(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(w->Table()->currentIndex().row(), 83);
    EXPECT_FALSE(w->Picture()->HasSong()) << "a pattern has no song picture";
    QTest::keyClick(w->Table(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(w->Search()->hasFocus());
}

TEST_F(LibraryWindowTest, ExportWritesTheSelectedSongsAsTheConversionDoesAndRemembersTheChoice) {
    auto w = Window(Damaged());
    const std::string out = dir_.File("out");
    std::filesystem::create_directory(out);
    prompts_.folder = QString::fromStdString(out);
    // Songs 01, 02 (damaged), 03 and pattern 01 selected.
    auto* table = w->Table();
    table->clearSelection();
    for (int row : {0, 1, 2, 20})
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(w->ExportButton()->isEnabled());
    EXPECT_EQ(w->VoiceHeader()->objectName(), "libraryVoiceHeader");
    EXPECT_TRUE(w->VoiceHeader()->isChecked()) << "the convert flow's default: add the header";
    w->VoiceHeader()->setChecked(false);
    EXPECT_FALSE(store_.VoiceHeader());

    QTest::mouseClick(w->ExportButton(), Qt::LeftButton);
    ASSERT_EQ(prompts_.folderStarts.size(), 1);
    // The first export starts in the bulk file's folder.
    EXPECT_EQ(prompts_.folderStarts[0], QString::fromStdString(dir_.path().string()));
    EXPECT_EQ(store_.ExportFolder(), QString::fromStdString(out));
    ASSERT_EQ(messages_.recorder.calls.size(), 1u);
    const std::string text = messages_.recorder.calls[0].text;
    EXPECT_EQ(text, "2 Standard MIDI File(s) written into " + out + ":\n01-WELCOME.mid\n03-WALTZ.mid\n\n"
                    "Song 02 is not whole and was not written.");
    EXPECT_FALSE(std::filesystem::exists(out + "/02-EVENING.mid"));

    // Each file is what Convert to SMF makes of the song, without the header.
    for (int song : {0, 2}) {
        SongImage image;
        ASSERT_TRUE(w->Library().LoadSong(song, image));
        const std::string expected = dir_.File("expected.mid");
        ASSERT_EQ(platform::Tell(nullptr, ConvertSongToSmfFile(image, 0, expected)).Code(), 1);
        const std::string file = out + (song == 0 ? "/01-WELCOME.mid" : "/03-WALTZ.mid");
        EXPECT_EQ(testsupport::ReadBytes(file), testsupport::ReadBytes(expected)) << file;
    }

    // A window opened later takes the remembered choice.
    auto again = Window(backup_);
    EXPECT_FALSE(again->VoiceHeader()->isChecked());
}

TEST_F(LibraryWindowTest, ExportIsOfferedOnlyForSongsAndACancelledFolderWritesNothing) {
    auto w = Window(backup_);
    auto* table = w->Table();
    table->selectRow(20); // pattern 01
    EXPECT_FALSE(w->ExportButton()->isEnabled());
    table->selectRow(5); // song 06, empty
    EXPECT_FALSE(w->ExportButton()->isEnabled());
    table->selectRow(0);
    EXPECT_TRUE(w->ExportButton()->isEnabled());
    prompts_.folder.clear(); // cancelled
    w->ExportSelected();
    EXPECT_TRUE(messages_.recorder.calls.empty());
}

TEST_F(LibraryWindowTest, TheShelfOpensEachBulkFileInAWindowAndSaysWhyOfAnyOtherFile) {
    QWidget owner;
    auto prompts = std::make_unique<ScriptedPrompts>();
    ScriptedPrompts* script = prompts.get();
    LibraryShelf shelf(&owner, std::make_unique<MemoryLibraryStore>(), script);
    testsupport::WriteBytes(dir_.File("header.blk"), std::vector<uint8_t>(kHeader, 0));
    script->files = {QString::fromStdString(backup_), QString::fromStdString(dir_.File("header.blk")),
                     QString::fromStdString(Damaged())};
    const QList<LibraryWindow*> opened = shelf.OpenChosen();
    EXPECT_EQ(script->fileAsks, 1);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(shelf.Windows().size(), 2);
    EXPECT_TRUE(opened[0]->isVisible());
    EXPECT_TRUE(opened[1]->windowTitle().startsWith("damaged.blk"));
    EXPECT_EQ(messages_.recorder.Texts(), std::vector<std::string>{"An error found in the bulk file."});

    // Files dropped on a library window open the same way.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(backup_))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(opened[0], &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(opened[0], &drop);
    EXPECT_EQ(shelf.Windows().size(), 3);

    // Closing a window takes it off the shelf.
    opened[1]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shelf.Windows().size(), 2);
    EXPECT_TRUE(LibraryShelf::HasBulkSuffix("a/B.BLK"));
    EXPECT_FALSE(LibraryShelf::HasBulkSuffix("a.blk.mid"));
}

} // namespace

namespace {

// The pixels of two pictures of one size whose colours differ by more than
// `tolerance` in a channel.
long PixelsDiffering(const QImage& a, const QImage& b, int tolerance) {
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++differing;
        }
    return differing;
}

// The pixels in the notes' cyan.
long NotePixels(const QImage& image) {
    long lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qGreen(p) > 100 && qBlue(p) > 100 && qRed(p) < 60) ++lit;
        }
    return lit;
}

// The picture of song 03 (WALTZ) at 640 x 260, against the reference drawn
// from it when the picture was made (fixtures/song-picture-waltz.png;
// NOVO_WRITE_REFERENCE=1 draws it anew). Text is drawn by the system's
// fonts, so a few pixels may differ; the notes, the measure lines and the
// lanes may not.
TEST(SongPicture, TheWaltzIsDrawnAsItsReferencePicture) {
    uitest::App();
    SongImage image;
    for (const auto& block : simulator::BuiltInSong(2)) ASSERT_TRUE(image.AddReceivedBlock(block.data(), block.size()));
    library::SongProperties properties;
    library::SongNotes notes;
    ASSERT_TRUE(library::DescribeSong(image, properties, &notes));
    SongPicture picture;
    picture.SetSong(QStringLiteral("Song 03  WALTZ"), properties, notes);
    ASSERT_TRUE(picture.HasSong());
    QImage drawn(640, 260, QImage::Format_RGB32);
    {
        QPainter painter(&drawn);
        picture.Draw(painter, drawn.size());
    }
    const QString reference = QStringLiteral(NOVO_UI_FIXTURES "/song-picture-waltz.png");
    if (qEnvironmentVariableIsSet("NOVO_WRITE_REFERENCE")) {
        ASSERT_TRUE(drawn.save(reference, "PNG"));
    }
    QImage wanted(reference);
    ASSERT_FALSE(wanted.isNull()) << reference.toStdString();
    wanted = wanted.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(wanted.size(), drawn.size());
    const long differing = PixelsDiffering(drawn, wanted, 48);
    EXPECT_LT(differing, drawn.width() * drawn.height() / 100) << differing << " pixels differ";
    // 126 notes in three lanes: a good part of the picture is notes.
    EXPECT_GT(NotePixels(drawn), 5000);
}

// The same at a device pixel ratio of 2 (a screen scaled to 200%), drawn by
// the widget itself into an image of twice the size, against its own
// reference (fixtures/song-picture-waltz@2x.png). Sharp means drawn on the
// device's pixels: the notes and lines cover whole pixels of the doubled
// picture exactly (a picture drawn at 1x and scaled up smoothly blurs every
// edge), while the text is drawn at the finer resolution (a 1x picture
// doubled would show 1x glyphs).
TEST(SongPicture, AtTwiceTheScaleTheWaltzIsDrawnOnDevicePixelsAsItsReferencePicture) {
    uitest::App();
    SongImage image;
    for (const auto& block : simulator::BuiltInSong(2)) ASSERT_TRUE(image.AddReceivedBlock(block.data(), block.size()));
    library::SongProperties properties;
    library::SongNotes notes;
    ASSERT_TRUE(library::DescribeSong(image, properties, &notes));
    SongPicture picture;
    picture.SetSong(QStringLiteral("Song 03  WALTZ"), properties, notes);
    picture.resize(640, 260);
    QImage drawn(1280, 520, QImage::Format_RGB32);
    drawn.setDevicePixelRatio(2);
    drawn.fill(Qt::magenta);
    picture.render(&drawn);
    QImage single(640, 260, QImage::Format_RGB32);
    picture.render(&single);

    const QString reference = QStringLiteral(NOVO_UI_FIXTURES "/song-picture-waltz@2x.png");
    if (qEnvironmentVariableIsSet("NOVO_WRITE_REFERENCE")) {
        ASSERT_TRUE(drawn.save(reference, "PNG"));
    }
    QImage wanted(reference);
    ASSERT_FALSE(wanted.isNull()) << reference.toStdString();
    wanted = wanted.convertToFormat(QImage::Format_RGB32);
    drawn.setDevicePixelRatio(1);
    ASSERT_EQ(wanted.size(), drawn.size());
    const long differing = PixelsDiffering(drawn, wanted, 48);
    EXPECT_LT(differing, drawn.width() * drawn.height() / 100) << differing << " pixels differ";
    EXPECT_GT(NotePixels(drawn), 4 * 5000);

    // The lanes (right of the track labels, below the ruler) against the 1x
    // picture doubled pixel for pixel; the title and the labels against it
    // too, where the finer glyphs must show.
    const QImage doubled = single.scaled(1280, 520, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QRect lanes(2 * 70, 2 * 60, 2 * (640 - 6 - 70), 2 * (260 - 6 - 60));
    const QRect labels(0, 0, 2 * 70, 520);
    EXPECT_EQ(PixelsDiffering(drawn.copy(lanes), doubled.copy(lanes), 0), 0);
    EXPECT_GT(PixelsDiffering(drawn.copy(labels), doubled.copy(labels), 0), 200);
}

TEST(SongPicture, ASongWithoutNotesAndNoSongAtAllAreSaidInWords) {
    uitest::App();
    SongPicture picture;
    EXPECT_FALSE(picture.HasSong());
    QImage drawn(320, 160, QImage::Format_RGB32);
    QPainter painter(&drawn);
    picture.Draw(painter, drawn.size()); // no song: the text, no crash
    library::SongProperties empty;
    empty.tempos = {{0, 1200}};
    empty.signatures = {{0, {4, 4}}};
    picture.SetSong(QStringLiteral("Song 05"), empty, library::SongNotes{});
    EXPECT_TRUE(picture.HasSong());
    picture.Draw(painter, drawn.size());
    picture.Draw(painter, QSize(1, 1)); // smaller than its margins
}

} // namespace

namespace {

TEST_F(LibraryWindowTest, CompareShowsTheItemsThatDifferFromAnotherBulkFile) {
    auto w = Window(backup_);
    // The other file: song 02 damaged, song 03 gone from the list and the
    // records (a backup taken after song 03 was cleared).
    simulator::Memory memory = simulator::DefaultMemory();
    memory.songs[2].clear();
    const std::string other = dir_.File("other.blk");
    ASSERT_TRUE(simulator::SaveMemory(other, memory));
    std::vector<uint8_t> bytes = testsupport::ReadBytes(other);
    bytes[kHeader + kRecord * (memory.songs[0].size() + 3) + 40] ^= 0x01;
    testsupport::WriteBytes(other, bytes);

    prompts_.files = {QString::fromStdString(other)};
    QWidget* compare = w->CompareWithChosen();
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->objectName(), "libraryCompare");
    auto* table = compare->findChild<QTableView*>("libraryCompareTable");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->model()->rowCount(), 2);
    auto cell = [&](int r, int c) { return table->model()->index(r, c).data().toString(); };
    EXPECT_EQ(cell(0, 0), "song 02 EVENING");
    EXPECT_EQ(cell(0, 1), "blocks differ");
    EXPECT_EQ(cell(0, 2), "ok / bad checksum: record 17 (song 02)");
    EXPECT_EQ(cell(1, 0), "song 03 WALTZ");
    EXPECT_EQ(cell(1, 1), "only in A");
    EXPECT_EQ(compare->findChild<QLabel*>("libraryCompareSummary")->text(), "2 song(s) or pattern(s) differ.");

    // A file against itself; a file that is no bulk file says so.
    QWidget* same = w->CompareWith(QString::fromStdString(backup_));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->findChild<QTableView*>("libraryCompareTable")->model()->rowCount(), 0);
    testsupport::WriteBytes(dir_.File("header.blk"), std::vector<uint8_t>(kHeader, 0));
    EXPECT_EQ(w->CompareWith(QString::fromStdString(dir_.File("header.blk"))), nullptr);
    EXPECT_EQ(messages_.recorder.Texts(), std::vector<std::string>{"An error found in the bulk file."});
    prompts_.files.clear();
    EXPECT_EQ(w->CompareWithChosen(), nullptr) << "cancelled";
}

} // namespace

namespace {

TEST_F(LibraryWindowTest, OpenRecentHoldsTheFilesOpenedLastAndOpensThemAgain) {
    QWidget owner;
    auto store = std::make_unique<MemoryLibraryStore>();
    MemoryLibraryStore* memory = store.get();
    LibraryShelf shelf(&owner, std::move(store), &prompts_);
    EXPECT_FALSE(shelf.RecentMenu()->isEnabled()) << "nothing opened yet";

    // Ten files opened one after the other, the second twice; a file that
    // is no bulk file is not remembered.
    std::vector<QString> files;
    for (int i = 0; i < 10; ++i) {
        const std::string path = dir_.File("b" + std::to_string(i) + ".blk");
        std::filesystem::copy_file(backup_, path);
        files.push_back(QString::fromStdString(path));
    }
    for (const QString& f : files) shelf.Open({f});
    shelf.Open({files[1]});
    testsupport::WriteBytes(dir_.File("header.blk"), std::vector<uint8_t>(kHeader, 0));
    shelf.Open({QString::fromStdString(dir_.File("header.blk"))});

    const QStringList recent = memory->RecentFiles();
    EXPECT_EQ(recent, (QStringList{files[1], files[9], files[8], files[7], files[6], files[5], files[4], files[3]}));
    const QList<QAction*> actions = shelf.RecentMenu()->actions();
    ASSERT_EQ(actions.size(), 8);
    EXPECT_EQ(actions[0]->text(), "&1 b1.blk");
    EXPECT_EQ(actions[1]->text(), "&2 b9.blk");
    const int before = static_cast<int>(shelf.Windows().size());
    actions[2]->trigger(); // b8.blk
    ASSERT_EQ(static_cast<int>(shelf.Windows().size()), before + 1);
    EXPECT_TRUE(shelf.Windows().last()->windowTitle().startsWith("b8.blk"));
    EXPECT_EQ(memory->RecentFiles().first(), files[8]);
}

} // namespace

namespace {

TEST_F(LibraryWindowTest, SendToNovoXIsOfferedForOneWholeItemAndHandsItToTheProgramsSend) {
    const std::string damaged = Damaged();
    auto w = Window(damaged);
    EXPECT_EQ(w->SendButton()->objectName(), "librarySend");
    EXPECT_EQ(w->SendButton()->text(), "Send to NovoX...");
    QAction* action = w->findChild<QAction*>("librarySendAction");
    ASSERT_NE(action, nullptr);
    auto* table = w->Table();
    auto select = [&](std::initializer_list<int> rows) {
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select({0});
    EXPECT_FALSE(w->SendButton()->isEnabled()) << "no send without the program's";

    std::vector<std::pair<std::string, BulkItem>> sent;
    w->SetSendHandler([&](const std::string& path, BulkItem item) { sent.emplace_back(path, item); });
    struct Case {
        const char* what;
        std::initializer_list<int> rows;
        BulkItem item; // number -1: no send offered
    };
    const Case cases[] = {
        {"song 03", {2}, {false, 2}},
        {"pattern 02", {21}, {true, 1}},
        {"song 02, damaged", {1}, {}},
        {"song 04, empty", {3}, {}},
        {"pattern 03, empty", {22}, {}},
        {"two songs", {0, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.rows);
        const bool offered = c.item.number >= 0;
        EXPECT_EQ(w->SendButton()->isEnabled(), offered);
        EXPECT_EQ(action->isEnabled(), offered);
        sent.clear();
        QTest::mouseClick(w->SendButton(), Qt::LeftButton);
        w->SendSelected(); // the menu's way, which a disabled action would not reach
        if (offered) {
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[0].first, damaged);
            EXPECT_EQ(sent[0].second, c.item);
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
    // The order shown does not change which item goes.
    w->Table()->sortByColumn(LibraryWindow::ColTempo, Qt::DescendingOrder);
    w->Search()->setText("waltz");
    select({0});
    sent.clear();
    w->SendSelected();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second, (BulkItem{false, 2}));
    EXPECT_TRUE(messages_.recorder.calls.empty());
}

TEST_F(LibraryWindowTest, TheShelfGivesItsSendToEveryWindowOpenNowOrLater) {
    QWidget owner;
    LibraryShelf shelf(&owner, std::make_unique<MemoryLibraryStore>(), &prompts_);
    LibraryWindow* before = shelf.Open({QString::fromStdString(backup_)}).value(0);
    ASSERT_NE(before, nullptr);
    int sends = 0;
    shelf.SetSendHandler([&](const std::string&, BulkItem) { ++sends; });
    LibraryWindow* after = shelf.Open({QString::fromStdString(backup_)}).value(0);
    ASSERT_NE(after, nullptr);
    for (LibraryWindow* w : {before, after}) {
        w->Table()->selectRow(0);
        EXPECT_TRUE(w->SendButton()->isEnabled());
        w->SendSelected();
    }
    EXPECT_EQ(sends, 2);
}

} // namespace

namespace {

TEST_F(LibraryWindowTest, OpenFolderListsEveryBackupOfAFolderInOneListWhereASongIsFoundByName) {
    // 2019.blk: the backup; 2020.blk: taken after WALTZ was cleared;
    // 2021.BLK: song 02 damaged; not.blk: no bulk file; beside them a text
    // file and a folder with a backup of its own, which stay out.
    const std::filesystem::path folder = dir_.path() / "backups";
    std::filesystem::create_directories(folder / "older");
    std::filesystem::copy_file(backup_, folder / "2019.blk");
    simulator::Memory cleared = simulator::DefaultMemory();
    cleared.songs[2].clear();
    ASSERT_TRUE(simulator::SaveMemory((folder / "2020.blk").string(), cleared));
    std::filesystem::copy_file(Damaged(), folder / "2021.BLK");
    testsupport::WriteBytes((folder / "not.blk").string(), std::vector<uint8_t>(kHeader, 0));
    testsupport::WriteBytes((folder / "notes.txt").string(), {'h', 'i'});
    std::filesystem::copy_file(backup_, folder / "older" / "2018.blk");

    QWidget owner;
    LibraryShelf shelf(&owner, std::make_unique<MemoryLibraryStore>(), &prompts_);
    EXPECT_EQ(shelf.OpenFolderChosen(), nullptr) << "cancelled";
    prompts_.backupFolder = QString::fromStdString(folder.string());
    LibraryFolderWindow* w = shelf.OpenFolderChosen();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(prompts_.backupFolderAsks, 2);
    EXPECT_TRUE(w->isVisible());
    auto column = [&](int c) {
        QStringList cells;
        const auto* model = w->Table()->model();
        for (int r = 0; r < model->rowCount(); ++r) cells << model->index(r, c).data().toString();
        return cells;
    };
    // The items with data, file by file: 5 + 4 + 5.
    EXPECT_EQ(column(LibraryFolderWindow::ColFile),
              (QStringList{"2019.blk", "2019.blk", "2019.blk", "2019.blk", "2019.blk", "2020.blk", "2020.blk", "2020.blk",
                           "2020.blk", "2021.BLK", "2021.BLK", "2021.BLK", "2021.BLK", "2021.BLK"}));
    EXPECT_EQ(column(LibraryFolderWindow::ColItem).mid(5, 4),
              (QStringList{"Song 01", "Song 02", "Pattern 01", "Pattern 02"}));
    EXPECT_TRUE(column(LibraryFolderWindow::ColCheck)[10].startsWith("DAMAGED: bad checksum")) << "2021.BLK song 02";
    EXPECT_EQ(w->Status()->text(), "3 bulk file(s) in " + QString::fromStdString(folder.string()) +
                                        "; not opened: not.blk (An error found in the bulk file.)");
    EXPECT_TRUE(messages_.recorder.calls.empty());

    // The search finds WALTZ in the two backups that hold it.
    w->Search()->setText("walt");
    EXPECT_EQ(column(LibraryFolderWindow::ColFile), (QStringList{"2019.blk", "2021.BLK"}));
    EXPECT_EQ(column(LibraryFolderWindow::ColName), (QStringList{"WALTZ", "WALTZ"}));

    // Down to the rows, Down again, Enter: the file opens at the song.
    QTest::keyClick(w->Search(), Qt::Key_Down);
    EXPECT_EQ(w->Table()->currentIndex().row(), 0);
    QTest::keyClick(w->Table(), Qt::Key_Down);
    EXPECT_EQ(w->CurrentFile(), QString::fromStdString((folder / "2021.BLK").string()));
    EXPECT_EQ(w->CurrentItem(), (BulkItem{false, 2}));
    QTest::keyClick(w->Table(), Qt::Key_Return);
    ASSERT_EQ(shelf.Windows().size(), 1);
    LibraryWindow* opened = shelf.Windows()[0];
    EXPECT_TRUE(opened->windowTitle().startsWith("2021.BLK"));
    EXPECT_EQ(opened->SelectedItems(), (std::vector<BulkItem>{BulkItem{false, 2}}));
    EXPECT_TRUE(opened->Picture()->HasSong());

    // A library window's File > Open Folder asks for a folder too.
    prompts_.backupFolder.clear();
    opened->findChild<QAction*>("libraryOpenFolderAction")->trigger();
    EXPECT_EQ(prompts_.backupFolderAsks, 3);
}

TEST_F(LibraryWindowTest, SelectItemShowsTheItemsRowEvenWhenTheSearchHidesIt) {
    auto w = Window(backup_);
    w->Search()->setText("welcome");
    w->SelectItem({true, 1});
    EXPECT_TRUE(w->Search()->text().isEmpty());
    EXPECT_EQ(w->SelectedItems(), (std::vector<BulkItem>{BulkItem{true, 1}}));
    w->Search()->setText("e");
    w->SelectItem({false, 1}); // EVENING: shown, the search stays
    EXPECT_EQ(w->Search()->text(), "e");
    EXPECT_EQ(w->SelectedItems(), (std::vector<BulkItem>{BulkItem{false, 1}}));
}

} // namespace

namespace {

// File > Open's own dialog (Qt's, as the program shows it) takes several
// bulk files at once: two names typed into it come back both.
TEST_F(LibraryWindowTest, TheOpenDialogTakesSeveralBulkFilesAtOnce) {
    std::filesystem::copy_file(backup_, dir_.path() / "b.BLK");
    LibraryPrompts dialogs;
    QFileDialog::FileMode mode = QFileDialog::Directory;
    bool answered = false;
    std::function<void()> answer = [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            mode = dialog->fileMode();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name) name->setText(QStringLiteral("\"backup.blk\" \"b.BLK\""));
            answered = true;
            QMetaObject::invokeMethod(dialog, name ? "accept" : "reject"); // the Open button's slot, or Cancel's
            return;
        }
        QTimer::singleShot(20, answer); // not shown yet
    };
    QTimer::singleShot(0, answer);
    const QStringList chosen = dialogs.ChooseBulkFiles(nullptr, QString::fromStdString(dir_.path().string()));
    ASSERT_TRUE(answered);
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    QStringList names;
    for (const QString& file : chosen) names << QFileInfo(file).fileName();
    names.sort();
    EXPECT_EQ(names, (QStringList{"b.BLK", "backup.blk"}));
}

} // namespace
