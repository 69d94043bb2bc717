#include "platform/midi_names.h"

#include <cctype>
#include <map>

namespace platform {
namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Length of a trailing " <digits>:<digits>" (0 when there is none).
size_t TrailingAddressLength(std::string_view s) {
    size_t i = s.size();
    size_t portDigits = 0;
    while (i > 0 && IsDigit(s[i - 1])) { --i; ++portDigits; }
    if (portDigits == 0 || i == 0 || s[i - 1] != ':') return 0;
    --i;
    size_t clientDigits = 0;
    while (i > 0 && IsDigit(s[i - 1])) { --i; ++clientDigits; }
    if (clientDigits == 0 || i == 0 || !IsSpace(s[i - 1])) return 0;
    return s.size() - (i - 1);
}

// Whether `client` is `port` itself, or `port` with the "-NN" that JACK
// gives a second client of a name already taken.
bool ClientNamedAfterPort(std::string_view client, std::string_view port) {
    if (client == port) return true;
    return client.size() == port.size() + 3 && client.substr(0, port.size()) == port &&
           client[port.size()] == '-' && IsDigit(client[port.size() + 1]) && IsDigit(client[port.size() + 2]);
}

} // namespace

std::string CleanPortName(std::string_view raw) {
    std::string_view s = Trim(raw);
    size_t address = TrailingAddressLength(s);
    s.remove_suffix(address);
    s = Trim(s);
    // A program that names its client after its one port (a virtual port
    // pair such as the simulator's "mysim", one client for each direction)
    // is listed by that name alone: both directions then carry the same
    // name, whichever client JACK renamed.
    if (const size_t colon = s.find(':'); colon != std::string_view::npos && colon > 0 && colon + 1 < s.size()) {
        const std::string_view client = s.substr(0, colon);
        const std::string_view port = s.substr(colon + 1);
        if (ClientNamedAfterPort(client, port)) return std::string(port);
    }
    return std::string(s);
}

bool IsHiddenPort(std::string_view raw) {
    std::string name = CleanPortName(raw);
    std::string_view client = name;
    if (size_t colon = client.find(':'); colon != std::string_view::npos) client = client.substr(0, colon);
    // A second client of ours under JACK is renamed "novodesk-01" and so on.
    if (client == kOwnMidiClientName) return true;
    if (client.size() > kOwnMidiClientName.size() && client.substr(0, kOwnMidiClientName.size()) == kOwnMidiClientName &&
        client[kOwnMidiClientName.size()] == '-')
        return true;
    return client == "Midi Through";
}

std::vector<std::string> CleanPortNames(const std::vector<std::string>& raw, std::vector<size_t>* kept) {
    std::vector<std::string> names;
    std::map<std::string, int> seen;
    if (kept) kept->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (IsHiddenPort(raw[i])) continue;
        std::string name = CleanPortName(raw[i]);
        if (name.empty()) continue;
        int count = ++seen[name];
        if (count > 1) name += " (" + std::to_string(count) + ")";
        names.push_back(std::move(name));
        if (kept) kept->push_back(i);
    }
    return names;
}

} // namespace platform
