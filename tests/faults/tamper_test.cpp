// Signed releases tampered with: the signed world's old installation, the launcher that
// trusts the tests' key, and a copy of a signed release on nginx with one thing changed
// on its way to the player: a byte of the list, of an archive or of the signature, a
// signature by another key or of another list, none at all, or a list re-signed with the
// trusted key that still must not pass (a wrong size, an old version, an expired date, a
// file line without its SHA-256, a trusted comment naming another version).
//
// Each case checks that the run is refused with the reason it names, or that the tampered
// file is not installed; that every file holds the old or the genuine new bytes, the
// installed launcher included; and that nothing is started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/fault_case.h"
#include "tests/faults/release_tampering.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

enum class Tamper {
    kNone,
    kListByteFlipped,
    kArchiveOtherZip,
    kArchiveByteFlipped,
    kLauncherArchiveOtherZip,
    kLauncherArchiveByteFlipped,
    kSignatureCharChanged,
    kSignatureTruncated,
    kSignatureByOtherKey,
    kNoSignature,
    kOtherListSignature,
    kWrongSize,
    kOldListReplayed,
    kExpired,
    kNoSha256,
    kSignedForOtherVersion,
};

// What the launcher makes of it.
enum class Outcome {
    kInstalled,        // the genuine update: every file new, the game started
    kListRefused,      // nothing installed, the run failed with the detail
    kFileRefused,      // DATA/c.pak kept old, the rest new, the run failed naming it
    kLauncherRefused,  // the new launcher neither kept nor started, nothing installed
};

struct TamperCase {
    const char* name;
    Tamper tamper;
    Outcome outcome;
    const char* detail;  // what follows "Failed to process patch file! " for kListRefused
};

constexpr char kRefusedList[] = "Failed to process patch file! ";
constexpr char kFileNotInstalled[] = "Could not install 1 file: DATA\\c.pak (";
constexpr char kLauncherRejected[] = "The downloaded launcher does not match the patch list";

const TamperCase kCases[] = {
    {"Untampered", Tamper::kNone, Outcome::kInstalled, ""},
    {"ListByteFlipped", Tamper::kListByteFlipped, Outcome::kListRefused,
     "The signature does not match the patch list."},
    {"ArchiveOfOtherContent", Tamper::kArchiveOtherZip, Outcome::kFileRefused, ""},
    {"ArchiveByteFlipped", Tamper::kArchiveByteFlipped, Outcome::kFileRefused, ""},
    {"LauncherArchiveOfOtherContent", Tamper::kLauncherArchiveOtherZip, Outcome::kLauncherRefused,
     ""},
    {"LauncherArchiveByteFlipped", Tamper::kLauncherArchiveByteFlipped, Outcome::kLauncherRefused,
     ""},
    {"SignatureCharacterChanged", Tamper::kSignatureCharChanged, Outcome::kListRefused,
     "The signature does not match the patch list."},
    {"SignatureTruncated", Tamper::kSignatureTruncated, Outcome::kListRefused,
     "The signature (Patch.txt.minisig) is missing or damaged"},
    {"SignatureByOtherKey", Tamper::kSignatureByOtherKey, Outcome::kListRefused,
     "The patch list is signed with key "},
    {"NoSignature", Tamper::kNoSignature, Outcome::kListRefused,
     "The signature (Patch.txt.minisig) could not be fetched: Patch.txt.minisig: HTTP 404"},
    {"SignatureOfOtherList", Tamper::kOtherListSignature, Outcome::kListRefused,
     "The signature does not match the patch list."},
    {"WrongSizeResigned", Tamper::kWrongSize, Outcome::kFileRefused, ""},
    {"OldListReplayed", Tamper::kOldListReplayed, Outcome::kListRefused,
     "The patch list's version 7 is older than the installed version 8."},
    {"ExpiredResigned", Tamper::kExpired, Outcome::kListRefused,
     "The patch list expired on 2020-01-01"},
    {"NoSha256Resigned", Tamper::kNoSha256, Outcome::kListRefused,
     "The line of DATA\\c.pak has no SHA-256."},
    {"SignedForOtherVersion", Tamper::kSignedForOtherVersion, Outcome::kListRefused,
     "The signature was made for version 9, not for the list's version 8."},
};

