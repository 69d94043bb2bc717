/*
 * Builds a modal dialog with one device list per direction from plain data that the caller owns
 * and that must outlive the dialog. Pressing OK first stores the selected device numbers in the
 * dialog's own members. They reach the caller's structs only after the event loop has returned as
 * accepted, so cancelling leaves the caller's numbers as they were.
 */
#include "portlib/port_select_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>

namespace portlib {

// 0 for a Japanese system locale, 1 for any other; the constructor compares against 1.
int SystemLanguageFlag() { return QLocale::system().language() == QLocale::Japanese ? 0 : 1; }

namespace {

// Fills a list with the port's devices, each entry carrying its device
// number, and selects the entry of the port's device.
void FillDevices(QComboBox* list, const PortDialogPort& port) {
    for (int32_t i = 0; i < port.count; ++i) {
        const PortDialogDevice& device = port.devices[i];
        list->addItem(QString::fromUtf8(device.productName ? device.productName : ""), static_cast<int>(device.number));
    }
    // findData returns -1 when the port's device is not listed, and that index clears the
    // selection. With entries 0 and 2 and a port on device 3, the list shows nothing selected.
    list->setCurrentIndex(list->findData(static_cast<int>(port.deviceNumber)));
}

int ChosenNumber(const QComboBox* list) {
    // An empty list or a cleared selection yields device number 0, so accepting the dialog in that
    // state hands 0 back to the caller.
    if (list->currentIndex() < 0) return 0;
    return list->currentData().toInt();
}

} // namespace

CPortSelectDlg::CPortSelectDlg(const QString& caption, const QString& inputLabel, const QString& outputLabel,
                               PortDialogPort& input, PortDialogPort& output, int languageFlag, QWidget* parent)
    : QDialog(parent), input_(input), output_(output) {
    setWindowTitle(QStringLiteral("MIDIポート設定"));
    setModal(true);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    inputLabel_ = new QLabel(QStringLiteral("MIDI IN Port"), this);
    inputLabel_->setObjectName(QStringLiteral("1000"));
    outputLabel_ = new QLabel(QStringLiteral("MIDI OUT Port"), this);
    outputLabel_->setObjectName(QStringLiteral("1001"));
    inputList_ = new QComboBox(this);
    inputList_->setObjectName(QStringLiteral("1002"));
    outputList_ = new QComboBox(this);
    outputList_->setObjectName(QStringLiteral("1003"));
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("1"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel_->setObjectName(QStringLiteral("2"));
    // accept is virtual, so the click lands in the override below, which records the choice before
    // the dialog closes.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(inputLabel_, 0, 1);
    grid->addWidget(inputList_, 1, 1);
    grid->addWidget(outputLabel_, 2, 1);
    grid->addWidget(outputList_, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    grid->addLayout(buttons, 4, 0, 1, 2);
    inputList_->setMinimumWidth(240);

    // The flag affects this button alone; the default title and labels are the same for either
    // language.
    if (languageFlag == 1) cancel_->setText(QStringLiteral("Cancel"));
    if (!caption.isEmpty()) setWindowTitle(caption);
    if (!inputLabel.isEmpty()) inputLabel_->setText(inputLabel);
    if (!outputLabel.isEmpty()) outputLabel_->setText(outputLabel);
    // The lists are filled from the structs as they stand now; later changes to the structs do not
    // show.
    FillDevices(inputList_, input_);
    FillDevices(outputList_, output_);
}

void CPortSelectDlg::accept() {
    // Both lists are read before the base class call, which hides the dialog and ends exec().
    chosenInput_ = ChosenNumber(inputList_);
    chosenOutput_ = ChosenNumber(outputList_);
    QDialog::accept();
}

bool CPortSelectDlg::RunModal() {
    if (exec() != QDialog::Accepted) return false;
    input_.deviceNumber = chosenInput_;
    output_.deviceNumber = chosenOutput_;
    return true;
}

} // namespace portlib
