// TarvekPublish: the operators' release publisher.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "publisher/progress_printer.h"
#include "publisher/publish_command_line.h"
#include "publisher/publisher.h"

namespace {

void PrintSummary(const PublishRequest& request, const PublishSummary& summary) {
    // The texts made by PathText and MebibyteText are temporaries that live until the whole printf
    // call ends, so their c_str() pointers hold for the call and must not be kept beyond it.
    std::printf("Published version %d to %s: %zu files and the launcher, %" PRIu64
                " bytes (%s) in, "
                "%" PRIu64 " bytes (%s) of archives\n",
                request.version, PathText(request.output_dir).c_str(), summary.files,
                summary.bytes_in, MebibyteText(summary.bytes_in).c_str(), summary.archive_bytes,
                MebibyteText(summary.archive_bytes).c_str());
    std::printf("Content store: %" PRIu64 " new entries, %" PRIu64 " bytes (%s)",
                summary.store_entries, summary.store_bytes,
                MebibyteText(summary.store_bytes).c_str());
    // Continues the line left open above; the newline follows separately so that it ends properly
    // with or without this clause.
    if (summary.pruned_entries > 0) {
        std::printf("; %" PRIu64 " entries no kept version needs removed", summary.pruned_entries);
    }
    std::printf("\n");
    if (!summary.key_id.empty()) {
        std::printf("Signed Patch.txt with minisign key %s: Patch.txt.minisig\n",
                    summary.key_id.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 0 ? argv[0] : "TarvekPublish.exe";
    const PublishCommandLineResult parsed =
        ParsePublishCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(),
                     parsed.error.c_str(), program.c_str());
        // The exit status tells the cases apart: 2 for a command line that could not be parsed, 1
        // for a publish that failed, 0 for success or help.
        return 2;
    }
    const PublishCommandLine& line = parsed.command_line;
    if (line.help) {
        std::fputs(PublishUsageText(program).c_str(), stdout);
        return 0;
    }

    // The parsed line is const, so the terminal setting goes into a copy. PrintSummary can still
    // take the parsed request, as it reads only the version and the output directory.
    PublishRequest request = line.request;
    request.signing.password_from_terminal = platform::IsTerminal(stdin);
    ProgressPrinter progress;
    // A null pointer stands for no progress output.
    const PublishResult result = Publish(request, line.quiet ? nullptr : &progress);
    if (!result.error.empty()) {
        std::fprintf(stderr, "%s: error: %s\nNothing was published.\n", program.c_str(),
                     result.error.c_str());
        return 1;
    }
    // A warning comes with a publish that succeeded, so the summary still follows and the exit
    // status stays 0.
    if (!result.warning.empty()) {
        std::fprintf(stderr, "%s: warning: %s\n", program.c_str(), result.warning.c_str());
    }
    PrintSummary(line.request, result.summary);
    return 0;
}
