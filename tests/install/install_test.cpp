// cmake --install into a temporary prefix, and the installed programs run
// from there: they must find the port library in its private folder, the
// desktop entry must start an installed program with an installed icon, the
// man page must render and cover every command.

#include "app/main_frame.h"
#include "install/pdf_check.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <QUrl>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> DesktopEntry(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    bool inGroup = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (inGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// A formatted page without its overstrikes ("b\bb" bold, "_\bb" underlined),
// which man keeps when its environment asks for them.
std::string PlainText(const std::string& page) {
    std::string text;
    for (char c : page) {
        if (c == '\b') {
            if (!text.empty()) text.pop_back();
            continue;
        }
        text += c;
    }
    return text;
}

} // namespace

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix = std::make_unique<testsupport::TempDir>();
        install = testsupport::RunProgram(NOVO_CMAKE_COMMAND,
                                          {"--install", testsupport::BuildDir(), "--prefix", prefix->path().string()});
    }
    static void TearDownTestSuite() { prefix.reset(); }
    void SetUp() override { ASSERT_EQ(install.status, 0) << install.out << install.err; }

    static fs::path Path(const std::string& relative) { return prefix->path() / relative; }

    static std::unique_ptr<testsupport::TempDir> prefix;
    static testsupport::ProcessResult install;
};

std::unique_ptr<testsupport::TempDir> Installed::prefix;
testsupport::ProcessResult Installed::install;

TEST_F(Installed, EveryFileLandsInItsStandardPlace) {
    struct Case {
        const char* path;
        bool program;
    };
    const Case cases[] = {
        {"bin/novodesk", true},
        {"bin/novox", true},
        {"bin/novox-sim", true},
        // A plug-in of the programs in the package's own folder, which no
        // library search path names.
        {"lib/novodesk/libportlynx.so", false},
        {"lib/novodesk/libportlynx_dialog.so", false},
        {"share/doc/novodesk/NovoXDeskManual.pdf", false},
        {"share/doc/novodesk/copyright", false},
        {"share/doc/novodesk/changelog.gz", false},
        {"share/applications/org.novodesk.novodesk.desktop", false},
        {"share/mime/packages/org.novodesk.novodesk.xml", false},
        {"share/metainfo/org.novodesk.novodesk.metainfo.xml", false},
        {"share/icons/hicolor/scalable/apps/novodesk.svg", false},
        {"share/icons/hicolor/48x48/apps/novodesk.png", false},
        {"share/man/man1/novodesk.1.gz", false},
        {"share/man/man1/novox.1.gz", false},
        {"share/man/man1/novox-sim.1.gz", false},
    };
    for (const Case& c : cases) {
        const fs::path path = Path(c.path);
        ASSERT_TRUE(fs::is_regular_file(path)) << c.path;
        if (c.program) {
            EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none) << c.path;
        }
    }
    EXPECT_TRUE(pdfcheck::LooksLikePdf(ReadText(Path("share/doc/novodesk/NovoXDeskManual.pdf"))));
    // Nothing but the programs in bin/.
    EXPECT_FALSE(fs::exists(Path("bin/libportlynx.so")));
    EXPECT_FALSE(fs::exists(Path("bin/libportlynx_dialog.so")));
}

// The section names of an ELF file, as readelf lists them.
std::string Sections(const fs::path& file) {
    const testsupport::ProcessResult r = testsupport::RunProgram("/usr/bin/readelf", {"-S", "-W", file.string()});
    return r.status == 0 ? r.out : std::string();
}

TEST_F(Installed, TheProgramsAndThePortLibraryAreStrippedAndTheBuiltOnesAreNot) {
    struct Case {
        const char* installed;
        const char* built; // in the build folder
    } cases[] = {
        {"bin/novodesk", "novodesk"},
        {"bin/novox", "novox"},
        {"bin/novox-sim", "novox-sim"},
        {"lib/novodesk/libportlynx.so", "libportlynx.so"},
        {"lib/novodesk/libportlynx_dialog.so", "libportlynx_dialog.so"},
    };
    for (const Case& c : cases) {
        const std::string built = Sections(fs::path(testsupport::BuildDir()) / c.built);
        ASSERT_NE(built.find(".dynsym"), std::string::npos) << c.built << " is no ELF file readelf can read";
        // The build keeps its symbols and debug information for debugging.
        EXPECT_NE(built.find(" .symtab"), std::string::npos) << c.built;
        const std::string installed = Sections(Path(c.installed));
        ASSERT_NE(installed.find(".dynsym"), std::string::npos) << c.installed;
        EXPECT_EQ(installed.find(" .symtab"), std::string::npos) << c.installed << " keeps its symbol table";
        EXPECT_EQ(installed.find(" .debug_"), std::string::npos) << c.installed << " keeps debug information";
    }
}

