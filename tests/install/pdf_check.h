#pragma once
// Small readers for what the manual and install tests look at: a PDF's
// frame and page count, and the command names of novox's usage text.

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace pdfcheck {

// A PDF starts with its version line and ends with the end-of-file marker
// (followed by at most a line break).
inline bool LooksLikePdf(const std::string& bytes) {
    if (bytes.rfind("%PDF-1.", 0) != 0) return false;
    const auto end = bytes.find_last_not_of("\r\n");
    return end != std::string::npos && end >= 4 && bytes.compare(end - 4, 5, "%%EOF") == 0;
}

// Page objects ("/Type /Page", not the "/Type /Pages" tree node).
inline int PageCount(const std::string& bytes) {
    static const std::regex page(R"(/Type\s*/Page(?![a-zA-Z]))");
    return static_cast<int>(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()));
}

// The first word of every line of the "Commands:" block of a usage text.
inline std::vector<std::string> CommandsOfUsage(const std::string& usage) {
    std::vector<std::string> commands;
    std::istringstream lines(usage);
    bool inCommands = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Commands:") {
            inCommands = true;
            continue;
        }
        if (!inCommands) continue;
        if (line.empty()) break;
        // A command's line is indented by two spaces; its summary below it
        // by more.
        if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
        std::istringstream words(line);
        std::string name;
        if (words >> name) commands.push_back(name);
    }
    return commands;
}

} // namespace pdfcheck
