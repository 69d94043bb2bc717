// libportlynx.so as its callers see it: loaded with dlopen, reached only
// through the fourteen exports. The exchanges run against the NovoX
// simulator, in process and, through a private JACK server, as novox-sim.

#include "platform/midi_device.h"
#include "portlib/port_dialog_module.h"
#include "portlib/portlynx.h"
#include "simulator/simulator.h"
#include "support/jack_server_lock.h"
#include "support/program_midi.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <jack/jack.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

const char* const kExports[] = {
    "_ENTRYcomGetDeviceID",   "_ENTRYcomGetErrorText", "_ENTRYcomGetLastResult", "_ENTRYcomSetDeviceID",
    "_ENTRYctrlGetSysCurInstrument", "_ENTRYctrlSelectDevice", "_ENTRYinClose", "_ENTRYinOpen",
    "_ENTRYinStart",          "_ENTRYinStop",          "_ENTRYoutClose",         "_ENTRYoutDump",
    "_ENTRYoutOpen",          "_ENTRYoutWrite",
};

// Settings for the whole process, made before the library is loaded: a
// JACK server name of our own (so that nothing here reaches a user's
// server), the in-process simulator's memory in a temporary folder, and a
// program clock ten times faster than real time.
// novodesk's settings name the simulator as the current instrument.
struct ProcessSetup {
    testsupport::TempDir dir;
    std::string jackServer = "novo-test-" + std::to_string(::getpid());
    ProcessSetup() {
        testsupport::RegisterProgramMidiBackends();
        std::filesystem::create_directories(dir.path() / "config" / "Local AppWizard-Generated Applications");
        std::ofstream(dir.path() / "config" / "Local AppWizard-Generated Applications" / "novodesk.conf")
            << "[MidiDevice]\nMidiInDevice=Elsewhere\n\n[MidiMapper]\nCurrentInstrument=NovoX Simulator\n";
        ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
        ::setenv("JACK_DEFAULT_SERVER", jackServer.c_str(), 1);
        ::setenv("NOVOX_SIM_STATE", dir.File("in-process.blk").c_str(), 1);
        ::setenv("NOVOX_SIM_FAULTS", "", 1);
        ::setenv("NOVOX_TIME_SCALE", "10", 1);
    }
};
ProcessSetup& TheSetup() {
    static ProcessSetup setup;
    return setup;
}

struct Portlynx {
    void* handle = nullptr;
    PFN_ENTRYcomSetDeviceID setDeviceId = nullptr;
    PFN_ENTRYcomGetDeviceID getDeviceId = nullptr;
    PFN_ENTRYcomGetLastResult lastResult = nullptr;
    PFN_ENTRYcomGetErrorText errorText = nullptr;
    PFN_ENTRYinOpen inOpen = nullptr;
    PFN_ENTRYinStart inStart = nullptr;
    PFN_ENTRYinStop inStop = nullptr;
    PFN_ENTRYinClose inClose = nullptr;
    PFN_ENTRYoutOpen outOpen = nullptr;
    PFN_ENTRYoutClose outClose = nullptr;
    PFN_ENTRYoutDump outDump = nullptr;
    PFN_ENTRYctrlGetSysCurInstrument currentInstrument = nullptr;

    std::string Path() const { return testsupport::BuildDir() + "/libportlynx.so"; }

    template <typename F> void Bind(F& f, const char* name) { f = reinterpret_cast<F>(::dlsym(handle, name)); }

    Portlynx() {
        TheSetup();
        handle = ::dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        Bind(setDeviceId, "_ENTRYcomSetDeviceID");
        Bind(getDeviceId, "_ENTRYcomGetDeviceID");
        Bind(lastResult, "_ENTRYcomGetLastResult");
        Bind(errorText, "_ENTRYcomGetErrorText");
        Bind(inOpen, "_ENTRYinOpen");
        Bind(inStart, "_ENTRYinStart");
        Bind(inStop, "_ENTRYinStop");
        Bind(inClose, "_ENTRYinClose");
        Bind(outOpen, "_ENTRYoutOpen");
        Bind(outClose, "_ENTRYoutClose");
        Bind(outDump, "_ENTRYoutDump");
        Bind(currentInstrument, "_ENTRYctrlGetSysCurInstrument");
    }
};

// Loaded once and kept for the whole run, as novodesk keeps it.
Portlynx& Library() {
    static Portlynx lib;
    return lib;
}