TEST_F(Installed, TheProgramOpensTheManualFromTheDocumentationFolder) {
    std::vector<QUrl> opened;
    app::SetUrlOpenerForTesting([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(app::OpenManual(QString::fromStdString(Path("bin").string())));
    app::SetUrlOpenerForTesting({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(fs::canonical(opened[0].toLocalFile().toStdString()),
              fs::canonical(Path("share/doc/novodesk/NovoXDeskManual.pdf")));
}

TEST_F(Installed, NovoxFindsThePortLibraryInItsPrivateFolderAndReachesTheSimulator) {
    testsupport::TempDir state;
    // No library search path leads there: the program finds it from its
    // own folder.
    const testsupport::ProcessResult list =
        testsupport::RunProgram(Path("bin/novox").string(), {"list", "--simulator"},
                                {"NOVOX_SIM_STATE=" + state.File("sim.blk"), "NOVOX_TIME_SCALE=20", "LD_LIBRARY_PATH="});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err.find("cannot load the port library"), std::string::npos) << list.err;
    EXPECT_NE(list.out.find("song01"), std::string::npos) << list.out;
}

TEST_F(Installed, NovodeskStartsAndRunsUntilItIsEnded) {
    // Still running after three seconds (timeout's 124) means start-up got
    // through: a program without its port library ends at once.
    testsupport::TempDir home;
    const testsupport::ProcessResult run = testsupport::RunProgram(
        "/usr/bin/timeout", {"3", Path("bin/novodesk").string()},
        {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + home.File("config"),
         "XDG_DATA_HOME=" + home.File("data")});
    EXPECT_EQ(run.status, 124) << run.err;
}

// The page as man shows it, and what man warned about.
testsupport::ProcessResult ManPage(const fs::path& page) {
    return testsupport::RunProgram("/usr/bin/man", {"--warnings", "-l", page.string()},
                                   {"MANWIDTH=100", "LC_ALL=C.UTF-8", "MANPAGER=cat", "PAGER=cat"});
}

TEST_F(Installed, EveryManPageRendersWithoutWarnings) {
    if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
    for (const char* name : {"novodesk", "novox", "novox-sim"}) {
        const testsupport::ProcessResult page = ManPage(Path(std::string("share/man/man1/") + name + ".1.gz"));
        EXPECT_EQ(page.status, 0) << name << page.err;
        EXPECT_EQ(page.err, "") << name;
        std::string title = name;
        for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(PlainText(page.out).find(title + "(1)"), std::string::npos) << name;
    }
}

TEST_F(Installed, TheNovoxManPageCoversEveryCommand) {
    if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
    const testsupport::ProcessResult page = ManPage(Path("share/man/man1/novox.1.gz"));
    ASSERT_EQ(page.status, 0) << page.err;
    const std::string text = PlainText(page.out);

    const testsupport::ProcessResult help = testsupport::RunProgram(Path("bin/novox").string(), {"--help"});
    ASSERT_EQ(help.status, 0);
    const auto commands = pdfcheck::CommandsOfUsage(help.out);
    ASSERT_FALSE(commands.empty());
    for (const std::string& command : commands) {
        // A command's entry starts its own line, indented.
        const std::string head = "\n       " + command;
        EXPECT_TRUE(text.find(head + " ") != std::string::npos || text.find(head + "\n") != std::string::npos)
            << command;
    }
}

TEST_F(Installed, TheDesktopEntryStartsAnInstalledProgramWithAnInstalledIcon) {
    auto entry = DesktopEntry(ReadText(Path("share/applications/org.novodesk.novodesk.desktop")));
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], "NOVODESK");
    const std::string exec = entry["Exec"].substr(0, entry["Exec"].find(' '));
    EXPECT_TRUE(fs::is_regular_file(Path("bin/" + exec))) << exec;
    const std::string icon = entry["Icon"];
    ASSERT_FALSE(icon.empty());
    // The theme's fallback size and the scalable picture.
    EXPECT_TRUE(fs::is_regular_file(Path("share/icons/hicolor/scalable/apps/" + icon + ".svg"))) << icon;
    EXPECT_TRUE(fs::is_regular_file(Path("share/icons/hicolor/48x48/apps/" + icon + ".png"))) << icon;
    EXPECT_NE(entry["Categories"].find("Audio;"), std::string::npos);

    // Bulk files open in it: the entry takes files and names the type that
    // the installed MIME package defines, by suffix and by content.
    EXPECT_EQ(entry["Exec"], exec + " %F");
    EXPECT_EQ(entry["MimeType"], "application/x-novox-bulk;");
    const std::string mime = ReadText(Path("share/mime/packages/org.novodesk.novodesk.xml"));
    EXPECT_NE(mime.find("<mime-type type=\"application/x-novox-bulk\">"), std::string::npos);
    EXPECT_NE(mime.find("<glob pattern=\"*.blk\"/>"), std::string::npos);
    EXPECT_NE(mime.find("offset=\"1376\""), std::string::npos);

    // The software centre's description launches the same entry.
    const std::string metainfo = ReadText(Path("share/metainfo/org.novodesk.novodesk.metainfo.xml"));
    const std::string launchable = "<launchable type=\"desktop-id\">";
    const auto at = metainfo.find(launchable);
    ASSERT_NE(at, std::string::npos);
    const auto from = at + launchable.size();
    const std::string desktopId = metainfo.substr(from, metainfo.find('<', from) - from);
    EXPECT_TRUE(fs::is_regular_file(Path("share/applications/" + desktopId))) << desktopId;
}

TEST_F(Installed, TheDesktopEntryAndTheSoftwareCentresDescriptionPassTheirValidators) {
    struct Case {
        const char* validator;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"/usr/bin/desktop-file-validate", {Path("share/applications/org.novodesk.novodesk.desktop").string()}},
        // --strict: a warning or a hint fails as an error does.
        {"/usr/bin/appstreamcli",
         {"validate", "--no-net", "--strict", Path("share/metainfo/org.novodesk.novodesk.metainfo.xml").string()}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fs::exists(c.validator)) << c.validator << " is missing (scripts/install-deps.sh installs it)";
        const testsupport::ProcessResult check = testsupport::RunProgram(c.validator, c.args, {"LC_ALL=C.UTF-8"});
        EXPECT_EQ(check.status, 0) << c.validator << "\n" << check.out << check.err;
        // desktop-file-validate says nothing about a clean file, not even a hint.
        if (std::string(c.validator).find("desktop") != std::string::npos) {
            EXPECT_EQ(check.out + check.err, "") << c.validator;
        }
    }
}

