/*
 * Checks how novox answers before any command does its work: help and version print to stdout with
 * status 0, while a missing or unknown command ends with status 2, the unknown one being named on
 * stderr.
 */
#include "support/run_process.h"

#include <gtest/gtest.h>

using testsupport::RunProgram;

TEST(NovoxUsage, HelpPrintsTheUsageAndSucceeds) {
    auto r = RunProgram("novox", {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: novox COMMAND"), std::string::npos);
}

TEST(NovoxUsage, NoCommandOrAnUnknownOneIsAUsageError) {
    EXPECT_EQ(RunProgram("novox", {}).status, 2);
    auto r = RunProgram("novox", {"frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown command 'frobnicate'"), std::string::npos);
}

TEST(NovoxUsage, VersionPrintsTheVersionOfTheBuildAndSucceeds) {
    auto r = RunProgram("novox", {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("novox ") + NOVO_PROJECT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}
