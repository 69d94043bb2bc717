#pragma once
// The MIDI devices the GUI stores: an INI file that the GUI writes with its
// settings store, read here without Qt so that novox uses the same devices.
//
//   $XDG_CONFIG_HOME/Local AppWizard-Generated Applications/novodesk.conf
//   (XDG_CONFIG_HOME defaults to ~/.config)
//   [MidiDevice]
//   MidiInDevice=<product name>
//   MidiOutDevice=<product name>
//
// Values are as the settings store writes them: optionally in double quotes,
// with backslash escapes (\\ \" \n \t \xHH and the like).

#include <string>

namespace devicelink {

struct StoredDevices {
    std::string inDevice;
    std::string outDevice;
};

// The path of the GUI's settings file.
std::string DeviceSettingsPath();
// Reads [MidiDevice] from `path`; false when the file cannot be read (both
// names then empty). Missing keys give empty names.
bool ReadDeviceSettings(const std::string& path, StoredDevices& out);
// Decodes one value as the settings store wrote it.
std::string DecodeSettingsValue(const std::string& raw);
// One value as the settings store would write it, so that the GUI reads
// back exactly `value`: in double quotes (a comma would otherwise make a
// list, blanks at the ends would be lost), with \\ \" and control
// characters escaped, and a leading '@' doubled (the store's mark of a
// typed value).
std::string EncodeSettingsValue(const std::string& value);
// Stores both names in [MidiDevice] of `path`, keeping every other line of
// the file as it is; the folder is made when missing. The file is replaced
// whole (written beside it, then renamed), so a failure leaves the old one.
// False, with the reason in *error, when it could not be written.
bool WriteDeviceSettings(const std::string& path, const StoredDevices& devices, std::string* error = nullptr);

} // namespace devicelink
