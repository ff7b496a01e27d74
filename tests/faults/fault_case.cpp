/*
 * Runs the launcher in a copied installation and judges the result by comparing file bytes with
 * two releases. A case calls UseGame first, because it sets game_, the directory that RunLauncher
 * works in and that the checks read afterwards. RunLauncher numbers its output files through
 * runs_, so several runs in one case keep separate records. ExpectedHoldings computes from the
 * releases alone the same form of map that Holdings reads from disk, so a case can compare the two
 * directly.
 */
#include "tests/faults/fault_case.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// How long a program the launcher started may take to show up, and how long to wait for
// one that should not: starts are not waited for, and Wine starts programs slowly.
#ifdef _WIN32
constexpr int kStartSettleMs = 1500;
#else
constexpr int kStartSettleMs = 300;
#endif

// Files the launcher and the stand-ins keep in the game directory beside the game.
const std::set<std::string> kOwnFiles = {"TarvekLauncher.exe", "launcher.cfg", "game_started.txt",
                                         "record_args.txt"};

// Carriage returns go first, so files with Windows line ends split the same way. Blank lines
// inside the text are kept, but a final newline adds none: "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(std::string text) {
    std::erase(text, '\r');
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An empty file gives an empty string and a missing one nullopt, so Holdings can tell them apart.
// A directory at that path counts as missing.
std::optional<std::string> Contents(const fs::path& file) {
    if (!fs::is_regular_file(file)) return std::nullopt;
    return ReadFile(file);
}

}  // namespace

std::string LauncherRun::Describe() const {
    return run.Describe() + "; its standard error:\n" + err;
}