TEST_F(Installed, EveryInstalledFileThatNamesAVersionNamesTheOneTheProgramsReport) {
    std::string reported;
    for (const char* program : {"bin/novodesk", "bin/novox"}) {
        const testsupport::ProcessResult version = testsupport::RunProgram(Path(program).string(), {"--version"});
        ASSERT_EQ(version.status, 0) << program << version.err;
        // "novodesk 0.1.0" or "novox 0.1.0".
        const std::string line = version.out.substr(0, version.out.find('\n'));
        const std::string number = line.substr(line.find(' ') + 1);
        ASSERT_FALSE(number.empty()) << program << ": " << version.out;
        if (reported.empty()) reported = number;
        EXPECT_EQ(number, reported) << program;
    }
    const std::string metainfo = ReadText(Path("share/metainfo/org.novodesk.novodesk.metainfo.xml"));
    EXPECT_NE(metainfo.find("<release version=\"" + reported + "\""), std::string::npos) << metainfo;
    for (const char* page : {"novodesk.1", "novox.1", "novox-sim.1"}) {
        // The source of the page as man reads it.
        const testsupport::ProcessResult source =
            testsupport::RunProgram("/usr/bin/gzip", {"-dc", Path(std::string("share/man/man1/") + page + ".gz").string()});
        ASSERT_EQ(source.status, 0) << page << source.err;
        std::istringstream lines(source.out);
        std::string title;
        while (std::getline(lines, title) && title.rfind(".TH ", 0) != 0) {
        }
        EXPECT_NE(title.find("\"novodesk " + reported + "\""), std::string::npos) << page << title;
    }
}
