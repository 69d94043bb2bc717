/*
 * Reads the settings file afresh on each call and caches nothing.
 */
#include "portlib/current_instrument.h"

#include "platform/settings_file.h"

#include <map>

namespace portlib {

std::optional<std::string> ReadCurrentInstrument() {
    std::map<std::string, std::string> values;
    if (!platform::ReadSettingsSection(platform::SettingsFilePath(), "MidiMapper", values)) return std::nullopt;
    // The lookup inserts an empty string for a missing key, so the one test below covers absent
    // and empty alike.
    const std::string& name = values["CurrentInstrument"];
    if (name.empty()) return std::nullopt;
    return name;
}

} // namespace portlib
