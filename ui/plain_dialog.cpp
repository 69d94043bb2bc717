/*
 * Builds dialogs of fixed size from child widgets placed in dialog units. The constructor sets the
 * window flags, font, look and size; the Add functions then turn template coordinates into pixels
 * through units_, create a widget as a child of the dialog and, for most kinds, record it by id.
 * Button clicks, Escape and close requests all arrive at the virtual OnCommand, so a derived
 * dialog handles its commands in one place. Radio buttons depend on call order, since each joins
 * the group opened last.
 */
#include "ui/plain_dialog.h"

#include "ui/resources.h"
#include "ui/skin.h"
#include "ui/skinned_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

namespace ui {

CPlainDialog::CPlainDialog(int cx, int cy, const QString& caption, QWidget* parent)
    : QDialog(parent), units_(TemplateUnits()), hasCaption_(!caption.isEmpty()) {
    if (hasCaption_) {
        // CustomizeWindowHint turns off the default title bar hints, so just the ones listed here
        // appear.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
        setWindowTitle(caption);
    } else {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    }
    setFont(TemplateFont());
    skin::ApplyDialogLook(this);
    setFixedSize(units_.Size(cx, cy));
    CentreOnDesktop(this);
}

CPlainDialog::~CPlainDialog() = default;

void CPlainDialog::Register(int id, QWidget* w) {
    // A negative id, the default for icons and texts, leaves the widget unreachable through
    // Control. Registering an id twice keeps the later widget; the map owns nothing, as the dialog
    // is the parent.
    if (id >= 0)
        controls_[id] = w;
}

QWidget* CPlainDialog::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

QLabel* CPlainDialog::AddIcon(unsigned iconId, int x, int y, int id) {
    auto* label = new QLabel(this);
    label->setPixmap(LoadIconResource(iconId, 32));
    // An icon control takes the icon's own size, 32 x 32 pixels.
    label->setGeometry(QRect(units_.Point(x, y), QSize(32, 32)));
    Register(id, label);
    return label;
}

QLabel* CPlainDialog::AddText(const QString& text, int x, int y, int cx, int cy, bool centred, int id) {
    auto* label = new QLabel(text, this);
    label->setGeometry(units_.Rect(x, y, cx, cy));
    label->setWordWrap(true);
    // Plain text keeps characters such as < from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    Register(id, label);
    return label;
}

QPushButton* CPlainDialog::AddButton(const QString& caption, int id, int x, int y, int cx, int cy, bool isDefault) {
    auto* button = new QPushButton(caption, this);
    button->setGeometry(units_.Rect(x, y, cx, cy));
    // Push buttons in a QDialog are auto-default, so Enter would press whichever has the focus;
    // here isDefault alone decides.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    if (isDefault)
        button->setFocus(Qt::OtherFocusReason);
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    Register(id, button);
    return button;
}

QGroupBox* CPlainDialog::AddGroupBox(const QString& caption, int x, int y, int cx, int cy) {
    auto* box = new QGroupBox(caption, this);
    box->setGeometry(units_.Rect(x, y, cx, cy));
    // Puts the box beneath its siblings, so controls already added inside its area stay visible
    // and clickable.
    box->lower();
    return box;
}

QRadioButton* CPlainDialog::AddRadio(const QString& caption, int id, int x, int y, int cx, int cy, bool startsGroup) {
    auto* radio = new QRadioButton(caption, this);
    radio->setGeometry(units_.Rect(x, y, cx, cy));
    radio->setAutoExclusive(false);
    // The first radio button opens a group even when startsGroup is false, so currentGroup_ is
    // never null below.
    if (startsGroup || currentGroup_ == nullptr) {
        currentGroup_ = new QButtonGroup(this);
        currentGroup_->setExclusive(true);
        currentGroupFirst_ = id;
        radioGroups_[id] = currentGroup_;
    }
    // The id inside the group is the position, taken before adding: radios 1010, 1011 and 1012 get
    // 0, 1 and 2, and CheckedRadio(1010) gives 2 for the third.
    currentGroup_->addButton(radio, int(currentGroup_->buttons().size()));
    Register(id, radio);
    return radio;
}

int CPlainDialog::CheckedRadio(int firstId) const {
    auto it = radioGroups_.find(firstId);
    return it == radioGroups_.end() ? -1 : it->second->checkedId();
}

void CPlainDialog::CheckRadio(int firstId, int index) {
    auto it = radioGroups_.find(firstId);
    if (it == radioGroups_.end())
        return;
    // An index outside the group yields null and leaves the selection alone.
    if (QAbstractButton* b = it->second->button(index))
        b->setChecked(true);
}

QComboBox* CPlainDialog::AddDropList(int id, int x, int y, int cx, int cy) {
    auto* combo = new QComboBox(this);
    const QRect r = units_.Rect(x, y, cx, cy);
    const int closed = std::max(combo->sizeHint().height(), units_.Y(12));
    combo->setGeometry(r.x(), r.y(), r.width(), closed);
    // The rest of the template's height is the open list.
    const int rowHeight = std::max(1, combo->fontMetrics().height() + 2);
    // With 78 pixels in the template, 24 closed and rows of 18, this gives 54 / 18 + 4 = 7 rows; a
    // template height below the closed one still gives 4.
    combo->setMaxVisibleItems(std::max(4, (r.height() - closed) / rowHeight + 4));
    Register(id, combo);
    return combo;
}

QFrame* CPlainDialog::AddBlackFrame(int id, int x, int y, int cx, int cy) {
    auto* frame = new QFrame(this);
    frame->setGeometry(units_.Rect(x, y, cx, cy));
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    // The frame's line in the dialog look's light edge colour: black would
    // vanish on the dark background.
    QPalette pal = frame->palette();
    pal.setColor(QPalette::WindowText, skin::DialogEdgeLight);
    frame->setPalette(pal);
    Register(id, frame);
    return frame;
}

void CPlainDialog::OnCommand(int id) {
    // The result of exec is the id itself, so Cancel gives 2 and not QDialog::Rejected, which is
    // 0. Other ids leave the dialog open.
    if (id == IdOk || id == IdCancel)
        done(id);
}

void CPlainDialog::reject() { OnCommand(IdCancel); }

void CPlainDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (hasCaption_)
        return;
    // A window without title bar gets the raised two-line border of a
    // dialog frame, so it stands out from what is behind it.
    QPainter p(this);
    const QRect r = rect();
    p.setPen(skin::DialogEdgeLight);
    p.drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
    p.drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 1);
    p.setPen(skin::DialogEdgeDark);
    // Drawn after the light lines, so the dark colour takes the two corners they share.
    p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
    p.setPen(skin::DialogOutline);
    // drawRect reaches one pixel past the given width and height, hence the reduced rectangle.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

} // namespace ui
