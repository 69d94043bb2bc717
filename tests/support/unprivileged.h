#pragma once
// Tests of permission bits as an unprivileged user. The bits do not stop
// root, under which ctest runs here and in CI; so a test of them, run as
// root, runs itself again as the user "nobody" (setpriv, without
// supplementary groups) and passes or fails with that run.
//
//     TEST(ReplaceFile, AFolderWithoutWritePermissionFailsToOpen) {
//         NOVO_RUN_AS_UNPRIVILEGED_USER();
//         ... the test as any user runs it ...
//     }

#include "support/run_process.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

struct UnprivilegedRun {
    enum class Kind {
        Here,       // not root: the test runs in this process
        Ran,        // root: the test ran as the unprivileged user (result)
        Unavailable // root, and no unprivileged run can be had (reason)
    } kind = Kind::Here;
    ProcessResult result;
    std::string reason;
};

// When this process runs as root, runs this test program again, filtered to
// the test `testName` ("Suite.Name"), as the user nobody and its group, with
// a HOME and a TMPDIR of its own that the user owns; the rest of the
// environment is this process's. Unavailable without setpriv or the user,
// or when the user cannot run the program (a build folder it cannot reach).
UnprivilegedRun RunAsUnprivilegedUser(const std::string& testName);

// What the run said about the test: "" when it passed, else why not (its
// output), for the test's verdict.
std::string UnprivilegedVerdict(const std::string& testName, const ProcessResult& result, bool& skipped);

} // namespace testsupport

// Runs the rest of the calling test in this process, or as the unprivileged
// user (and returns with that run's verdict), or skips with the reason.
#define NOVO_RUN_AS_UNPRIVILEGED_USER()                                                                            \
    do {                                                                                                           \
        const ::testing::TestInfo* novoTest = ::testing::UnitTest::GetInstance()->current_test_info();             \
        const std::string novoName = std::string(novoTest->test_suite_name()) + "." + novoTest->name();            \
        const ::testsupport::UnprivilegedRun novoRun = ::testsupport::RunAsUnprivilegedUser(novoName);             \
        if (novoRun.kind == ::testsupport::UnprivilegedRun::Kind::Unavailable) GTEST_SKIP() << novoRun.reason;      \
        if (novoRun.kind == ::testsupport::UnprivilegedRun::Kind::Ran) {                                           \
            bool novoSkipped = false;                                                                              \
            const std::string novoVerdict = ::testsupport::UnprivilegedVerdict(novoName, novoRun.result, novoSkipped); \
            if (novoSkipped) GTEST_SKIP() << novoVerdict;                                                          \
            if (!novoVerdict.empty()) ADD_FAILURE() << novoVerdict;                                                \
            return;                                                                                                \
        }                                                                                                          \
    } while (false)
