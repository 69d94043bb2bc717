#include "devicelink/device_settings.h"

#include "platform/settings_file.h"

#include <map>

std::string DeviceSettingsPath() { return platform::SettingsFilePath(); }

std::string DecodeSettingsValue(const std::string& raw) { return platform::DecodeSettingsValue(raw); }

bool ReadDeviceSettings(const std::string& path, StoredDevices& out) {
    out = {};
    std::map<std::string, std::string> values;
    if (!platform::ReadSettingsSection(path, "MidiDevice", values)) return false;
    out.inDevice = values["MidiInDevice"];
    out.outDevice = values["MidiOutDevice"];
    return true;
}
