// PlanRelease: everything about a publish that can be checked before a byte is written.
#include <cstdint>
#include <fstream>
#include <system_error>

#include "core/tokenizer.h"
#include "publisher/output_dir.h"
#include "publisher/publisher.h"
#include "publisher/release_names.h"
#include "update/body_limits.h"
#include "update/expiry_date.h"
#include "update/patch_list.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string VersionProblem(int version) {
    if (version >= kMinVersion && version <= kMaxVersion) return {};
    return "version " + std::to_string(version) + " is outside " + std::to_string(kMinVersion) +
           ".." + std::to_string(kMaxVersion) +
           ": the launcher keeps versions as signed 16-bit numbers, and 0 means none";
}

std::string LauncherProblem(const fs::path& launcher, std::uint64_t& size) {
    const std::string name = Quoted(PathText(launcher));
    std::error_code error;
    const fs::file_status status = fs::status(launcher, error);
    if (!fs::exists(status)) return "launcher file " + name + " does not exist";
    if (!fs::is_regular_file(status)) return "launcher file " + name + " is not a regular file";
    if (!std::ifstream(launcher, std::ios::binary)) {
        return "launcher file " + name + " cannot be read";
    }
    size = fs::file_size(launcher, error);
    if (error) return "cannot measure launcher file " + name + ": " + error.message();
    return {};
}

// Whether `inner` is `outer` or lies below it. Both are made absolute and free of links
// first, as far as they exist.
bool LiesWithin(const fs::path& inner, const fs::path& outer) {
    std::error_code error;
    const fs::path a = fs::weakly_canonical(inner, error);
    const fs::path b = fs::weakly_canonical(outer, error);
    const fs::path relative = a.lexically_relative(b);
    return !relative.empty() && *relative.begin() != "..";
}

// The output is replaced as a whole: it must not hold, or be held by, what is read.
std::string OverlapProblem(const PublishRequest& request) {
    const std::string output = Quoted(PathText(request.output_dir));
    if (LiesWithin(request.output_dir, request.release_dir)) {
        return "output " + output + " lies inside the release directory, so it would become " +
               "part of the next release";
    }
    if (LiesWithin(request.release_dir, request.output_dir)) {
        return "the release directory lies inside output " + output + ", which is replaced";
    }
    if (LiesWithin(request.launcher_file, request.output_dir)) {
        return "the launcher file lies inside output " + output + ", which is replaced";
    }
    return {};
}

// The release's files; a release without any is taken for a mistake (a wrong directory),
// not published as an empty game.
std::string ListRelease(const fs::path& release, std::vector<ReleaseFile>& files) {
    ReleaseScan scan = ScanRelease(release);
    if (!scan.error.empty()) return scan.error;
    if (scan.files.empty()) {
        return "release directory " + Quoted(PathText(release)) + " holds no files";
    }
    files = std::move(scan.files);
    return {};
}

// The names of the release, one by one and against each other, and the list they make.
std::string NamesProblem(const std::vector<ReleaseFile>& files, bool signed_release) {
    std::vector<std::string> names;
    // The version and launcher lines are short: this much covers them.
    std::int64_t list_bytes = 1024;
    for (const ReleaseFile& file : files) {
        const std::string problem = NameProblem(file.name);
        if (!problem.empty()) return QuotedName(file.name) + " " + problem;
        // The checksum texts always have the same length; their values do not matter here.
        // An unsigned line leaves the SHA-256 out where it does not fit (see release_write).
        const std::string sha256 = signed_release ? std::string(64, '0') : std::string();
        const std::size_t length =
            PatchEntryText({Path(ListedName(file.name)), "00000000", file.size, sha256}).size();
        if (length > Tokenizer::kMaxTokenLength) {
            return QuotedName(file.name) + " would need a patch list line of " +
                   std::to_string(length) + " characters; the launcher reads at most " +
                   std::to_string(Tokenizer::kMaxTokenLength);
        }
        list_bytes += static_cast<std::int64_t>(length) + 1;
        names.push_back(file.name);
    }
    if (list_bytes > PatchListLimit().bytes) {
        return "the patch list would hold " + std::to_string(files.size()) +
               " files in more than " + std::to_string(PatchListLimit().bytes >> 20) +
               " MiB, more than the launcher reads";
    }
    return CollisionProblem(names);
}

// An expiry date belongs to a signed release (unsigned, anyone could change it), and one
// that has passed would make every launcher refuse the release at once.
std::string ExpiryProblem(const SigningRequest& signing) {
    if (!signing.expires) return {};
    if (signing.secret_key_file.empty()) return "an expiry date needs a signing key";
    if (*signing.expires <= SecondsNow()) {
        return "the expiry date " + ExpiryDateText(*signing.expires) +
               " has passed: every launcher would refuse the release";
    }
    return {};
}

std::string SigningProblem(const SigningRequest& signing,
                           std::shared_ptr<const MinisignSecretKey>& key) {
    if (signing.secret_key_file.empty()) return {};
    std::string error;
    key = LoadSigningKey(signing, error);
    return error;
}

}  // namespace

PlanResult PlanRelease(const PublishRequest& request) {
    PlanResult result;
    ReleasePlan& plan = result.plan;
    plan.request = request;
    plan.request.output_dir = OutputPathFrom(request.output_dir);

    std::string& error = result.error;
    error = VersionProblem(request.version);
    if (error.empty()) error = LauncherProblem(request.launcher_file, plan.launcher_size);
    if (error.empty()) error = ListRelease(request.release_dir, plan.files);
    if (error.empty()) error = ExpiryProblem(request.signing);
    const bool signed_release = !request.signing.secret_key_file.empty();
    if (error.empty()) error = NamesProblem(plan.files, signed_release);
    if (error.empty()) error = OverlapProblem(plan.request);
    if (error.empty()) error = OutputProblem(plan.request.output_dir, request.force);
    // Last, once everything else holds, so that nobody types a password for nothing.
    if (error.empty()) error = SigningProblem(request.signing, plan.signing_key);
    return result;
}