// The receive side: the callback's buffers joined into one stream and cut
// into messages at F7 (only system-exclusive bytes ever arrive).
struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    Bytes partial;
    std::vector<Bytes> messages;
    size_t bytes = 0;

    void Add(const uint8_t* data, int32_t length) {
        std::lock_guard lock(mutex);
        bytes += static_cast<size_t>(length);
        for (int32_t i = 0; i < length; ++i) {
            partial.push_back(data[i]);
            if (data[i] == 0xF7) {
                messages.push_back(std::move(partial));
                partial.clear();
            }
        }
        changed.notify_all();
    }
    // Waits for `n` messages in all; what has arrived is returned either way.
    std::vector<Bytes> WaitFor(size_t n, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] { return messages.size() >= n; });
        return messages;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        partial.clear();
        messages.clear();
        bytes = 0;
    }
} inbox;

void Receive(const uint8_t* bytes, int32_t length) { inbox.Add(bytes, length); }

// Device number of the first device of a direction whose product name
// begins with `prefix`, numbered as the library numbers them; -1 if none.
int32_t FindDevice(platform::MidiDirection direction, const std::string& prefix) {
    bool in = direction == platform::MidiDirection::In;
    uint32_t count = in ? platform::MidiInGetNumDevs() : platform::MidiOutGetNumDevs();
    for (uint32_t d = 0; d < count; ++d) {
        platform::MidiCaps caps;
        if ((in ? platform::MidiInGetDevCaps(d, caps) : platform::MidiOutGetDevCaps(d, caps)) != platform::kMidiOk)
            continue;
        if (caps.productName.rfind(prefix, 0) == 0) return static_cast<int32_t>(d);
    }
    return -1;
}

const Bytes kIdentityRequest = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
const Bytes kBulkModeOn = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7};
const Bytes kBulkModeOff = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7};
const Bytes kSongListRequest = {0xF0, 0x43, 0x20, 0x5F, 0x15, 0x00, 0x00, 0xF7};
const Bytes kDumpAllRequest = {0xF0, 0x43, 0x20, 0x5F, 0x14, 0x00, 0x00, 0xF7};

bool IsIdentityReply(const Bytes& m) {
    // F0 7E 7F 06 02, maker 43, family 00 41, member 04 34, four version bytes, F7.
    const Bytes head = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x04, 0x34};
    return m.size() == 15 && std::equal(head.begin(), head.end(), m.begin()) && m.back() == 0xF7;
}

int32_t Send(const Bytes& m) { return Library().outDump(m.data(), static_cast<int32_t>(m.size())); }

// Sends one request and waits for `answers` more messages.
std::vector<Bytes> Ask(const Bytes& request, size_t answers, std::chrono::seconds limit = 20s) {
    inbox.Clear();
    EXPECT_EQ(Send(request), 1);
    return inbox.WaitFor(answers, limit);
}

} // namespace

TEST(PortlynxLibrary, ExportsExactlyTheFourteenFunctions) {
    Portlynx& lib = Library();
    ASSERT_NE(lib.handle, nullptr) << ::dlerror();
    for (const char* name : kExports) EXPECT_NE(::dlsym(lib.handle, name), nullptr) << name;
    auto nm = testsupport::RunProgram("/usr/bin/nm", {"-D", "--defined-only", lib.Path()});
    if (nm.status != 0) GTEST_SKIP() << "nm is not available: " << nm.err;
    std::set<std::string> functions;
    std::istringstream lines(nm.out);
    std::string address, type, name;
    while (lines >> address >> type >> name)
        if (type == "T" || type == "W" || type == "i") functions.insert(name);
    EXPECT_EQ(functions, std::set<std::string>(std::begin(kExports), std::end(kExports)));
}

// The names a library's dynamic symbol table defines as functions; empty
// (with the reason in `error`) when nm cannot read it.
std::set<std::string> ExportedFunctions(const std::string& path, std::string& error) {
    auto nm = testsupport::RunProgram("/usr/bin/nm", {"-D", "--defined-only", path});
    std::set<std::string> functions;
    if (nm.status != 0) {
        error = nm.err;
        return functions;
    }
    std::istringstream lines(nm.out);
    std::string address, type, name;
    while (lines >> address >> type >> name)
        if (type == "T" || type == "W" || type == "i") functions.insert(name);
    return functions;
}

