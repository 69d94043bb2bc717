#include "app/novol_view.h"

#include "ui/resources.h"

#include <QPainter>
#include <QResizeEvent>
#include <cstdio>

QSize viewClientSize{0, 0};

const std::array<CNovoLView::Command, 6>& CNovoLView::Commands() {
    // The flows (Device Setup, Novo Control, the two transfers and the two
    // conversions) come with the dialogs they run. Until a flow's handler is
    // entered here, its command reaches the view and is announced through
    // commandRaised, and nothing else happens.
    static const std::array<Command, 6> table{{
        {app::ID_SAVE_NOVO_DATA, "Save Novo Data", nullptr}, // OnSaveNovoData: not wired in yet
        {app::ID_SEND_NOVO_DATA, "Send Novo Data", nullptr}, // OnSendNovoData: not wired in yet
        {app::ID_CONVERT_TO_SMF, "Convert to SMF", nullptr}, // OnConvertToSmf: not wired in yet
        {app::ID_SEND_SMF, "Send SMF", nullptr},             // OnSendSmf: not wired in yet
        {app::ID_NOVO_CONTROL, "Novo Control", nullptr},     // OnNovoControl: not wired in yet
        {app::ID_DEVICE_SETUP, "Device Setup", nullptr},     // OnDeviceSetup: not wired in yet
    }};
    return table;
}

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

CNovoLView::CNovoLView(const QPixmap* background, QWidget* parent) : QWidget(parent), background_(background) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const ButtonPlace& place = ButtonPlaces()[i];
        auto button = std::make_unique<CPictureButton>(this);
        button->setObjectName(QStringLiteral("button%1").arg(place.id));
        button->move(place.x, place.y);
        button->SetPictures(LoadBitmapResource(place.upPicture), LoadBitmapResource(place.downPicture));
        button->SizeToContent();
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

CNovoLView::~CNovoLView() = default;

CPictureButton* CNovoLView::Button(int id) const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (ButtonPlaces()[i].id == id) return buttons_[i].get();
    return nullptr;
}

bool CNovoLView::OnCommand(int id) {
    for (const Command& c : Commands()) {
        if (c.id != id) continue;
        if (running_) return true;
        running_ = true;
        emit commandRaised(id);
        if (c.handler)
            (this->*c.handler)();
        else
            std::fprintf(stderr, "novodesk: \"%s\" is not available in this build yet\n", c.text);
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
    viewClientSize = event->size();
}
