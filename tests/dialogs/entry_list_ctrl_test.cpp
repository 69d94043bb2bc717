// The song and pattern list: lines, selection, clicks, sideways scrolling,
// the posted notification and what it paints.

#include "bulkfile/bulk_file.h"
#include "devicelink/device_session.h"
#include "ui/entry_list_ctrl.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using bulkfile::kListEntrySize;
using ui::CEntryListCtrl;
using ui::FillDeviceList;
using ui::FillFileList;
using ui::ListNotifyEvent;

namespace {

// A parent that paints itself red (so that what the list leaves unpainted
// shows) and keeps the lists' notifications as they arrive.
class Host : public QWidget {
public:
    // Larger than the 318 by 204 list, which sits at the top left corner.
    Host() { resize(340, 230); }
    std::vector<std::pair<int, int>> notifications; // control id, code

protected:
    // Consumes the list's notifications and passes everything else on. Without that last step the
    // base class would never dispatch painting, and the red background would be missing.
    bool event(QEvent* e) override {
        if (e->type() == ListNotifyEvent::EventType()) {
            auto* n = static_cast<ListNotifyEvent*>(e);
            notifications.emplace_back(n->controlId, n->code);
            return true;
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
};

// Each test gets a fresh host and list. Tests set up lines with Fill and then call Delivered to
// discard the notifications of the set-up, so that what they count later comes from the step under
// test.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(list.Create(0, 0, &host, 1009), 0);
        // The host must be shown: Qt reports a child such as the scroll bar as visible only when
        // its ancestors are visible too.
        host.show();
    }
    void Fill(int lines) {
        list.ResetContent();
        for (int i = 0; i < lines; ++i)
            ASSERT_EQ(list.AddString(-1, QStringLiteral("line%1").arg(i)), 0);
    }
    // Delivers the posted notifications and hands them over.
    std::vector<std::pair<int, int>> Delivered() {
        QCoreApplication::sendPostedEvents();
        // Taken before the clearing, so each call returns just what has arrived since the one
        // before.
        auto out = host.notifications;
        host.notifications.clear();
        return out;
    }
    // Sends the press alone, with no release, so the tests require the selection to change on the
    // press itself.
    void Click(QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), list.mapToGlobal(QPointF(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&list, &press);
    }

