// Network faults: the real launcher updates the small world's old installation while the
// scripted server spoils one request (the patch list, the archive of a file in the middle
// of the list, or the new launcher's archive) and serves the published release otherwise.
//
// The faulted run is allowed no retries, so that one spoiled request ends it; runs that
// retries heal are in retried_faults_test.cpp.
//
// Each case checks that the launcher ends by itself within its bound with the outcome its
// code documents (exit status, error box, what stays of Patch.txt and the archives, the
// recorded version), that no old file is lost or half-written, and that nothing is started.
// Then the same server, healed, must bring the next run to the end of the update.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/case_tally.h"
#include "tests/faults/fault_case.h"
#include "tests/support/scripted_server.h"

namespace fs = std::filesystem;

namespace {

// An endless body is sent until the launcher stops reading or has been sent this much.
// The launcher bounds every body: the list at 64 MiB, an archive of this small release at
// some 16 MiB. Twice the largest bound arrives over loopback within a second or two, well
// inside kRunBoundMs: a launcher still reading then would read forever, filling the disk.
constexpr std::uint64_t kEndlessBodyCap = 128ull << 20;
constexpr std::uint64_t kEndlessChunk = 1ull << 20;
// The length the endless body's head promises: more than any real file.
constexpr std::uint64_t kEndlessLength = 1ull << 40;

enum class Target { kPatchList, kFileArchive, kLauncherArchive };
enum class Fault {
    kNotFoundPage,
    kServerErrorPage,
    kHtmlWithOk,
    kCutShort,
    kReset,
    kStall,
    kTrickle,
    kEndless,
    kCutAtLineEnd,      // whole lines, the last ones missing, with a matching length
    kVersionOutOfRange  // a version that 16 bits would take for another (65545 for 9)
};

struct Expected {
    int status;
    std::vector<std::string> errors;  // one of these lines is in the message boxes
    Replaced replaced;
    std::vector<std::string> leftovers;
    const char* notice = "";         // a message box shown before the error, if any
    const char* known_finding = "";  // the fault of the launcher this case shows, if any
};

struct NetworkCase {
    Target target;
    Fault fault;
    Expected expected;
};

constexpr char kFaultedArchive[] = "DATA/c.pak.zip";
constexpr char kLauncherArchive[] = "TarvekLauncher_2.exe.zip";

// Error pages as real servers send them: Apache's 404 starts with the DOCTYPE that the
// list reader knows as an error page; nginx's 500 and a captive portal's page do not.
constexpr char kApacheNotFound[] =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>404 Not "
    "Found</title>\n</head><body>\n<h1>Not Found</h1>\n<p>The requested URL was not found on "
    "this server.</p>\n</body></html>\n";
constexpr char kNginxServerError[] =
    "<html>\r\n<head><title>500 Internal Server Error</title></head>\r\n<body>\r\n<center><h1>500 "
    "Internal Server Error</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
constexpr char kPortalPage[] =
    "<!DOCTYPE html>\n<html><head><title>Hotel Wi-Fi</title></head>\n<body><form "
    "action=\"/login\">Accept the terms of use to continue</form></body></html>\n";

constexpr char kNotAList[] = "Failed to process patch file!";
constexpr char kNoList[] = "Patch file not present in server";
constexpr char kLauncherRejected[] = "The downloaded launcher does not match the patch list";
constexpr char kNotInstalled[] =
    "Could not install 1 file: DATA\\c.pak (DATA\\c.pak.zip is not a ZIP archive)";
constexpr char kPartial[] = "Transferred a partial file";
// A reset mid-body reads as a failed receive natively; under Wine the same reset has been
// seen to read as the end of the connection, so as a body cut short.
const std::vector<std::string> kResetErrors = {"Failure when receiving data from the peer",
                                               kPartial};
constexpr char kTimeout[] = "Timeout was reached";
constexpr char kListTooLarge[] = "Patch.txt is larger than a patch list may be (64 MiB)";
constexpr char kArchiveTooLarge[] = "DATA/c.pak.zip is larger than the patch list allows";
constexpr char kLauncherTooLarge[] =
    "TarvekLauncher_2.exe.zip is larger than the patch list allows";

constexpr int kFailed = exit_status::kFailed;

const NetworkCase kCases[] = {
    // The list: nothing is installed, the old version stays, Patch.txt stays as it came
    // unless it was read (the start of the next run deletes it). An error status fails
    // the download and keeps no page; a 404 tells the player that the server has no list
    // first. A text without a version line from 1 to 32767 is no patch list, so a page
    // with status 200 is refused as one, and nothing is fetched after it.
    {Target::kPatchList,
     Fault::kNotFoundPage,
     {kFailed, {"Patch.txt: HTTP 404"}, Replaced::kNone, {}, kNoList}},
    {Target::kPatchList,
     Fault::kServerErrorPage,
     {kFailed, {"Patch.txt: HTTP 500"}, Replaced::kNone, {}}},
    {Target::kPatchList,
     Fault::kHtmlWithOk,
     {kFailed, {kNotAList}, Replaced::kNone, {"Patch.txt"}}},
    {Target::kPatchList,
     Fault::kCutAtLineEnd,
     {kFailed, {kNotAList}, Replaced::kNone, {"Patch.txt"}}},
    {Target::kPatchList,
     Fault::kVersionOutOfRange,
     {kFailed, {kNotAList}, Replaced::kNone, {"Patch.txt"}}},
    {Target::kPatchList, Fault::kCutShort, {kFailed, {kPartial}, Replaced::kNone, {"Patch.txt"}}},
    {Target::kPatchList, Fault::kReset, {kFailed, kResetErrors, Replaced::kNone, {"Patch.txt"}}},
    {Target::kPatchList, Fault::kStall, {kFailed, {kTimeout}, Replaced::kNone, {"Patch.txt"}}},
    {Target::kPatchList, Fault::kTrickle, {kFailed, {kTimeout}, Replaced::kNone, {"Patch.txt"}}},
    {Target::kPatchList,
     Fault::kEndless,
     {kFailed, {kListTooLarge}, Replaced::kNone, {"Patch.txt"}}},
    // A file's archive: a page with status 200 in its place is no archive and stays; the
    // run goes on with the other files, then fails naming the file it could not install,
    // and does not record the version. A broken transfer ends the run there; what arrived
    // is not kept, as this server gives no validator to continue it with safely (the
    // resumed cases are in resumed_download_test.cpp). An error status ends the run too,
    // and leaves no archive (nothing of the answer belongs in it).
    {Target::kFileArchive,
     Fault::kNotFoundPage,
     {kFailed, {"DATA/c.pak.zip: HTTP 404"}, Replaced::kBeforeFault, {}}},
    {Target::kFileArchive,
     Fault::kServerErrorPage,
     {kFailed, {"DATA/c.pak.zip: HTTP 500"}, Replaced::kBeforeFault, {}}},
    {Target::kFileArchive,
     Fault::kHtmlWithOk,
     {kFailed, {kNotInstalled}, Replaced::kAllButFault, {kFaultedArchive}}},
    {Target::kFileArchive, Fault::kCutShort, {kFailed, {kPartial}, Replaced::kBeforeFault, {}}},
    {Target::kFileArchive, Fault::kReset, {kFailed, kResetErrors, Replaced::kBeforeFault, {}}},
    {Target::kFileArchive, Fault::kStall, {kFailed, {kTimeout}, Replaced::kBeforeFault, {}}},
    {Target::kFileArchive, Fault::kTrickle, {kFailed, {kTimeout}, Replaced::kBeforeFault, {}}},
    {Target::kFileArchive,
     Fault::kEndless,
     {kFailed, {kArchiveTooLarge}, Replaced::kBeforeFault, {}}},
    // The new launcher's archive: whatever arrives is refused unless it is the listed
    // launcher, the archive is deleted, and the run ends before the game's files.
    {Target::kLauncherArchive,
     Fault::kNotFoundPage,
     {kFailed, {"TarvekLauncher_2.exe.zip: HTTP 404"}, Replaced::kNone, {}}},
    {Target::kLauncherArchive,
     Fault::kServerErrorPage,
     {kFailed, {"TarvekLauncher_2.exe.zip: HTTP 500"}, Replaced::kNone, {}}},
    {Target::kLauncherArchive,
     Fault::kHtmlWithOk,
     {kFailed, {kLauncherRejected}, Replaced::kNone, {}}},
    {Target::kLauncherArchive, Fault::kCutShort, {kFailed, {kPartial}, Replaced::kNone, {}}},
    {Target::kLauncherArchive, Fault::kReset, {kFailed, kResetErrors, Replaced::kNone, {}}},
    {Target::kLauncherArchive, Fault::kStall, {kFailed, {kTimeout}, Replaced::kNone, {}}},
    {Target::kLauncherArchive, Fault::kTrickle, {kFailed, {kTimeout}, Replaced::kNone, {}}},
    {Target::kLauncherArchive,
     Fault::kEndless,
     {kFailed, {kLauncherTooLarge}, Replaced::kNone, {}}},
};

std::string NameOf(const NetworkCase& c) {
    const char* targets[] = {"PatchList", "FileArchive", "LauncherArchive"};
    const char* faults[] = {
        "NotFoundPage", "ServerErrorPage", "HtmlWithOk", "CutShort",     "Reset",
        "Stall",        "Trickle",         "Endless",    "CutAtLineEnd", "VersionOutOfRange"};
    return std::string(targets[static_cast<int>(c.target)]) + "_" +
           faults[static_cast<int>(c.fault)];
}

std::string CaseName(const ::testing::TestParamInfo<NetworkCase>& info) {
    return NameOf(info.param);
}

void PrintTo(const NetworkCase& c, std::ostream* out) {
    *out << NameOf(c);
}

// The published release behind a scripted server that spoils one name while `faulty`.
class FaultyServer {
public:
    FaultyServer(const Release& release, std::string faulted, Fault fault)
        : root_(release.dir),
          faulted_(std::move(faulted)),
          fault_(fault),
          server_([this](const ScriptedServer::Request& request,
                         ScriptedServer::Connection& connection) { Serve(request, connection); }) {}

