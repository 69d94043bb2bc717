#include "devicelink/device_settings.h"

#include "platform/file.h"
#include "platform/settings_file.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include <map>

namespace devicelink {

std::string DeviceSettingsPath() { return platform::SettingsFilePath(); }

namespace {

std::string Trim(const std::string& s) { return platform::TrimSettingsText(s); }
int HexValue(char c) { return platform::SettingsHexDigit(c); }

} // namespace

std::string DecodeSettingsValue(const std::string& raw) { return platform::DecodeSettingsValue(raw); }

// Clears `out` first, so a failed read leaves both names empty. A key the section lacks also gives
// an empty name, because the map's operator[] creates it.
bool ReadDeviceSettings(const std::string& path, StoredDevices& out) {
    out = {};
    std::map<std::string, std::string> values;
    if (!platform::ReadSettingsSection(path, "MidiDevice", values)) return false;
    out.inDevice = values["MidiInDevice"];
    out.outDevice = values["MidiOutDevice"];
    return true;
}

// Quotes the value, doubles a leading @ and puts a backslash before quotes and backslashes.
// Control bytes become hex escapes without a leading zero: byte 1 followed by "ag" gives \x1\x61g,
// where the a is escaped because it would otherwise extend the first escape.
std::string EncodeSettingsValue(const std::string& value) {
    std::string out = "\"";
    if (!value.empty() && value[0] == '@') out += '@';
    // The store reads as many hex digits as follow \x, so a hex digit right
    // after such an escape is escaped too.
    bool afterHexEscape = false;
    for (char c : value) {
        // Without the unsigned cast, UTF-8 bytes could count as negative where char is signed and
        // be escaped as control bytes.
        const auto u = static_cast<unsigned char>(c);
        const bool hexDigit = HexValue(c) >= 0;
        if (u < 0x20 || u == 0x7F || (afterHexEscape && hexDigit)) {
            const char* digits = "0123456789abcdef";
            out += "\\x";
            if (u >= 0x10) out += digits[u >> 4];
            out += digits[u & 0xF];
            afterHexEscape = true;
            continue;
        }
        afterHexEscape = false;
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

namespace {

// Creates each parent folder from the top down: /a/b/file makes /a, then /a/b, and leaves the last
// part alone. The search starts at 1 to skip the root slash, and a folder that already exists is
// no error.
bool MakeFolders(const std::string& path, std::string* error) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = folder + ": " + platform::FileError{errno}.Text();
            return false;
        }
    }
    return true;
}

} // namespace

bool WriteDeviceSettings(const std::string& path, const StoredDevices& devices, std::string* error) {
    const std::string inLine = std::string("MidiInDevice=") + EncodeSettingsValue(devices.inDevice);
    const std::string outLine = std::string("MidiOutDevice=") + EncodeSettingsValue(devices.outDevice);

    // The file as it is, line by line; the two keys are replaced where they
    // stand and added at the end of their section when missing.
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    bool inSection = false, sawSection = false, wroteIn = false, wroteOut = false;
    // Blank lines don't move this, so a missing key joins the section's other keys: with the
    // header at 0, one key at 1 and a blank at 2, it goes in at 2.
    size_t sectionEnd = lines.size(); // after the section's last key
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string t = Trim(lines[i]);
        if (!t.empty() && t.front() == '[') {
            inSection = t == "[MidiDevice]";
            sawSection = sawSection || inSection;
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        if (!t.empty()) sectionEnd = i + 1;
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(t.substr(0, eq));
        if (key == "MidiInDevice") {
            lines[i] = inLine;
            wroteIn = true;
        } else if (key == "MidiOutDevice") {
            lines[i] = outLine;
            wroteOut = true;
        }
    }
    std::vector<std::string> added;
    if (!wroteIn) added.push_back(inLine);
    if (!wroteOut) added.push_back(outLine);
    if (!sawSection) {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
        lines.push_back("[MidiDevice]");
        lines.insert(lines.end(), added.begin(), added.end());
    } else {
        lines.insert(lines.begin() + static_cast<long>(sectionEnd), added.begin(), added.end());
    }

    std::string text;
    // Every line gets a newline, including a last one that had none.
    for (const std::string& line : lines) text += line + "\n";
    if (!MakeFolders(path, error)) return false;
    platform::ReplaceFile file(path);
    if (!file.Open() || !file.Write(text.data(), text.size()) || !file.Commit()) {
        if (error) *error = path + ": " + file.Error().Text();
        return false;
    }
    return true;
}

} // namespace devicelink