    // Declared before the list and therefore destroyed after it. The list detaches from its parent
    // first; otherwise the host would try to delete a child that is a plain member.
    Host host;
    CEntryListCtrl list;
};

TEST_F(ListTest, a_new_list_is_empty_with_its_scroll_arrows_disabled) {
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_EQ(list.ScrollPos(), 0);
    EXPECT_FALSE(list.ArrowsEnabled());
    EXPECT_EQ(list.size(), QSize(318, 204));
    EXPECT_EQ(list.ControlId(), 1009);
}

TEST_F(ListTest, the_arrows_come_on_above_twenty_lines_and_the_list_holds_sixty_four_at_most) {
    Fill(20);
    EXPECT_FALSE(list.ArrowsEnabled());
    EXPECT_EQ(list.AddString(-1, QStringLiteral("line20")), 0);
    EXPECT_TRUE(list.ArrowsEnabled());
    Fill(64);
    EXPECT_EQ(list.AddString(-1, QStringLiteral("one too many")), -1);
    EXPECT_EQ(list.AddString(3, QStringLiteral("not appended")), -1);
    EXPECT_EQ(list.GetCount(), 64);
    list.ResetContent();
    EXPECT_FALSE(list.ArrowsEnabled());
    EXPECT_TRUE(list.GetText(0).isEmpty());
}

TEST_F(ListTest, a_list_that_fits_its_twenty_slots_shows_no_scroll_bar_and_a_longer_one_does) {
    struct Case {
        int lines;
        bool barShown;
    };
    // The final 20 comes after 64 on purpose: the bar has to disappear again, not just start out
    // hidden.
    const Case cases[] = {{0, false}, {20, false}, {21, true}, {64, true}, {20, false}};
    for (const Case& c : cases) {
        Fill(c.lines);
        EXPECT_EQ(list.ScrollBar()->isVisible(), c.barShown) << c.lines << " lines";
        EXPECT_EQ(list.ArrowsEnabled(), c.barShown) << c.lines << " lines";
    }
    list.ResetContent();
    EXPECT_FALSE(list.ScrollBar()->isVisible());
}

TEST_F(ListTest, a_selection_is_announced_by_a_posted_message_after_the_call_has_returned) {
    Fill(20);
    ASSERT_EQ(list.SetCurSel(4), 0);
    EXPECT_TRUE(host.notifications.empty()) << "the notification must not be sent during SetCurSel";
    EXPECT_EQ(Delivered(), (std::vector<std::pair<int, int>>{{1009, 1}}));
    EXPECT_EQ(list.GetCurSel(), 4);
}

// Choosing the current line succeeds with 0 but posts nothing. A missing line gives -1 and leaves
// the selection, and since -1 is itself refused, SetCurSel cannot be used to clear it.
TEST_F(ListTest, selecting_the_current_line_again_or_a_missing_line_changes_nothing) {
    Fill(20);
    list.SetCurSel(7);
    Delivered();
    EXPECT_EQ(list.SetCurSel(7), 0);
    EXPECT_EQ(list.SetCurSel(20), -1);
    EXPECT_EQ(list.SetCurSel(-1), -1);
    EXPECT_EQ(list.GetCurSel(), 7);
    EXPECT_TRUE(Delivered().empty());
}

// The position counts columns of ten lines, two of them visible, so position p shows indexes 10p
// to 10p + 19. Index 63 lies in column 6, but with seven columns the last position is 5, which
// shows it on the right. Both selections are real changes, hence two notifications.
TEST_F(ListTest, selecting_line_sixty_four_scrolls_to_the_last_position) {
    Fill(64);
    list.SetCurSel(0);
    EXPECT_EQ(list.SetCurSel(63), 0);
    EXPECT_EQ(list.ScrollPos(), 5); // columns of lines 51-70, of which 51-64 exist
    EXPECT_EQ(list.GetCurSel(), 63);
    EXPECT_EQ(Delivered().size(), 2u);
}

// A line step is one column and a page step two, held between 0 and 5: a page right from 4 would
// reach 6 and stops at 5, and a thumb at 9 also ends at 5. EndScroll and Left leave the position
// alone.
TEST_F(ListTest, scroll_codes_move_one_or_two_columns_and_stay_within_zero_to_five) {
    struct Case {
        int from, code, thumb, to;
    } cases[] = {
        {0, CEntryListCtrl::LineLeft, 0, 0},   {0, CEntryListCtrl::LineRight, 0, 1},
        {3, CEntryListCtrl::PageLeft, 0, 1},   {1, CEntryListCtrl::PageLeft, 0, 0},
        {2, CEntryListCtrl::PageRight, 0, 4},  {4, CEntryListCtrl::PageRight, 0, 5},
        {5, CEntryListCtrl::LineRight, 0, 5},  {1, CEntryListCtrl::ThumbTrack, 3, 3},
        {0, CEntryListCtrl::ThumbPosition, 9, 5}, {2, CEntryListCtrl::EndScroll, 0, 2},
        {2, CEntryListCtrl::Left, 0, 2},
    };
    Fill(64);
    for (const Case& c : cases) {
        list.OnHScroll(CEntryListCtrl::ThumbPosition, c.from);
        list.OnHScroll(c.code, c.thumb);
        EXPECT_EQ(list.ScrollPos(), c.to) << "code " << c.code << " from " << c.from;
    }
}

// Rows start at y 3 and are 18 high; the columns start at x 3 and 163. At (200, 40) with position
// 5 the row is (40 - 3) / 18 = 2 in the right column, so the index is 50 + 10 + 2 = 62.
TEST_F(ListTest, a_click_selects_the_line_under_it_in_either_column) {
    struct Case {
        QPoint at;
        int scroll, line;
    } cases[] = {
        {{3, 3}, 0, 0},      {{154, 20}, 0, 0},   {{10, 21}, 0, 1},   {{163, 3}, 0, 10},
        {{314, 182}, 0, 19}, {{100, 100}, 2, 25}, {{200, 40}, 5, 62},
    };
    Fill(64);
    for (const Case& c : cases) {
        // Starts from a different line each time, since a click on the selected one would post
        // nothing. The scroll position is set afterwards because selecting may move it.
        list.SetCurSel(c.line == 0 ? 1 : 0);
        list.OnHScroll(CEntryListCtrl::ThumbPosition, c.scroll);
        Delivered();
        Click(c.at);
        EXPECT_EQ(list.GetCurSel(), c.line) << c.at.x() << "," << c.at.y() << " at position " << c.scroll;
        EXPECT_EQ(Delivered().size(), 1u);
    }
}

// The first five points miss every slot by a pixel or a little more. The others hit a slot with no
// line behind it: at position 5, (200, 80) is row 4 of the right column, index 64, one past the
// end.
TEST_F(ListTest, a_click_between_the_columns_below_the_rows_or_on_a_missing_line_does_nothing) {
    struct Case {
        int lines, scroll;
        QPoint at;
    } cases[] = {
        {20, 0, {155, 50}}, {20, 0, {162, 50}}, {20, 0, {50, 183}}, {20, 0, {2, 50}}, {20, 0, {315, 50}},
        {64, 5, {200, 80}},  // line 65 of a 64-line list
        {64, 5, {315 - 1, 182}}, // line 70
        {12, 0, {200, 60}},  // line 14 of a list of 12 lines
    };
    for (const Case& c : cases) {
        Fill(c.lines);
        list.SetCurSel(3);
        list.OnHScroll(CEntryListCtrl::ThumbPosition, c.scroll);
        Delivered();
        Click(c.at);
        EXPECT_EQ(list.GetCurSel(), 3) << c.at.x() << "," << c.at.y();
        EXPECT_TRUE(Delivered().empty()) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(ListTest, clicking_the_selected_line_again_sends_no_notification) {
    Fill(20);
    list.SetCurSel(2);
    Delivered();
    Click(CEntryListCtrl::SlotRect(2).center());
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_TRUE(Delivered().empty());
}

// Samples single pixels of a picture of the host with the list in it. The list sits at 0, 0, so
// slot rectangles can be used as host coordinates.
TEST_F(ListTest, lines_paint_cyan_on_black_the_selected_one_inverted_and_the_parent_shows_between_rows) {
    Fill(20);
    list.SetCurSel(1);
    const QImage shot = host.grab().toImage();
    // The mask drops the alpha byte so that colours compare as plain RGB values.
    auto rgb = [&](int x, int y) { return shot.pixelColor(x, y).rgb() & 0xFFFFFF; };
    const QRect line0 = CEntryListCtrl::SlotRect(0), line1 = CEntryListCtrl::SlotRect(1);
    EXPECT_EQ(rgb(line0.right() - 1, line0.top() + 1), 0x000000u) << "unselected background";
    EXPECT_EQ(rgb(line1.right() - 1, line1.top() + 1), 0x00FFFFu) << "selected background";
    EXPECT_EQ(rgb(line0.left() + 1, line0.bottom()), 0xFF0000u) << "bottom row of a slot is the parent's";
    EXPECT_EQ(rgb(158, 50), 0xFF0000u) << "between the columns";
    // Glyph shapes and smoothing depend on the font, so no fixed pixel is tested. One pixel with
    // no red and equal, strong green and blue is enough.
    bool cyanText = false;
    for (int x = line0.left() + 2; x < line0.left() + 40; ++x)
        for (int y = line0.top() + 2; y < line0.bottom(); ++y)
            cyanText = cyanText || (qRed(rgb(x, y)) == 0 && qGreen(rgb(x, y)) > 128 && qGreen(rgb(x, y)) == qBlue(rgb(x, y)));
    EXPECT_TRUE(cyanText) << "unselected text is cyan";
}

// Up and Down move one line, Right ten, and the view shifts only when the target is out of sight.
// From 19 to 20 the position goes from 0 to 1; from 20 back to 19 it stays at 1, which shows 10 to
// 29. Right from 63 would be 73, which does not exist, so nothing moves.
TEST_F(ListTest, arrow_keys_move_the_selection_and_scroll_it_into_view_by_one_column) {
    struct Case {
        int lines, from, scroll, key, to, scrollAfter;
    } cases[] = {
        {64, 0, 0, Qt::Key_Down, 1, 0},   {64, 19, 0, Qt::Key_Down, 20, 1}, {64, 20, 1, Qt::Key_Up, 19, 1},
        {64, 10, 1, Qt::Key_Up, 9, 0},    {64, 5, 0, Qt::Key_Right, 15, 0}, {64, 15, 0, Qt::Key_Right, 25, 1},
        {64, 3, 0, Qt::Key_End, 63, 5},   {64, 40, 3, Qt::Key_Home, 0, 0},  {64, 63, 5, Qt::Key_Right, 63, 5},
        {20, 19, 0, Qt::Key_Down, 19, 0}, {20, 0, 0, Qt::Key_Up, 0, 0},
    };
    for (const Case& c : cases) {
        Fill(c.lines);
        list.SetCurSel(c.from);
        list.OnHScroll(CEntryListCtrl::ThumbPosition, c.scroll);
        Delivered();
        // The key counts as handled even when the selection is already at the end and cannot move.
        EXPECT_TRUE(list.OnKey(c.key));
        EXPECT_EQ(list.GetCurSel(), c.to) << "key " << c.key << " from " << c.from;
        EXPECT_EQ(list.ScrollPos(), c.scrollAfter) << "key " << c.key << " from " << c.from;
        EXPECT_EQ(Delivered().size(), c.to == c.from ? 0u : 1u);
    }
    EXPECT_FALSE(list.OnKey(Qt::Key_Return)) << "Enter is the dialog's";
}

// Two list entries: a name and a size, as the sequencer's lists hold them.
void PutEntry(uint8_t* entry, const char* name, int size) {
    std::memset(entry, 0, kListEntrySize);
    // Copies at most eight characters and no terminator, so ABCDEFGH fills the name field exactly.
    std::memcpy(entry, name, std::min<size_t>(8, std::strlen(name)));
    entry[8] = static_cast<uint8_t>((size >> 7) & 0x7F); // size, high 7 bits
    entry[9] = static_cast<uint8_t>(size & 0x7F);        // size, low 7 bits
}

// A size of 123 is shown as 12.3%, so the stored unit is a tenth of a percent. Names are set flush
// right in eight places, and the line numbers start at 1. The last argument picks the list: 0
// gives 20 songs, 1 gives 64 patterns.
TEST_F(ListTest, device_and_file_fills_turn_the_list_entries_into_numbered_lines_and_select_the_index) {
    devicelink::DeviceSession session;
    session.deviceSongList.fill(0);
    session.devicePatternList.fill(0);
    session.filePatternList.fill(0);
    PutEntry(session.deviceSongList.data(), "ABCDEFGH", 123);
    PutEntry(session.deviceSongList.data() + 16 * 19, "POP", 5);
    PutEntry(session.filePatternList.data() + 16 * 40, "BEAT&CO", 0);

    EXPECT_EQ(FillDeviceList(session, list, 19, 0), 0);
    EXPECT_EQ(list.GetCount(), 20);
    EXPECT_EQ(list.GetText(0), QStringLiteral("song01  ABCDEFGH   12.3%"));
    EXPECT_EQ(list.GetText(19), QStringLiteral("song20       POP    0.5%"));
    EXPECT_EQ(list.GetCurSel(), 19);
    EXPECT_FALSE(list.ArrowsEnabled());
    EXPECT_EQ(Delivered().size(), 1u);

    EXPECT_EQ(FillFileList(session, list, 40, 1), 0);
    EXPECT_EQ(list.GetCount(), 64);
    EXPECT_EQ(list.GetText(40), QStringLiteral("ptrn41   BEAT&CO    0.0%"));
    // Index 40 opens column 4, and the fill scrolls until that column is the left one. Position 3
    // would have shown it as well, on the right.
    EXPECT_EQ(list.ScrollPos(), 4);
    EXPECT_TRUE(list.ArrowsEnabled());
    // A fill always announces its selection, even of the line selected before.
    EXPECT_EQ(FillFileList(session, list, 40, 1), 0);
    // Two, one for each of the file fills; the device fill's notification was already collected
    // above.
    EXPECT_EQ(Delivered().size(), 2u);
    EXPECT_EQ(FillDeviceList(session, list, 20, 0), -1) << "song 21 does not exist";
}

} // namespace