TEST(PortlynxLibrary, ThePortLibraryNeedsNoWindowSystemAndTheDialogsModuleExportsOnlyItsEntry) {
    const std::string module = testsupport::BuildDir() + "/" PORT_DIALOG_MODULE_FILE_NAME;
    // The libraries each one needs, as its dynamic section names them.
    const auto needed = [](const std::string& path) {
        return testsupport::RunProgram("/usr/bin/readelf", {"-d", "-W", path}).out;
    };
    const std::string portlynx = needed(Library().Path());
    ASSERT_NE(portlynx.find("(NEEDED)"), std::string::npos) << "readelf cannot read libportlynx.so";
    EXPECT_EQ(portlynx.find("libQt"), std::string::npos) << portlynx;
    if (!std::filesystem::exists(module)) GTEST_SKIP() << "the dialog's module is not part of this build";
    EXPECT_NE(needed(module).find("libQt6Widgets"), std::string::npos);
    std::string error;
    const std::set<std::string> functions = ExportedFunctions(module, error);
    if (!error.empty()) GTEST_SKIP() << "nm is not available: " << error;
    EXPECT_EQ(functions, std::set<std::string>{PORT_DIALOG_RUN_NAME});
}

TEST(PortlynxLibrary, SelectingTheDevicesWithoutTheDialogsModuleOrAnApplicationShowsNothingAndChangesNothing) {
    // The build folder has the module, but this program has no
    // QApplication; a copy of the library alone in a folder has no module.
    testsupport::TempDir alone;
    std::filesystem::copy_file(Library().Path(), alone.File("libportlynx.so"));
    const std::string cases[] = {Library().Path(), alone.File("libportlynx.so")};
    for (const std::string& path : cases) {
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        auto select = reinterpret_cast<PFN_ENTRYctrlSelectDevice>(::dlsym(handle, "_ENTRYctrlSelectDevice"));
        auto deviceId = reinterpret_cast<PFN_ENTRYcomGetDeviceID>(::dlsym(handle, "_ENTRYcomGetDeviceID"));
        ASSERT_TRUE(select && deviceId) << path;
        const int32_t in = deviceId(1), out = deviceId(0);
        EXPECT_EQ(select("Ports", "", ""), 1) << path;
        EXPECT_EQ(deviceId(1), in) << path;
        EXPECT_EQ(deviceId(0), out) << path;
        ::dlclose(handle);
    }
}

TEST(PortlynxLibrary, TheCurrentInstrumentIsTheMidiMapperKeyOfNovodesksSettings) {
    Portlynx& lib = Library();
    ASSERT_NE(lib.handle, nullptr) << ::dlerror();
    char name[PORTLYNX_TEXT_CAPACITY];
    ASSERT_EQ(lib.currentInstrument(name, sizeof name), 1);
    EXPECT_STREQ(name, "NovoX Simulator");
    char small[6];
    ASSERT_EQ(lib.currentInstrument(small, sizeof small), 1);
    EXPECT_STREQ(small, "NovoX");
}

TEST(PortlynxLibrary, TheSimulatorAnswersTheIdentityRequestAndTheSongListThroughTheExports) {
    Portlynx& lib = Library();
    ASSERT_NE(lib.handle, nullptr) << ::dlerror();
    // The simulator is the last device of each direction; as the current
    // instrument, both ports start on it.
    int32_t in = static_cast<int32_t>(platform::MidiInGetNumDevs()) - 1;
    int32_t out = static_cast<int32_t>(platform::MidiOutGetNumDevs()) - 1;
    ASSERT_GE(in, 0);
    EXPECT_EQ(lib.getDeviceId(1), in);
    EXPECT_EQ(lib.getDeviceId(0), out);
    ASSERT_EQ(lib.inOpen(Receive, -1), 1);
    ASSERT_EQ(lib.inStart(), 1);
    ASSERT_EQ(lib.outOpen(-1), 1);

    auto identity = Ask(kIdentityRequest, 1);
    ASSERT_EQ(identity.size(), 1u);
    EXPECT_TRUE(IsIdentityReply(identity[0]));
    auto ack = Ask(kBulkModeOn, 1);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0], kBulkModeOn);
    auto list = Ask(kSongListRequest, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size(), 331u); // one buffer: below 1024 bytes
    EXPECT_EQ(Send(kBulkModeOff), 1);

    EXPECT_EQ(lib.outClose(), 1);
    EXPECT_EQ(lib.inStop(), 1);
    EXPECT_EQ(lib.inClose(), 1);
    char text[PORTLYNX_TEXT_CAPACITY];
    EXPECT_EQ(lib.errorText(0, text, sizeof text), 0u);
    EXPECT_STREQ(text, "The operation completed successfully.");
}