    std::string Url() const { return server_.BaseUrl(); }
    void Heal() { faulty_ = false; }
    std::uint64_t EndlessBytesSent() const { return endless_sent_; }
    // The names asked for so far, in order.
    std::vector<std::string> Requested() const {
        std::lock_guard<std::mutex> lock(requested_mutex_);
        return requested_;
    }

private:
    void Serve(const ScriptedServer::Request& request, ScriptedServer::Connection& connection) {
        const std::string name = request.target.substr(1, request.target.find('?') - 1);
        {
            std::lock_guard<std::mutex> lock(requested_mutex_);
            requested_.push_back(name);
        }
        const fs::path file = root_ / name;
        const std::string body = fs::is_regular_file(file) ? ReadFile(file) : "";
        if (faulty_ && name == faulted_) {
            Inject(body, connection);
        } else if (fs::is_regular_file(file)) {
            connection.Send(HttpResponse(200, body));
        } else {
            connection.Send(HttpResponse(404, kApacheNotFound));
        }
    }

    void Inject(const std::string& body, ScriptedServer::Connection& connection) {
        const std::string response = HttpResponse(200, body);
        const std::string head = response.substr(0, response.size() - body.size());
        switch (fault_) {
            case Fault::kNotFoundPage:
                connection.Send(HttpResponse(404, kApacheNotFound));
                break;
            case Fault::kServerErrorPage:
                connection.Send(HttpResponse(500, kNginxServerError));
                break;
            case Fault::kHtmlWithOk:
                connection.Send(HttpResponse(200, kPortalPage));
                break;
            case Fault::kCutShort:
                connection.Send(head + body.substr(0, body.size() / 2));
                break;
            case Fault::kReset:
                // The half that is sent arrives before the reset does.
                if (connection.Send(head + body.substr(0, body.size() / 2)))
                    connection.SleepMs(300);
                connection.Reset();
                break;
            case Fault::kStall:
                if (connection.Send(head)) HoldUntilClosedOrHealed(connection);
                break;
            case Fault::kTrickle:
                if (connection.Send(head)) Trickle(body, connection);
                break;
            case Fault::kEndless:
                SendEndlessBody(connection);
                break;
            case Fault::kCutAtLineEnd:
                connection.Send(HttpResponse(200, WithoutLastLine(body)));
                break;
            case Fault::kVersionOutOfRange:
                connection.Send(HttpResponse(200, WithVersion(body, "65545")));
                break;
        }
    }

