// UpdateEngine: what the launcher window asks of the update engine. UpdateWorker is the
// engine; the window's tests put a stand-in in its place.
//
// A run goes on a thread of its own. The window starts it, polls Running, and reads the
// Result once Running has said false; it may ask the run to stop at any time, and waits
// for its thread, boundedly, before anything the run uses is destroyed.
#pragma once

#include <optional>
#include <string>

#include "core/path.h"
#include "update/patch_list.h"

struct Settings;
class UpdateReporter;

enum class RunKind {
    kNormal,  // reads only the files that need it
    kRepair,  // reads every listed file
};

enum class RunOutcome {
    kFinished,     // every file is up to date and the version recorded
    kFailed,       // the error text says why
    kNewLauncher,  // a new launcher was fetched as TarvekLauncher_2.exe and starts next
    kCancelled,    // asked to stop before it finished
};

struct RunResult {
    RunOutcome outcome = RunOutcome::kFailed;
    // Why the run failed ("The update was cancelled" when it was stopped); empty otherwise.
    std::string error_text;
    PatchList list;  // the list the run worked from; empty when none was read
};

class UpdateEngine {
public:
    virtual ~UpdateEngine() = default;

    // Starts a run that reports to `reporter` and reads, and records the version in,
    // `settings`; both must outlive the run's thread. False, and nothing started, when a
    // run is still under way, or when no thread could be made: that run has then ended,
    // failed, and its result says so.
    virtual bool Start(RunKind kind, UpdateReporter& reporter, Settings& settings) = 0;
    // True from Start until the run has ended and its result is in place.
    virtual bool Running() const = 0;
    // The last run's result; read it only once Running has said false.
    virtual RunResult Result() const = 0;
    // Asks the run under way to stop (from any thread); it then ends soon, cancelled.
    virtual void Cancel() = 0;
    // Waits at most `timeout_ms` for the run's thread to end. True when no thread runs
    // any more: what the run uses may then be destroyed.
    virtual bool Join(unsigned timeout_ms) = 0;
    // The launch check, after a finished run, on the window's thread: reads the files
    // that need it again, as a normal run would, reporting to the run's reporter. The
    // first listed file that no longer matches the list, or none.
    virtual std::optional<Path> FirstChangedFile() = 0;
};
