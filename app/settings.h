#pragma once
// The device settings: the product names of the chosen MIDI IN and
// MIDI OUT devices, and whether a safety copy is saved before a command
// replaces anything on the sequencer. They are kept by name, not by number, so that a choice
// survives a change in the order of the system's device lists.
//
// Store: an INI file in the user's configuration folder,
//   $XDG_CONFIG_HOME/Local AppWizard-Generated Applications/novodesk.conf
//   [MidiDevice]
//   MidiInDevice=<product name>
//   MidiOutDevice=<product name>
//   [SafetyCopy]
//   Enabled=true|false      (missing: true)
// The novox tool reads the same file directly, so its layout is fixed.

#include <functional>
#include <string>

namespace app {

inline constexpr const char* kSettingsOrganization = "Local AppWizard-Generated Applications";
inline constexpr const char* kSettingsApplication = "novodesk";
inline constexpr const char* kSettingsSection = "MidiDevice";
inline constexpr const char* kSettingsInKey = "MidiInDevice";
inline constexpr const char* kSettingsOutKey = "MidiOutDevice";
inline constexpr const char* kSafetyCopyKey = "SafetyCopy/Enabled";

struct DeviceNames {
    std::string in;
    std::string out;
};

// Reads both names; a missing key reads as the empty string.
DeviceNames ReadDeviceSettings();
// Writes both names, also when they are empty or unchanged. False when the
// store could not be written.
bool WriteDeviceSettings(const DeviceNames& names);
// Whether safety copies are made (true when nothing is stored), and the
// choice stored; false when the store could not be written.
bool ReadSafetyCopySetting();
bool WriteSafetyCopySetting(bool enabled);
// Full path of the settings file (for messages and tests).
std::string SettingsFilePath();

// The number of the first device, counting from 0 up to count - 1, whose
// product name equals `name` byte for byte (no case folding, no trimming);
// -1 when none does. `productName` returns false for a device whose
// capabilities cannot be read; that device is skipped.
int ResolveDeviceNumber(const std::string& name, int count,
                        const std::function<bool(int device, std::string& productName)>& productName);

} // namespace app