    // The text up to the end of its last line but one.
    static std::string WithoutLastLine(const std::string& text) {
        const std::size_t last_end = text.find_last_of('\n', text.size() - 2);
        return text.substr(0, last_end + 1);
    }

    static std::string WithVersion(const std::string& list, const std::string& version) {
        const std::string line_start = "launcher.ver*";
        const std::size_t at = list.find(line_start);
        if (at == std::string::npos) return list;
        const std::size_t number = at + line_start.size();
        return list.substr(0, number) + version + list.substr(list.find_first_of("*\n", number));
    }

    // Sends until the client goes or the cap is passed; then the case is decided (the test
    // ends the launcher there), and the connection is held until the test heals the server.
    void SendEndlessBody(ScriptedServer::Connection& connection) {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kEndlessLength) +
            "\r\nConnection: close\r\n\r\n";
        const std::string chunk(kEndlessChunk, 'x');
        if (!connection.Send(head)) return;
        while (endless_sent_ <= kEndlessBodyCap && connection.Send(chunk))
            endless_sent_ += chunk.size();
        HoldUntilClosedOrHealed(connection);
    }

    // Sends the body two bytes a second, as a server behind a failing link may, until the
    // client goes or the case is over. Any body here takes minutes so.
    void Trickle(const std::string& body, ScriptedServer::Connection& connection) {
        for (std::size_t at = 0; faulty_ && at < body.size(); at += 2) {
            if (!connection.Send(body.substr(at, 2)) || connection.WaitForClientClose(1000)) break;
        }
        HoldUntilClosedOrHealed(connection);
    }