TEST(PortlynxLibrary, AProgramThatEndsWithItsPortsOpenEndsCleanly) {
    // Whichever port opens first, and whether the library is unloaded first
    // or the program simply returns: the ports close while the simulator
    // behind them still exists.
    struct Case {
        const char* order;
        const char* end;
    } cases[] = {{"in-first", "return"}, {"out-first", "return"}, {"in-first", "unload"}, {"out-first", "unload"}};
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        auto r = testsupport::RunProgram("portlynx_exit_probe", {Library().Path(), c.order, c.end},
                                         {"NOVOX_SIM_STATE=" + dir.File("sim.blk"), "NOVOX_TIME_SCALE=10",
                                          "XDG_CONFIG_HOME=" + dir.File("config")});
        EXPECT_EQ(r.status, 0) << c.order << " " << c.end << ": " << r.err;
        EXPECT_EQ(r.out, "received 15\n") << c.order << " " << c.end;
    }
}

TEST(PortlynxLibrary, PortsOpenedForEveryExchangeLeaveNothingBehindAndStillCloseAtExit) {
    // A long session opens and closes both ports 500 times. What an
    // open keeps for the program's end must not pile up with every open (a
    // handler for each would take some 32 KB here); a few kilobytes of the
    // allocator's per-thread caches may come and go. The ports left open at
    // the end still close before the simulator goes.
    for (const char* order : {"in-first", "out-first"}) {
        testsupport::TempDir dir;
        auto r = testsupport::RunProgram("portlynx_exit_probe", {Library().Path(), order, "return", "reopen"},
                                         {"NOVOX_SIM_STATE=" + dir.File("sim.blk"), "NOVOX_TIME_SCALE=10",
                                          "XDG_CONFIG_HOME=" + dir.File("config")});
        ASSERT_EQ(r.status, 0) << order << ": " << r.err;
        long growth = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "heap growth %ld\nreceived 15\n", &growth), 1) << r.out;
        EXPECT_LT(growth, 16 * 1024) << order;
        EXPECT_NE(r.out.find("received 15\n"), std::string::npos) << r.out;
    }
}

