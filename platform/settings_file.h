#pragma once
// novodesk's settings file, read without Qt: the INI file that the GUI
// writes with its settings store, which novox and the port library read too.
//
//   $XDG_CONFIG_HOME/Local AppWizard-Generated Applications/novodesk.conf
//   (XDG_CONFIG_HOME defaults to ~/.config; a relative one is ignored)
//
//   [MidiDevice]
//   MidiInDevice=UM-ONE
//   [MidiMapper]
//   CurrentInstrument="Port, with comma"
//
// Values are as the settings store writes them: optionally in double quotes,
// with backslash escapes (\\ \" \n \t \xHH and the like).

#include <map>
#include <string>

namespace platform {

// The path of the GUI's settings file.
std::string SettingsFilePath();

// The text without leading and trailing blanks, tabs and carriage returns.
std::string TrimSettingsText(const std::string& s);
// The value of one hexadecimal digit; -1 for any other character.
int SettingsHexDigit(char c);

// Decodes one value as the settings store wrote it.
std::string DecodeSettingsValue(const std::string& raw);

// The decoded values of the keys of `section` (its name without brackets)
// in the INI file at `path`; a key that appears twice keeps its last value.
// False when the file cannot be read (`values` is then empty).
bool ReadSettingsSection(const std::string& path, const std::string& section,
                         std::map<std::string, std::string>& values);

} // namespace platform
