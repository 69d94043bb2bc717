/*
 * Locates the GUI's INI file and reads one section of it into a map of decoded strings.
 * ReadSettingsSection goes through the file line by line, trims each line, splits it at the first
 * '=' and passes the right-hand side to DecodeSettingsValue, which undoes quotes and escapes in
 * one pass. Nothing is kept between calls, so each read opens the file anew.
 */
#include "platform/settings_file.h"

#include <cstdlib>
#include <fstream>

namespace platform {

std::string SettingsFilePath() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // A null HOME must not reach std::string; the path then starts at the root, as "/.config".
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/Local AppWizard-Generated Applications/novodesk.conf";
}

std::string TrimSettingsText(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

int SettingsHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

std::string Trim(const std::string& s) { return TrimSettingsText(s); }
int HexValue(char c) { return SettingsHexDigit(c); }

// Three bytes are enough, because the caller reads at most four hex digits (0xFFFF). For 0xE9 the
// middle branch gives 0xC3 0xA9.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

std::string DecodeSettingsValue(const std::string& raw) {
    // The settings store writes a string plainly, or in double quotes when it
    // has leading or trailing blanks or special characters, with C-style
    // escapes; \xHHHH carries one UTF-16 code unit.
    const std::string s = Trim(raw);
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // An unquoted semicolon ends the value; inside quotes it is ordinary text.
        if (c == ';' && !quoted) break;
        // A backslash that is the last character has nothing to escape and is kept as it stands.
        if (c != '\\' || i + 1 >= s.size()) {
            out += c;
            continue;
        }
        const char e = s[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '0': out += '\0'; break;
        case 'x': {
            unsigned code = 0;
            int digits = 0;
            // Stops at the first character that is no hex digit, which stays ordinary text: \x41g
            // gives 4 * 16 + 1 = 65, "A", then "g".
            while (i + 1 < s.size() && digits < 4 && HexValue(s[i + 1]) >= 0) {
                code = code * 16 + static_cast<unsigned>(HexValue(s[++i]));
                ++digits;
            }
            AppendUtf8(out, code);
            break;
        }
        default: out += e; break; // \\ \" \' \? and anything unknown
        }
    }
    // A value that begins with '@' is written with it doubled ("@Invalid()"
    // and the other single '@' forms are typed values, never a name).
    if (out.rfind("@@", 0) == 0) out.erase(0, 1);
    return out;
}

bool ReadSettingsSection(const std::string& path, const std::string& section,
                         std::map<std::string, std::string>& values) {
    values.clear();
    std::ifstream in(path);
    if (!in) return false;
    const std::string header = "[" + section + "]";
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[') {
            // The match is exact and case-sensitive. A section that appears twice is read as one.
            inSection = t == header;
            continue;
        }
        if (!inSection) continue;
        // Only the first '=' separates, so a value may contain more of them.
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        values[Trim(t.substr(0, eq))] = DecodeSettingsValue(t.substr(eq + 1));
    }
    // Also true when the section is missing; `values` is then empty.
    return true;
}

} // namespace platform
