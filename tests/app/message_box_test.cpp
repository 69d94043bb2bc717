/*
 * Runs app::QtMessageBox against real modal boxes and compares its look with that of
 * CBulkSavedDlg. Show() blocks until the box is answered, so each test first queues a zero timer;
 * it fires in the box's own event loop, finds the box as the active modal widget, reads it and
 * presses a button. The values read are checked after Show() has returned.
 */
#include "app/qt_message_box.h"
#include "ui/confirm_dlg.h"
#include "ui/skin.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using ui::CBulkSavedDlg;

TEST(QtMessageBox, ShowsTheTextWithTheRequestedButtonsAndAnswersWithThePressedOne) {
    // One row per way of answering. Escape has no button of its own, so the table fixes its
    // meaning: OK when that is the only button, Cancel beside OK, and No beside Yes.
    struct Case {
        unsigned flags;
        QMessageBox::StandardButton press; // NoButton: Escape
        QMessageBox::StandardButtons buttons;
        int answer;
    };
    const Case cases[] = {
        {platform::MbOk, QMessageBox::Ok, QMessageBox::Ok, platform::IdOk},
        {platform::MbOk, QMessageBox::NoButton, QMessageBox::Ok, platform::IdOk},
        {platform::MbOkCancel, QMessageBox::Cancel, QMessageBox::Ok | QMessageBox::Cancel, platform::IdCancel},
        {platform::MbOkCancel, QMessageBox::NoButton, QMessageBox::Ok | QMessageBox::Cancel, platform::IdCancel},
        {unsigned{platform::MbYesNo} | platform::MbIconQuestion, QMessageBox::Yes, QMessageBox::Yes | QMessageBox::No, platform::IdYes},
        {platform::MbYesNo, QMessageBox::No, QMessageBox::Yes | QMessageBox::No, platform::IdNo},
        {platform::MbYesNo, QMessageBox::NoButton, QMessageBox::Yes | QMessageBox::No, platform::IdNo},
    };
    app::QtMessageBox presenter;
    for (const Case& c : cases) {
        QString text, title;
        QMessageBox::StandardButtons buttons;
        // The captured locals are filled while Show() below is still waiting, so they are ready
        // for the checks after it. The press comes last because it closes the box.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            title = box->windowTitle();
            buttons = box->standardButtons();
            if (c.press == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(c.press)->click();
        });
        const int got = presenter.Show(nullptr, "No data to be sent.", "!?", c.flags);
        EXPECT_EQ(got, c.answer) << c.flags << " " << c.press;
        EXPECT_EQ(text, "No data to be sent.");
        EXPECT_EQ(title, "!?");
        // The row that adds MbIconQuestion expects the same two buttons as the plain Yes/No rows:
        // the icon bits must not disturb the choice of buttons.
        EXPECT_EQ(buttons, c.buttons) << c.flags;
    }
}

// A failure's message box and a success's plain box look alike: the same
// background, lettering, font and buttons, none of them the grey of old.
TEST(QtMessageBox, LooksLikeThePlainBoxesThatReportSuccesses) {
    struct Look {
        QRgb background;
        QRgb text;
        QFont font;
        QString buttonStyle;
        QRgb label; // the colour a text of the box is drawn in
    };
    // `ok` and `text`: the box's OK button and the label of its message.
    auto lookOf = [](QWidget& w, const QAbstractButton* ok, QLabel* text) {
        // The widget must be shown and its events processed before grabbing, so that layout and
        // styling are in place.
        w.show();
        QCoreApplication::processEvents();
        const QImage image = w.grab().toImage();
        // These are EXPECTs because an ASSERT cannot be used in a lambda that returns a value. The
        // code therefore goes on with a null pointer, and both uses below guard against it.
        EXPECT_NE(ok, nullptr) << w.objectName().toStdString();
        EXPECT_NE(text, nullptr) << w.objectName().toStdString();
        QRgb label = 0;
        if (text) {
            // A style sheet reaches a widget's palette only when the widget is polished, so this
            // comes before the colour is read.
            text->ensurePolished();
            label = text->palette().color(QPalette::WindowText).rgb();
        }
        // The pixel at 3,3, near the corner, stands for the background. The button's own style
        // sheet is joined with the window's, so a difference in either shows up.
        return Look{image.pixel(3, 3), w.palette().color(QPalette::WindowText).rgb(), w.font(),
                    ok ? ok->styleSheet() + w.styleSheet() : QString(), label};
    };
    CBulkSavedDlg success;
    const Look plain = lookOf(success, success.findChild<QPushButton*>(QStringLiteral("doneOk")),
                              success.findChild<QLabel*>(QStringLiteral("doneMessage")));
    Look boxLook;
    app::QtMessageBox presenter;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Qt names the label of a message box's text qt_msgbox_label.
        boxLook = lookOf(*box, box->button(QMessageBox::Ok),
                         box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
        // Has to follow the measurement: the click ends Show(), after which the box can no longer
        // be examined.
        box->button(QMessageBox::Ok)->click();
    });
    presenter.Show(nullptr, "Can't open the file.", "!?", unsigned{platform::MbOk} | platform::MbIconExclamation);

    // The plain box is pinned to the skin's colours first; otherwise the two boxes could agree
    // with each other and both be wrong.
    EXPECT_EQ(plain.background, ui::skin::DialogBackground.rgb());
    EXPECT_NE(plain.background, qRgb(192, 192, 192));
    EXPECT_EQ(boxLook.background, plain.background);
    EXPECT_EQ(boxLook.text, plain.text);
    EXPECT_EQ(boxLook.font, plain.font);
    EXPECT_EQ(boxLook.buttonStyle, plain.buttonStyle);
    EXPECT_TRUE(boxLook.buttonStyle.startsWith(ui::skin::ButtonStyle()));
    EXPECT_EQ(plain.label, ui::skin::DialogText.rgb()) << "light lettering on the dark background";
    EXPECT_EQ(boxLook.label, plain.label);
}
