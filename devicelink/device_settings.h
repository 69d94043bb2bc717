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