const char* NameOf(Holding holding) {
    switch (holding) {
        case Holding::kOld:
            return "old";
        case Holding::kNew:
            return "new";
        case Holding::kMissing:
            return "missing";
        case Holding::kOther:
            return "other bytes";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

// GoogleTest finds this overload by argument-dependent lookup, so failed map comparisons print
// words instead of raw bytes.
void PrintTo(Holding holding, std::ostream* out) {
    *out << NameOf(holding);
}

std::map<std::string, Holding> ExpectedHoldings(const Release& old, const Release& next,
                                                const std::string& faulted, Replaced replaced) {
    // With a, b and c all changed, present in both releases, and b faulted, kBeforeFault gives
    // new, old, old; kAllButFault gives new, old, new; kNone gives old for all three.
    std::map<std::string, Holding> expected;
    bool before_fault = true;
    for (const std::string& name : next.list_order) {
        // Cleared before `reached` is computed, so the faulted file itself does not count as
        // reached.
        if (name == faulted) before_fault = false;
        const bool reached = (replaced == Replaced::kBeforeFault && before_fault) ||
                             (replaced == Replaced::kAllButFault && name != faulted);
        const auto old_file = old.files.find(name);
        // Tested before `reached`: equal bytes must be expected as kOld, since Holdings compares
        // with the old release first. The at() call throws if the list names a file that
        // next.files lacks.
        if (old_file != old.files.end() && old_file->second == next.files.at(name)) {
            expected[name] = Holding::kOld;
        } else if (reached) {
            expected[name] = Holding::kNew;
        } else {
            expected[name] = old_file != old.files.end() ? Holding::kOld : Holding::kMissing;
        }
    }
    // Files the new release dropped are not in its list, so the loop above misses them; they are
    // expected to stay.
    for (const auto& [name, content] : old.files) {
        if (!next.files.count(name)) expected[name] = Holding::kOld;
    }
    return expected;
}

std::map<std::string, Holding> AllNew(const Release& old, const Release& next) {
    return ExpectedHoldings(old, next, "", Replaced::kAllButFault);
}

WatchOptions CaseWatch(int bound_ms) {
    WatchOptions options;
    options.bound_ms = bound_ms;
    return options;
}

void FaultCase::UseGame(const FaultWorld& world) {
    KeepBrowsersShut();
    game_ = scratch_.path() / "game";
    // A case may damage this copy, while world.installed stays intact for other cases. The copy
    // does not overwrite, so a second UseGame in one case throws.
    fs::copy(world.installed, game_, fs::copy_options::recursive);
    // The current directory belongs to the whole process, so relative paths used from here on
    // resolve inside the game copy.
    fs::current_path(game_);
}

namespace {

std::vector<std::string> LauncherArguments(const std::string& url,
                                           const std::vector<std::string>& args) {
    std::vector<std::string> arguments = {"--headless", "--update-url", url, "--stall-timeout",
                                          std::to_string(kStallTimeoutS)};
    arguments.insert(arguments.end(), args.begin(), args.end());
    return arguments;
}

}  // namespace

// Built from the same list that RunLauncher passes on, so both agree. Nothing is quoted: an
// argument with a blank in it looks like two.
std::string FaultCase::ArgumentsLine(const std::string& url, const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& argument : LauncherArguments(url, args))
        line += (line.empty() ? "" : " ") + argument;
    return line;
}

// Looks one ahead without changing runs_: before the first run it names run1-out.txt. Ask before
// calling RunLauncher, as afterwards it names the following run's file.
fs::path FaultCase::NextRunOutput() const {
    return scratch_.path() / ("run" + std::to_string(runs_ + 1) + "-out.txt");
}

LauncherRun FaultCase::RunLauncher(const std::string& url, const std::vector<std::string>& args,
                                   WatchOptions options) {
    // The directory and both output files set here replace whatever the caller put in `options`;
    // the other options pass through.
    options.working_dir = game_;
    // Must come before the increment below, because NextRunOutput adds one itself. The other way
    // round, the first run would write run2-out.txt beside run1-err.txt.
    options.output_file = NextRunOutput();
    const std::string run = "run" + std::to_string(++runs_);
    options.error_file = scratch_.path() / (run + "-err.txt");
    const std::string launcher = (game_ / "TarvekLauncher.exe").string();
    std::vector<std::string> arguments = LauncherArguments(url, args);
    std::string program = launcher;
    // With launch_through_ holding P and x, the program is P and its arguments are x, the
    // launcher's path, then --headless and the rest.
    if (!launch_through_.empty()) {
        program = launch_through_.front();
        std::vector<std::string> first(launch_through_.begin() + 1, launch_through_.end());
        first.push_back(launcher);
        arguments.insert(arguments.begin(), first.begin(), first.end());
    }
    LauncherRun result;
    result.run = RunWatched(program, arguments, options);
    result.out = ReadFile(options.output_file);
    result.err = ReadFile(options.error_file);
    return result;
}

std::map<std::string, Holding> FaultCase::Holdings(const Release& old, const Release& next) const {
    std::map<std::string, Holding> holdings;
    const auto holding_of = [&](const std::string& name) {
        const std::optional<std::string> bytes = Contents(game_ / name);
        if (!bytes) return Holding::kMissing;
        const auto old_file = old.files.find(name);
        // The old release is tried first, so a file that is the same in both releases reports
        // kOld, as ExpectedHoldings assumes.
        if (old_file != old.files.end() && old_file->second == *bytes) return Holding::kOld;
        const auto new_file = next.files.find(name);
        if (new_file != next.files.end() && new_file->second == *bytes) return Holding::kNew;
        return Holding::kOther;
    };
    for (const auto& [name, content] : old.files)
        holdings[name] = holding_of(name);
    for (const auto& [name, content] : next.files)
        holdings[name] = holding_of(name);
    return holdings;
}

std::vector<std::string> FaultCase::NeitherOldNorNew(const Release& old,
                                                     const Release& next) const {
    std::vector<std::string> wrong;
    for (const auto& [name, holding] : Holdings(old, next)) {
        // A missing file counts as lost only if the old release had it; one that only the new
        // release adds may be absent when a run stops early.
        const bool lost = holding == Holding::kMissing && old.files.count(name) != 0;
        if (holding == Holding::kOther || lost)
            wrong.push_back(name + " (" + NameOf(holding) + ")");
    }
    return wrong;
}

std::vector<std::string> FaultCase::Leftovers(const Release& old, const Release& next) const {
    std::vector<std::string> extra;
    for (const auto& item : fs::recursive_directory_iterator(game_)) {
        if (item.is_directory()) continue;
        // The generic form uses "/" on Windows too, which the releases' names need to match. Names
        // in kOwnFiles match only at the top of the game directory.
        const std::string name = fs::relative(item.path(), game_).generic_string();
        if (old.files.count(name) || next.files.count(name) || kOwnFiles.count(name)) continue;
        extra.push_back(name);
    }
    // Directory iteration has no fixed order; sorting keeps comparisons stable.
    std::sort(extra.begin(), extra.end());
    return extra;
}

std::optional<int> FaultCase::RecordedVersion() const {
    const std::vector<std::string> lines = Lines(ReadFile(game_ / "launcher.cfg"));
    const char* keys[] = {"run_windowed", "run_language",   "run_renderer",
                          "run_doublesz", "run_resolution", "upd_version"};
    // Also keeps keys[i] within bounds in the loop below.
    if (lines.size() != std::size(keys)) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string prefix = std::string(keys[i]) + " = ";
        // Searching backwards from position 0 makes this a test for the prefix, so the keys must
        // stand in exactly this order.
        if (lines[i].rfind(prefix, 0) != 0) return std::nullopt;
        const std::string number = lines[i].substr(prefix.size());
        if (number.empty() || number.find_first_not_of("-0123456789") != std::string::npos)
            return std::nullopt;
        // Overwritten on each line, so the loop ends with the last key's number: "upd_version = 8"
        // returns 8.
        value = std::stoi(number);
    }
    return value;
}

std::vector<std::string> FaultCase::ProgramStarts(std::size_t expected) const {
    const fs::path record = game_ / "game_started.txt";
    // The outcome of the wait is not checked: too few starts show up as a short list. With
    // `expected` 0 the condition holds at once, and the pause below is what gives an unwanted
    // start time to appear.
    WaitUntil([&] { return Lines(ReadFile(record)).size() >= expected; }, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(kStartSettleMs));
    return Lines(ReadFile(record));
}

::testing::AssertionResult NoSanitizerReport(const LauncherRun& run) {
    // AddressSanitizer and its relatives put "Sanitizer" in their reports, while
    // UndefinedBehaviorSanitizer's messages carry "runtime error:".
    for (const char* mark : {"Sanitizer", "runtime error:"}) {
        if (run.err.find(mark) != std::string::npos)
            return ::testing::AssertionFailure() << "a sanitizer report:\n" << run.err;
    }
    return ::testing::AssertionSuccess();
}
