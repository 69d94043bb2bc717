/*
 * Builds the picture buttons over the background and sends their clicks, like the frame's
 * commands, through OnCommand. Two static tables drive this: one ties a command id to its text and
 * handler, the other gives a button's id, place and pictures. The constructor joins them by id,
 * and running_ lets one command run at a time.
 */
#include "app/novol_view.h"

#include "ui/resources.h"

#include <QPainter>
#include <QResizeEvent>

using ui::LoadBitmapResource;
namespace resid = ui::resid;

namespace app {

QSize viewClientSize{0, 0};

namespace {
// The background's columns of tiles: the right one starts at x 176, its
// group caption's rule ends at 314.
constexpr int kRightColumn = 176;
constexpr int kTileRight = 314;
} // namespace

const std::array<CNovoLView::Command, 6>& CNovoLView::Commands() {
    static const std::array<Command, 6> table{{
        {app::ID_SAVE_NOVO_DATA, "Save Novo Data", &CNovoLView::OnSaveNovoData},
        {app::ID_SEND_NOVO_DATA, "Send Novo Data", &CNovoLView::OnSendNovoData},
        {app::ID_CONVERT_TO_SMF, "Convert to SMF", &CNovoLView::OnConvertToSmf},
        {app::ID_SEND_SMF, "Send SMF", &CNovoLView::OnSendSmf},
        {app::ID_NOVO_CONTROL, "Novo Control", &CNovoLView::OnNovoControl},
        {app::ID_DEVICE_SETUP, "Device Setup", &CNovoLView::OnDeviceSetup},
    }};
    return table;
}

// The order matters: buttons_ is filled in step with this table, and Button() relies on the same
// index in both.
const std::array<CNovoLView::ButtonPlace, 5>& CNovoLView::ButtonPlaces() {
    // Send Novo Data and Send SMF share their pictures: both send.
    static const std::array<ButtonPlace, 5> places{{
        {app::ID_SAVE_NOVO_DATA, 17, 68, resid::ButtonSaveUp, resid::ButtonSaveDown},
        {app::ID_SEND_NOVO_DATA, 17, 123, resid::ButtonSendUp, resid::ButtonSendDown},
        {app::ID_CONVERT_TO_SMF, 176, 68, resid::ButtonConvertUp, resid::ButtonConvertDown},
        {app::ID_SEND_SMF, 176, 123, resid::ButtonSendUp, resid::ButtonSendDown},
        {app::ID_NOVO_CONTROL, 17, 203, resid::ButtonNovoControlUp, resid::ButtonNovoControlDown},
    }};
    return places;
}

CNovoLView::CNovoLView(devicelink::DeviceSession& session, const QPixmap* background, QWidget* parent)
    : QWidget(parent), session_(session), background_(background) {
    // Qt does not clear the view before painting, so paintEvent has to cover the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const ButtonPlace& place = ButtonPlaces()[i];
        auto button = std::make_unique<CPictureButton>(this);
        button->setObjectName(QStringLiteral("button%1").arg(place.id));
        button->move(place.x, place.y);
        button->SetPictures(LoadBitmapResource(place.upPicture), LoadBitmapResource(place.downPicture));
        // Must follow SetPictures, whose picture gives the size, and precede SetTileWidth, which
        // keeps the height set here. At x 17 the tile is 176 - 16 - 17 = 143 wide, at x 176 it is
        // 314 - 176 = 138.
        button->SizeToContent();
        // The tile: the icon and its label, to the group's right edge.
        button->SetTileWidth((place.x < kRightColumn ? kRightColumn - 16 : kTileRight) - place.x);
        for (const Command& c : Commands())
            if (c.id == place.id) {
                button->setToolTip(QString::fromLatin1(c.text));
                button->setAccessibleName(QString::fromLatin1(c.text));
            }
        const int id = place.id;
        connect(button.get(), &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        buttons_[i] = std::move(button);
    }
}

// The buttons are deleted as members, before the QWidget base, and so leave its child list in time
// not to be deleted twice.
CNovoLView::~CNovoLView() = default;

CPictureButton* CNovoLView::Button(int id) const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (ButtonPlaces()[i].id == id) return buttons_[i].get();
    return nullptr;
}

bool CNovoLView::OnCommand(int id) {
    for (const Command& c : Commands()) {
        if (c.id != id) continue;
        // The id is the view's, so the answer is still true, but neither the signal nor the
        // handler runs.
        if (running_) return true;
        // Set before the signal, so that a slot which raises another command is already turned
        // away.
        running_ = true;
        emit commandRaised(id);
        (this->*c.handler)();
        running_ = false;
        return true;
    }
    return false;
}

void CNovoLView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The picture is copied at its own size; only a view bigger than the
    // picture (never after start-up has placed the window) shows the grey.
    p.fillRect(rect(), QColor(192, 192, 192));
    if (background_) p.drawPixmap(0, 0, *background_);
}

void CNovoLView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Qt holds back resize events while a widget is hidden, which is why PlaceMainWindow also sets
    // this from the view's size.
    viewClientSize = event->size();
}

} // namespace app