    // Keeps a spoiled connection open until the client closes it or the case is over, then
    // drops it: a launcher the test ended may not have closed its end (under Wine the
    // server of the Windows processes holds their sockets), and the next run must not
    // wait behind it.
    void HoldUntilClosedOrHealed(ScriptedServer::Connection& connection) {
        while (faulty_ && !connection.WaitForClientClose(50) && connection.SleepMs(0)) {
        }
        connection.Reset();
    }

    fs::path root_;
    std::string faulted_;
    Fault fault_;
    std::atomic<bool> faulty_{true};
    std::atomic<std::uint64_t> endless_sent_{0};
    mutable std::mutex requested_mutex_;
    std::vector<std::string> requested_;
    ScriptedServer server_;  // last: it serves until it is destroyed, before the rest
};

class NetworkFaultTest : public FaultCase, public ::testing::WithParamInterface<NetworkCase> {
protected:
    const FaultWorld& world_ = SmallWorld();

    const Release& Served() const {
        return GetParam().target == Target::kLauncherArchive ? world_.new_launcher
                                                             : world_.new_release;
    }
    static std::string FaultedName(Target target) {
        switch (target) {
            case Target::kPatchList:
                return "Patch.txt";
            case Target::kFileArchive:
                return kFaultedArchive;
            case Target::kLauncherArchive:
                return kLauncherArchive;
        }
        return "";
    }
};