// A private JACK server with the dummy driver, and novox-sim on it.
class JackEndToEnd : public ::testing::Test {
protected:
    // Starts a program with its stderr (and its stdout, unless `out` asks
    // for a pipe from it) in `log`.
    static pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& log, int* out = nullptr) {
        int pipeFds[2] = {-1, -1};
        if (out && ::pipe(pipeFds) != 0) return -1;
        pid_t pid = ::fork();
        if (pid != 0) {
            if (out) {
                ::close(pipeFds[1]);
                *out = pipeFds[0];
            }
            return pid;
        }
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(out ? pipeFds[1] : fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    static void Stop(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        pid = -1;
    }
    // Start-up of outside programs: checked a bounded number of times.
    // Reads `fd` until a line equal to `line` arrives; false at its end or
    // when `limit` passes without a byte.
    static bool WaitForLine(int fd, const std::string& line, std::chrono::milliseconds limit) {
        std::string text;
        while (true) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
            char c;
            if (::read(fd, &c, 1) != 1) return false;
            if (c != '\n') {
                text += c;
                continue;
            }
            if (text == line) return true;
            text.clear();
        }
    }
    template <typename F> static bool Eventually(F ready, std::chrono::milliseconds limit) {
        for (auto waited = 0ms; waited < limit; waited += 50ms) {
            if (ready()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return ready();
    }
    static bool JackRunning() {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        jack_status_t status{};
        jack_client_t* c = ::jack_client_open("novo-test-probe", JackNoStartServer, &status);
        if (!c) return false;
        ::jack_client_close(c);
        return true;
    }

    void SetUp() override {
        if (::access("/usr/bin/jackd", X_OK) != 0)
            GTEST_SKIP() << "jackd is not installed (Debian package jackd2): the JACK end-to-end test does not run";
        ASSERT_NE(Library().handle, nullptr) << ::dlerror();
        jackLock_.emplace();
        const std::string server = TheSetup().jackServer;
        jackd_ = Spawn({"/usr/bin/jackd", "--no-realtime", "--sync", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"},
                       {"JACK_NO_AUDIO_RESERVATION=1"}, dir_.File("jackd.log"));
        ASSERT_TRUE(Eventually(JackRunning, 10s)) << "the JACK server did not start; see " << dir_.File("jackd.log");

        // A full memory: 20 songs of 44 track blocks and 6 header blocks.
        std::array<std::vector<uint8_t>, 20> tracks;
        tracks[0].resize(44 * 128);
        for (size_t i = 0; i < tracks[0].size(); ++i) tracks[0][i] = static_cast<uint8_t>(i * 13);
        for (int s = 0; s < simulator::kSongCount; ++s)
            memory_.songs[s] = simulator::BuildSongBlocks(s, tracks, "SONG" + std::to_string(s), 1200, 0);
        ASSERT_EQ(memory_.UsedBlocks(), 1000);
        ASSERT_TRUE(simulator::SaveMemory(dir_.File("sim.blk"), memory_));

        sim_ = Spawn({testsupport::BuildDir() + "/novox-sim", "--jack", "--name", name_, "--state", dir_.File("sim.blk"),
                      "--faults", ""},
                     {"JACK_DEFAULT_SERVER=" + server, "NOVOX_TIME_SCALE=10"}, dir_.File("sim.log"), &simOut_);
        // Its ports exist a moment before it listens on them: wait for its word.
        ASSERT_TRUE(WaitForLine(simOut_, "novox-sim: ready", 20s)) << "see " << dir_.File("sim.log");
        ASSERT_TRUE(Eventually(
            [&] {
                return FindDevice(platform::MidiDirection::In, name_) >= 0 &&
                       FindDevice(platform::MidiDirection::Out, name_) >= 0;
            },
            10s))
            << "novox-sim's JACK ports did not appear; see " << dir_.File("sim.log");
    }
    void TearDown() override {
        if (Library().handle) {
            Library().outClose();
            Library().inClose();
        }
        Stop(sim_);
        Stop(jackd_);
        if (simOut_ >= 0) ::close(simOut_);
    }

    testsupport::TempDir dir_;
    std::string name_ = "e2e-sim";
    simulator::Memory memory_;
    // Held from before the server starts until TearDown has stopped it.
    std::optional<testsupport::JackServerLock> jackLock_;
    pid_t jackd_ = -1;
    pid_t sim_ = -1;
    int simOut_ = -1;
};

TEST_F(JackEndToEnd, IdentitySongListAndAThousandBlockDumpArriveWithoutLosingAByte) {
    Portlynx& lib = Library();
    int32_t in = FindDevice(platform::MidiDirection::In, name_);
    int32_t out = FindDevice(platform::MidiDirection::Out, name_);
    ASSERT_EQ(lib.inOpen(Receive, in), 1) << lib.lastResult(1);
    ASSERT_EQ(lib.inStart(), 1);
    ASSERT_EQ(lib.outOpen(out), 1) << lib.lastResult(0);

    auto identity = Ask(kIdentityRequest, 1);
    ASSERT_EQ(identity.size(), 1u);
    EXPECT_TRUE(IsIdentityReply(identity[0]));
    auto ack = Ask(kBulkModeOn, 1);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0], kBulkModeOn);

    auto list = Ask(kSongListRequest, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], simulator::SongListReply(memory_));

    // 1000 blocks of 158 bytes: 50.6 s on the wire, 5 s at ten times speed.
    auto dump = Ask(kDumpAllRequest, 1000, 60s);
    std::vector<simulator::Block> expected = simulator::DumpAllBlocks(memory_);
    ASSERT_EQ(expected.size(), 1000u);
    ASSERT_EQ(dump.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(dump[i], Bytes(expected[i].begin(), expected[i].end())) << "block " << i;
    {
        std::lock_guard lock(inbox.mutex);
        EXPECT_EQ(inbox.bytes, 1000u * 158u);
    }
    EXPECT_EQ(Send(kBulkModeOff), 1);
    EXPECT_EQ(lib.outClose(), 1);
    EXPECT_EQ(lib.inClose(), 1);
}
