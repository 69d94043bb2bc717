#pragma once
// "MIDI Port Setup" (template 214): lists the system's MIDI input and output
// devices by product name, shows the ones in use and returns the user's
// choice. It opens no device.
//
// Line n of each list is device number n. A device whose capabilities cannot
// be read still takes its line (an empty one), so the chosen line number and
// the chosen name always name the same device.

#include "devicelink/detect.h"
#include "ui/plain_dialog.h"

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
namespace devicelink {
class DeviceSession;
}

namespace ui {

// Where the dialog gets its devices: counts and product names (0 = read,
// anything else = the capabilities could not be read), and the search for
// the NovoX behind "Find NovoX" (none: the button is not shown).
struct PortDeviceSource {
    std::function<int32_t()> inputCount;
    std::function<int(int32_t device, std::string& name)> inputName;
    std::function<int32_t()> outputCount;
    std::function<int(int32_t device, std::string& name)> outputName;
    std::function<devicelink::DetectResult()> find = nullptr;
};
// The system's devices, as the device link numbers them, and the search on
// every MIDI port (devicelink/detect.h).
PortDeviceSource SystemPortDevices();

// What the dialog chose by itself for a list whose device number named no
// device: nothing, the only device there, or the simulator (no hardware).
enum class PortPreselection { None, OnlyDevice, Simulator };

class CPortSetupDlg : public CPlainDialog {
    Q_OBJECT
public:
    static constexpr int IdInList = 1000;
    static constexpr int IdOutList = 1001;
    static constexpr int IdFind = 1002;
    static constexpr int IdSafetyCopy = 1003;

    // Fills the lists and selects inDeviceNumber / outDeviceNumber.
    explicit CPortSetupDlg(const devicelink::DeviceSession& session, const PortDeviceSource& devices = SystemPortDevices(),
                           QWidget* parent = nullptr);

    // The choice, valid after OK: -1 and "" for none.
    int32_t inNumber = -1;
    std::string inName;
    int32_t outNumber = -1;
    std::string outName;
    // "Save a safety copy before replacing data": opens with the session's
    // choice (DeviceSession::makeSafetyCopies); the choice after OK.
    bool safetyCopies = true;
    // Set when a list was preselected (see PortPreselection); a note under
    // the lists says so.
    PortPreselection preselection = PortPreselection::None;

    QComboBox* InList() const { return inList_; }
    QComboBox* OutList() const { return outList_; }
    QCheckBox* SafetyCopyBox() const { return safetyCopy_; }
    void OnCommand(int id) override;

private:
    // "Find NovoX": searches every port and selects the pair that answered,
    // with what was found in the line under the lists (no message box).
    void Find();
    void Fill(int32_t inCurrent, int32_t outCurrent);

    PortDeviceSource devices_;
    QComboBox* inList_ = nullptr;
    QComboBox* outList_ = nullptr;
    QLabel* note_ = nullptr;
    QCheckBox* safetyCopy_ = nullptr;
};

} // namespace ui
