#include "ui/port_setup_dlg.h"

#include "devicelink/port_binding.h"
#include "ui/resources.h"
#include "ui/skinned_dialog.h"

#include <QComboBox>

PortDeviceSource SystemPortDevices() {
    PortDeviceSource s;
    s.inputCount = [] { return GetInputDeviceCount(); };
    s.inputName = [](int32_t device, std::string& name) {
        MidiDeviceCaps caps;
        const int r = GetInputDeviceCaps(caps, device);
        name = caps.productName;
        return r;
    };
    s.outputCount = [] { return GetOutputDeviceCount(); };
    s.outputName = [](int32_t device, std::string& name) {
        MidiDeviceCaps caps;
        const int r = GetOutputDeviceCaps(caps, device);
        name = caps.productName;
        return r;
    };
    return s;
}

namespace {
// Line n is device n: a device whose capabilities cannot be read keeps its
// place with an empty line, so that the numbers after it stay right.
void FillDevices(QComboBox* list, int32_t count, const std::function<int(int32_t, std::string&)>& nameOf,
                 int32_t current) {
    for (int32_t n = 0; n < count; ++n) {
        std::string name;
        if (nameOf(n, name) != 0)
            name.clear();
        list->addItem(QString::fromStdString(name));
    }
    // A number that no longer names a device selects nothing.
    list->setCurrentIndex(current >= 0 && current < count ? current : -1);
}
} // namespace

CPortSetupDlg::CPortSetupDlg(const PortDeviceSource& devices, QWidget* parent)
    : CPlainDialog(237, 103, QStringLiteral("MIDI Port Setup"), parent) {
    AddIcon(resid::IconComputer, 5, 6, resid::IconComputer);
    AddText(QStringLiteral("MIDI IN Port"), 35, 8, 76, 8);
    inList_ = AddDropList(IdInList, 41, 20, 162, 39);
    AddText(QStringLiteral("MIDI OUT Port"), 35, 42, 68, 8);
    outList_ = AddDropList(IdOutList, 41, 52, 162, 46);
    AddButton(QStringLiteral("OK"), IdOk, 66, 81, 50, 12, true);
    AddButton(QStringLiteral("Cancel"), IdCancel, 122, 81, 50, 12);

    FillDevices(inList_, devices.inputCount ? devices.inputCount() : 0, devices.inputName, inDeviceNumber);
    FillDevices(outList_, devices.outputCount ? devices.outputCount() : 0, devices.outputName, outDeviceNumber);
    CentreOnDesktop(this);
}

void CPortSetupDlg::OnCommand(int id) {
    if (id == IdOk) {
        inNumber = inList_->currentIndex();
        inName = inNumber >= 0 ? inList_->itemText(inNumber).toStdString() : std::string();
        outNumber = outList_->currentIndex();
        outName = outNumber >= 0 ? outList_->itemText(outNumber).toStdString() : std::string();
    }
    CPlainDialog::OnCommand(id);
}