std::string CaseName(const ::testing::TestParamInfo<TamperCase>& info) {
    return info.param.name;
}

void PrintTo(const TamperCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr char kTamperedFile[] = "DATA/c.pak";
constexpr char kTamperedArchive[] = "DATA/c.pak.zip";
constexpr char kLauncherArchive[] = "TarvekLauncher_2.exe.zip";

void ApplyTamper(Tamper tamper, const fs::path& dir, const FaultWorld& world) {
    const int version = world.new_release.version;
    const std::string c_pak = world.new_release.files.at(kTamperedFile);
    switch (tamper) {
        case Tamper::kNone:
        case Tamper::kOldListReplayed:
            break;
        case Tamper::kListByteFlipped:
            FlipMiddleByte(dir / "Patch.txt");
            break;
        case Tamper::kArchiveOtherZip:
            ReplaceWithOtherArchive(dir / kTamperedArchive, "c.pak", c_pak);
            break;
        case Tamper::kArchiveByteFlipped:
            FlipItemByte(dir / kTamperedArchive);
            break;
        case Tamper::kLauncherArchiveOtherZip:
            ReplaceWithOtherArchive(dir / kLauncherArchive, "TarvekLauncher_2.exe",
                                    world.new_launcher.launcher);
            break;
        case Tamper::kLauncherArchiveByteFlipped:
            FlipItemByte(dir / kLauncherArchive);
            break;
        case Tamper::kSignatureCharChanged:
            ChangeSignatureCharacter(dir / "Patch.txt.minisig");
            break;
        case Tamper::kSignatureTruncated: {
            const std::string text = ReadFile(dir / "Patch.txt.minisig");
            WriteFile(dir / "Patch.txt.minisig", text.substr(0, text.size() / 2));
            break;
        }
        case Tamper::kSignatureByOtherKey:
            SignList(dir, *UntrustedKey(), version);
            break;
        case Tamper::kNoSignature:
            fs::remove(dir / "Patch.txt.minisig");
            break;
        case Tamper::kOtherListSignature:
            // Written over rather than copied: MinGW's copy_file refuses to overwrite.
            WriteFile(dir / "Patch.txt.minisig",
                      ReadFile(world.old_release.dir / "Patch.txt.minisig"));
            break;
        case Tamper::kWrongSize:
            EditList(dir, "DATA/c.pak", [](std::vector<std::string>& fields) {
                fields.at(2) = std::to_string(std::stoll(fields.at(2)) + 1);
            });
            SignList(dir, *TrustedKey(), version);
            break;
        case Tamper::kExpired:
            EditList(dir, "launcher.ver", [](std::vector<std::string>& fields) {
                fields.resize(2);
                fields.push_back("2020-01-01T00:00:00Z");
            });
            SignList(dir, *TrustedKey(), version);
            break;
        case Tamper::kNoSha256:
            EditList(dir, "DATA/c.pak", [](std::vector<std::string>& fields) { fields.resize(3); });
            SignList(dir, *TrustedKey(), version);
            break;
        case Tamper::kSignedForOtherVersion:
            // The list's bytes as published; only the trusted comment names version 9.
            SignList(dir, *TrustedKey(), version + 1);
            break;
    }
}

class TamperTest : public FaultCase, public ::testing::WithParamInterface<TamperCase> {
protected:
    const FaultWorld& world_ = SignedWorld();

    // The release the tampered copy is made of, and the one the installation is compared
    // with: the new launcher's for the cases of its archive.
    const Release& Next() const {
        const Tamper tamper = GetParam().tamper;
        return tamper == Tamper::kLauncherArchiveOtherZip ||
                       tamper == Tamper::kLauncherArchiveByteFlipped
                   ? world_.new_launcher
                   : world_.new_release;
    }
    const Release& Served() const {
        return GetParam().tamper == Tamper::kOldListReplayed ? world_.old_release : Next();
    }

    // A copy of the served release on a site of its own, tampered with.
    std::string PublishTampered() {
        const NginxSite site =
            NginxFixture::Get().NewSite(std::string("tamper-") + GetParam().name);
        // Copied into a directory the copy makes: MinGW's libstdc++ refuses to copy a
        // directory onto one that exists ("File exists").
        const fs::path dir = site.dir / "r";
        fs::copy(Served().dir, dir, fs::copy_options::recursive);
        ApplyTamper(GetParam().tamper, dir, world_);
        return site.url + "r/";
    }

    // The case that replays the old list starts where the new release is installed.
    void InstallTheNewRelease() {
        const LauncherRun run = RunLauncher(world_.new_release.url, {});
        ASSERT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
        ASSERT_EQ(RecordedVersion(), world_.new_release.version);
    }

    // What the files should hold after the tampered run.
    std::map<std::string, Holding> ExpectedFiles() const {
        const Release& old = world_.old_release;
        switch (GetParam().outcome) {
            case Outcome::kInstalled:
                return AllNew(old, Next());
            case Outcome::kFileRefused:
                return ExpectedHoldings(old, Next(), kTamperedFile, Replaced::kAllButFault);
            case Outcome::kListRefused:
            case Outcome::kLauncherRefused:
                break;
        }
        return GetParam().tamper == Tamper::kOldListReplayed
                   ? AllNew(old, Next())
                   : ExpectedHoldings(old, Next(), "", Replaced::kNone);
    }
};

TEST_P(TamperTest, NothingTamperedIsInstalledOrStarted) {
    const TamperCase& c = GetParam();
    UseGame(world_);
    if (c.tamper == Tamper::kOldListReplayed) {
        InstallTheNewRelease();
        if (HasFatalFailure()) return;
    }
    const std::string url = PublishTampered();

    const LauncherRun run = RunLauncher(url, {"--launch"});
    EXPECT_TRUE(NoSanitizerReport(run));
    const bool installed = c.outcome == Outcome::kInstalled || c.tamper == Tamper::kOldListReplayed;
    switch (c.outcome) {
        case Outcome::kInstalled:
            EXPECT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
            EXPECT_EQ(ProgramStarts(1), std::vector<std::string>{"noupd"});
            break;
        case Outcome::kListRefused:
            EXPECT_TRUE(run.EndedWith(exit_status::kFailed)) << run.Describe();
            EXPECT_NE(run.err.find(std::string(kRefusedList) + c.detail), std::string::npos)
                << run.Describe();
            break;
        case Outcome::kFileRefused:
            EXPECT_TRUE(run.EndedWith(exit_status::kFailed)) << run.Describe();
            EXPECT_NE(run.err.find(kFileNotInstalled), std::string::npos) << run.Describe();
            break;
        case Outcome::kLauncherRefused:
            EXPECT_TRUE(run.EndedWith(exit_status::kFailed)) << run.Describe();
            EXPECT_NE(run.err.find(kLauncherRejected), std::string::npos) << run.Describe();
            break;
    }

    // Every file holds the old or the genuine new bytes, as the outcome says.
    EXPECT_EQ(NeitherOldNorNew(world_.old_release, Next()), std::vector<std::string>{});
    EXPECT_EQ(Holdings(world_.old_release, Next()), ExpectedFiles());
    EXPECT_EQ(RecordedVersion(),
              installed ? world_.new_release.version : world_.old_release.version);
    EXPECT_TRUE(ReadFile(game_ / "TarvekLauncher.exe") == SignedLauncherBytes());
    EXPECT_FALSE(fs::exists(game_ / "TarvekLauncher_2.exe"));
    if (c.outcome != Outcome::kInstalled) {
        EXPECT_EQ(ProgramStarts(0), std::vector<std::string>{}) << "something was started";
    }
    // A refused list stays as it came, for the next start to delete.
    EXPECT_EQ(Leftovers(world_.old_release, Next()), c.outcome == Outcome::kListRefused
                                                         ? std::vector<std::string>{"Patch.txt"}
                                                         : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Tampered, TamperTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
