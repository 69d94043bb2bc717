// novox verify FILE.blk: whether a backup can be trusted before it is sent
// back - the very check that restore and Send Novo Data make before they
// send anything (CheckBulkFile). Every problem found is a line on stdout:
//   truncated: the last record has K of 208 bytes
//   not a NovoX block: record R
//   too long: record R (song SS|pattern PP|other block) was cut to 208 bytes
//   bad checksum: record R (song SS|pattern PP|other block)
//   stray bytes: record R (...) has a status byte after its end
//   too many records: N, a backup holds at most 2048
//   song SS: the list says N blocks, the file holds M
//   pattern PP: the list says N blocks, the file holds M
//   too large: the songs and patterns take N blocks, the memory holds 1000
// and the last line is "FILE: ok" or "FILE: N problem(s)". A song's or a
// pattern's list size counts the blocks it takes, so a backup whose dump
// was cut short or lost a block shows here even when every block it kept
// is sound.
// Exit status: 0 ok, 1 problems found, 2 not a bulk file for this sequencer
// (with the message that sending it would show) or a usage error.

#include "cli/command.h"
#include "bulkfile/bulk_check.h"
#include "platform/messagebox.h"

#include <cstdio>
#include <string>

using bulkfile::BulkFileCheck;
using bulkfile::BulkFileProblem;
using bulkfile::BulkFileVerdict;
using bulkfile::CheckBulkFile;

namespace cli {

namespace {

int RunVerify(const std::vector<std::string>& args) {
    if (args.size() != 1) return cli::UsageError("verify", "verify takes one bulk file");
    const std::string& path = args[0];
    if (!cli::InputReadable(path)) return cli::Usage;
    const BulkFileCheck check = CheckBulkFile(path);
    if (check.verdict != BulkFileVerdict::Checked) {
        platform::ShowMessage(nullptr, check.Refusal(nullptr));
        return cli::Usage;
    }
    for (const BulkFileProblem& problem : check.problems) std::printf("%s\n", problem.Text().c_str());
    if (check.problems.empty())
        std::printf("%s: ok\n", path.c_str());
    else
        std::printf("%s: %zu problem(s)\n", path.c_str(), check.problems.size());
    if (std::ferror(stdout)) return cli::Failed;
    return check.problems.empty() ? cli::Ok : cli::Failed;
}

const cli::Registration reg{"verify", "FILE.blk",
                            "check a bulk file as restore does before it sends: whole records, NovoX blocks only, "
                            "block checksums, each song's and pattern's blocks against its list size, the memory",
                            RunVerify};

} // namespace

} // namespace cli
