#include "ui/port_setup_dlg.h"

#include "devicelink/device_session.h"
#include "devicelink/port_binding.h"
#include "simulator/sim_backend.h"
#include "ui/resources.h"
#include "ui/skinned_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

using simulator::kSimulatorPortName;

namespace ui {

PortDeviceSource SystemPortDevices() {
    PortDeviceSource s;
    s.inputCount = [] { return devicelink::GetInputDeviceCount(); };
    s.inputName = [](int32_t device, std::string& name) {
        devicelink::MidiDeviceCaps caps;
        const int r = devicelink::GetInputDeviceCaps(caps, device);
        name = caps.productName;
        return r;
    };
    s.outputCount = [] { return devicelink::GetOutputDeviceCount(); };
    s.outputName = [](int32_t device, std::string& name) {
        devicelink::MidiDeviceCaps caps;
        const int r = devicelink::GetOutputDeviceCaps(caps, device);
        name = caps.productName;
        return r;
    };
    s.find = [] { return devicelink::FindSequencer(); };
    return s;
}

namespace {
// Line n is device n: a device whose capabilities cannot be read keeps its
// place with an empty line, so that the numbers after it stay right.
// Returns what was preselected when `current` names no device.
PortPreselection FillDevices(QComboBox* list, int32_t count,
                             const std::function<int(int32_t, std::string&)>& nameOf, int32_t current) {
    for (int32_t n = 0; n < count; ++n) {
        std::string name;
        if (nameOf(n, name) != 0)
            name.clear();
        list->addItem(QString::fromStdString(name));
    }
    if (current >= 0 && current < count) {
        list->setCurrentIndex(current);
        return PortPreselection::None;
    }
    // No device chosen, or the chosen one is gone: the one that will work
    // when there is only one - the only device there, or the simulator
    // when there is no hardware. With a choice to make, nothing is chosen.
    const QString simulator = QString::fromLatin1(kSimulatorPortName);
    int hardware = -1, hardwareCount = 0, simulatorLine = -1;
    for (int n = 0; n < list->count(); ++n) {
        const QString name = list->itemText(n);
        if (name == simulator)
            simulatorLine = n;
        else if (!name.isEmpty()) {
            hardware = n;
            ++hardwareCount;
        }
    }
    if (hardwareCount == 1) {
        list->setCurrentIndex(hardware);
        return PortPreselection::OnlyDevice;
    }
    if (hardwareCount == 0 && simulatorLine >= 0) {
        list->setCurrentIndex(simulatorLine);
        return PortPreselection::Simulator;
    }
    list->setCurrentIndex(-1);
    return PortPreselection::None;
}

// The line to open at: the device is remembered by name, and its number
// may have changed since it was stored (unplugged and back, another device
// added), so the name decides; a stale number would select whatever sits
// there now. Only with no name stored does the number stand.
int32_t ChosenLine(int32_t count, const std::function<int(int32_t, std::string&)>& nameOf,
                   const std::string& chosenName, int32_t chosenNumber) {
    if (chosenName.empty()) return chosenNumber;
    for (int32_t n = 0; n < count; ++n) {
        std::string name;
        if (nameOf && nameOf(n, name) == 0 && name == chosenName) return n;
    }
    return -1;
}
} // namespace

CPortSetupDlg::CPortSetupDlg(const devicelink::DeviceSession& session, const PortDeviceSource& devices, QWidget* parent)
    : CPlainDialog(237, 127, QStringLiteral("MIDI Port Setup"), parent), devices_(devices) {
    AddIcon(resid::IconComputer, 5, 6, resid::IconComputer);
    AddText(QStringLiteral("MIDI IN Port"), 35, 8, 76, 8);
    inList_ = AddDropList(IdInList, 41, 20, 162, 39);
    AddText(QStringLiteral("MIDI OUT Port"), 35, 42, 68, 8);
    outList_ = AddDropList(IdOutList, 41, 52, 162, 46);
    // Before a command replaces anything on the NovoX, what it replaces is
    // saved (devicelink/safety_copy.h); kept with the other settings.
    safetyCopy_ = new QCheckBox(QStringLiteral("Save a safety copy before replacing data"), this);
    safetyCopy_->setGeometry(Units().Rect(35, 89, 197, 10));
    safetyCopies = session.makeSafetyCopies;
    safetyCopy_->setChecked(safetyCopies);
    Register(IdSafetyCopy, safetyCopy_);
    if (devices_.find)
        AddButton(QStringLiteral("Find NovoX"), IdFind, 10, 105, 50, 12)->setObjectName(QStringLiteral("findNovoX"));
    AddButton(QStringLiteral("OK"), IdOk, 66, 105, 50, 12, true);
    AddButton(QStringLiteral("Cancel"), IdCancel, 122, 105, 50, 12);
    // Two lines: the preselection note, or what "Find NovoX" found.
    note_ = AddText(QString(), 35, 67, 197, 20);
    note_->setObjectName(QStringLiteral("preselectionNote"));
    Fill(ChosenLine(devices_.inputCount ? devices_.inputCount() : 0, devices_.inputName, session.inDeviceName,
                    session.inDeviceNumber),
         ChosenLine(devices_.outputCount ? devices_.outputCount() : 0, devices_.outputName, session.outDeviceName,
                    session.outDeviceNumber));
    CentreOnDesktop(this);
}

void CPortSetupDlg::Fill(int32_t inCurrent, int32_t outCurrent) {
    inList_->clear();
    outList_->clear();
    const PortPreselection in =
        FillDevices(inList_, devices_.inputCount ? devices_.inputCount() : 0, devices_.inputName, inCurrent);
    const PortPreselection out =
        FillDevices(outList_, devices_.outputCount ? devices_.outputCount() : 0, devices_.outputName, outCurrent);
    preselection = in == out ? in : (in == PortPreselection::None ? out : in);
    // Said under the lists, so that the user knows the choice was made for
    // them and why.
    QString note;
    if (in != PortPreselection::None || out != PortPreselection::None) {
        note = preselection == PortPreselection::Simulator
                   ? QStringLiteral("No MIDI device found: the NovoX Simulator is selected.")
                   : QStringLiteral("The only MIDI device found is selected.");
    }
    note_->setText(note);
}

void CPortSetupDlg::Find() {
    note_->setText(QStringLiteral("Searching for the NovoX..."));
    note_->repaint();
    setCursor(Qt::WaitCursor);
    const devicelink::DetectResult result = devices_.find();
    unsetCursor();
    if (result.outcome == devicelink::DetectResult::Outcome::Found) {
        const QString in = QString::fromStdString(result.pairs.front().in);
        const QString out = QString::fromStdString(result.pairs.front().out);
        // A device that came after the lists were filled: the lists are
        // taken again, keeping the lines chosen so far.
        if (inList_->findText(in, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0 ||
            outList_->findText(out, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            Fill(inList_->currentIndex(), outList_->currentIndex());
        const int inLine = inList_->findText(in, Qt::MatchExactly | Qt::MatchCaseSensitive);
        const int outLine = outList_->findText(out, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (inLine >= 0 && outLine >= 0) {
            inList_->setCurrentIndex(inLine);
            outList_->setCurrentIndex(outLine);
            preselection = PortPreselection::None;
        }
    }
    note_->setText(QString::fromStdString(devicelink::DetectSummary(result)));
}

void CPortSetupDlg::OnCommand(int id) {
    if (id == IdFind) {
        Find();
        return;
    }
    if (id == IdOk) {
        inNumber = inList_->currentIndex();
        inName = inNumber >= 0 ? inList_->itemText(inNumber).toStdString() : std::string();
        outNumber = outList_->currentIndex();
        outName = outNumber >= 0 ? outList_->itemText(outNumber).toStdString() : std::string();
        safetyCopies = safetyCopy_->isChecked();
    }
    CPlainDialog::OnCommand(id);
}

} // namespace ui
