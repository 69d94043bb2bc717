/*
 * Runs one test of the current test program again as an ordinary user when the tests run as root,
 * since root ignores folder permissions. RunAsUnprivilegedUser starts the program through setpriv
 * with a home folder of its own and records whether that was possible. UnprivilegedVerdict then
 * turns the exit status and the printed output into passed, skipped or failed.
 */
#include "support/unprivileged.h"

#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr const char* kUser = "nobody";

std::string FirstExisting(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (::access(p, X_OK) == 0) return p;
    return {};
}

// A fresh folder that `uid` owns; removed with its contents when it ends.
class OwnedFolder {
public:
    OwnedFolder(uid_t uid, gid_t gid) {
        std::string pattern = (std::filesystem::temp_directory_path() / "novo-unprivileged-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself. An empty path means that no folder was
        // made, which is how the caller recognises failure.
        if (!::mkdtemp(pattern.data())) return;
        path_ = pattern;
        // The folder is created as root, so without the change of owner the other user couldn't
        // write into it.
        if (::chown(path_.c_str(), uid, gid) != 0) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
            path_.clear();
        }
    }
    ~OwnedFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

UnprivilegedRun RunAsUnprivilegedUser(const std::string& testName) {
    UnprivilegedRun run;
    // An ordinary user needs no second run, so `kind` keeps its initial value.
    if (::geteuid() != 0) return run;
    run.kind = UnprivilegedRun::Kind::Unavailable;
    const std::string setpriv = FirstExisting({"/usr/bin/setpriv", "/bin/setpriv"});
    if (setpriv.empty()) {
        run.reason = "running as root, which writes into read-only folders, and setpriv (util-linux) is not installed";
        return run;
    }
    const passwd* user = ::getpwnam(kUser);
    if (!user || user->pw_uid == 0) {
        run.reason = std::string("running as root, which writes into read-only folders, and there is no user ") + kUser;
        return run;
    }
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    // Must outlive the run below, because the program's home, settings, data and temporary files
    // all lie in it; it is removed on return.
    OwnedFolder home(uid, gid);
    if (home.path().empty()) {
        run.reason = "running as root, and no folder could be made for the unprivileged user";
        return run;
    }
    std::error_code ec;
    // The path of the running program itself, so the same build is started again.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    run.result = RunProgram(setpriv,
                            {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups",
                             "--", program, "--gtest_filter=" + testName},
                            {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path() + "/config",
                             "XDG_DATA_HOME=" + home.path() + "/data", "TMPDIR=" + home.path()});
    // setpriv's own failures to start the program: 126 not executable (a
    // build folder the user cannot reach), 127 not found.
    if (run.result.status == 126 || run.result.status == 127) {
        run.reason = "running as root, and the user " + std::string(kUser) + " cannot run " + program + ": " +
                     run.result.err;
        return run;
    }
    run.kind = UnprivilegedRun::Kind::Ran;
    return run;
}

std::string UnprivilegedVerdict(const std::string& testName, const ProcessResult& result, bool& skipped) {
    const std::string output = result.out + result.err;
    // The exit status alone isn't enough, as a skipped test also ends with 0; the line printed for
    // the test tells the two apart.
    skipped = result.status == 0 && result.out.find("[  SKIPPED ] " + testName) != std::string::npos;
    if (skipped) return "as the user " + std::string(kUser) + ":\n" + output;
    // An empty text means passed. Status 0 without the test's OK line, as when the filter matches
    // no test, counts as a failure.
    if (result.status == 0 && result.out.find("[       OK ] " + testName) != std::string::npos) return {};
    return "as the user " + std::string(kUser) + " (exit status " + std::to_string(result.status) + "):\n" + output;
}

} // namespace testsupport