TEST_P(NetworkFaultTest, EndsInTimeAndKeepsTheGameWhole) {
    const NetworkCase& c = GetParam();
    const Expected& expected = c.expected;
    UseGame(world_);
    FaultyServer server(Served(), FaultedName(c.target), c.fault);

    WatchOptions watch = CaseWatch();
    watch.stop_when = [&server] { return server.EndlessBytesSent() > kEndlessBodyCap; };
    const LauncherRun run = RunLauncher(server.Url(), {"--launch", "--retries", "0"}, watch);
    EXPECT_TRUE(NoSanitizerReport(run));
    if (*expected.known_finding) {
        RecordKnownFinding(expected.known_finding);
        EXPECT_TRUE(run.run.ended_by_test)
            << "the launcher now ends by itself (" << run.Describe()
            << "): the finding is mended, so this case holds; remove its mark";
    } else {
        EXPECT_TRUE(run.EndedWith(expected.status)) << run.Describe();
        const auto shown = std::find_if(
            expected.errors.begin(), expected.errors.end(),
            [&](const std::string& error) { return run.err.find(error) != std::string::npos; });
        EXPECT_NE(shown, expected.errors.end()) << run.Describe();
        if (*expected.notice && shown != expected.errors.end()) {
            EXPECT_LT(run.err.find(expected.notice), run.err.find(*shown))
                << "the notice comes first: " << run.Describe();
        }
        if (c.fault == Fault::kStall || c.fault == Fault::kTrickle) {
            EXPECT_GE(run.run.seconds, kStallTimeoutS - 0.5);
        }
    }

    // The game as the fault left it: old files whole, new ones only where documented.
    EXPECT_EQ(Holdings(world_.old_release, Served()),
              ExpectedHoldings(world_.old_release, Served(), "DATA/c.pak", expected.replaced));
    EXPECT_EQ(Leftovers(world_.old_release, Served()), expected.leftovers);
    EXPECT_EQ(RecordedVersion(), world_.old_release.version);
    EXPECT_TRUE(ReadFile(game_ / "TarvekLauncher.exe") == LauncherBytes());
    if (c.target == Target::kPatchList && expected.errors == std::vector<std::string>{kNotAList}) {
        EXPECT_EQ(server.Requested(), std::vector<std::string>{"Patch.txt"})
            << "nothing is fetched after a text that is no patch list";
    }

    // The next run, with the server healed, finishes the update.
    server.Heal();
    const LauncherRun next = RunLauncher(server.Url(), {"--launch"});
    EXPECT_TRUE(NoSanitizerReport(next));
    if (c.target == Target::kLauncherArchive) {
        EXPECT_TRUE(next.EndedWith(exit_status::kRestarted)) << next.Describe();
        EXPECT_TRUE(ReadFile(game_ / "TarvekLauncher_2.exe") == GameClientBytes());
        // The new launcher (the game client in this world) started with this one's
        // command line.
        EXPECT_EQ(ProgramStarts(1),
                  std::vector<std::string>{ArgumentsLine(server.Url(), {"--launch"})})
            << "started once, by this run";
    } else {
        EXPECT_TRUE(next.EndedWith(exit_status::kOptionsReached)) << next.Describe();
        EXPECT_EQ(NeitherOldNorNew(world_.old_release, Served()), std::vector<std::string>{});
        EXPECT_EQ(Holdings(world_.old_release, Served()), AllNew(world_.old_release, Served()));
        EXPECT_EQ(Leftovers(world_.old_release, Served()), std::vector<std::string>{});
        EXPECT_EQ(RecordedVersion(), Served().version);
        EXPECT_EQ(ProgramStarts(1), std::vector<std::string>{"noupd"})
            << "the game started once, by this run";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, NetworkFaultTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
