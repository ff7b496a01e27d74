// Signed releases tampered with: the signed world's old installation, the launcher that
// trusts the tests' key, and a copy of a signed release on nginx with one thing changed
// on its way to the player: a byte of the list, of an archive or of the signature, a
// signature by another key or of another list, none at all, or a list re-signed with the
// trusted key that still must not pass (a wrong size, an old version, an expired date, a
// file line without its SHA-256).
//
// Each case checks that the run is refused with the reason it names, or that the tampered
// file is not installed; that every file holds the old or the genuine new bytes, the
// installed launcher included; and that nothing is started.
#include <gtest/gtest.h>

#include <sodium.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app.h"
#include "publisher/release_signing.h"
#include "tests/faults/fault_case.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/zip_builder.h"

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
};

// What the launcher makes of it.
enum class Outcome {
    kInstalled,        // the genuine update: every file new, the game started
    kListRefused,      // nothing installed, the run failed with the detail
    kFileRefused,      // DATA/c.pak kept old, the rest new, the version not recorded
    kLauncherRefused,  // the new launcher neither kept nor started, nothing installed
};

struct TamperCase {
    const char* name;
    Tamper tamper;
    Outcome outcome;
    const char* detail;  // what follows "Failed to process patch file! " for kListRefused
};

constexpr char kRefusedList[] = "Failed to process patch file! ";
constexpr char kLaunchRefused[] = "Important files were modified after the update";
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
     "The signature (Patch.txt.minisig) is missing or damaged"},
    {"SignatureOfOtherList", Tamper::kOtherListSignature, Outcome::kListRefused,
     "The signature does not match the patch list."},
    {"WrongSizeResigned", Tamper::kWrongSize, Outcome::kFileRefused, ""},
    {"OldListReplayed", Tamper::kOldListReplayed, Outcome::kListRefused,
     "The patch list's version 7 is older than the installed version 8."},
    {"ExpiredResigned", Tamper::kExpired, Outcome::kListRefused,
     "The patch list expired on 2020-01-01"},
    {"NoSha256Resigned", Tamper::kNoSha256, Outcome::kListRefused,
     "The line of DATA\\c.pak has no SHA-256."},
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

void FlipMiddleByte(const fs::path& file) {
    std::string bytes = ReadFile(file);
    bytes[bytes.size() / 2] ^= 0x01;
    WriteFile(file, bytes);
}

// A valid archive of the same name and size as the genuine one's item, of other bytes:
// only the SHA-256 tells them apart.
void ReplaceWithOtherArchive(const fs::path& archive, const std::string& item,
                             const std::string& genuine) {
    std::string other = genuine;
    for (char& c : other)
        c = static_cast<char>(c ^ 0x5a);
    WriteFile(archive, ZipBuilder().Add(DeflatedItem(item, other)).Bytes());
}

// The list's lines, each with its line end.
std::vector<std::string> ListLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

// Splits a line (without its end) at '*'.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t star; (star = line.find('*', start)) != std::string::npos; start = star + 1)
        fields.push_back(line.substr(start, star - start));
    fields.push_back(line.substr(start));
    return fields;
}

// Patch.txt with the fields of the line that starts with `first_field` changed by `edit`
// (the line's end kept).
template <typename Edit>
void EditList(const fs::path& dir, const std::string& first_field, Edit edit) {
    std::string text;
    bool edited = false;
    for (std::string line : ListLines(ReadFile(dir / "Patch.txt"))) {
        std::string end;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            end.insert(end.begin(), line.back());
            line.pop_back();
        }
        std::vector<std::string> fields = Fields(line);
        if (fields.front() == first_field) {
            edit(fields);
            edited = true;
            line = fields.front();
            for (std::size_t i = 1; i < fields.size(); ++i)
                line += "*" + fields[i];
        }
        text += line + end;
    }
    if (!edited) throw std::runtime_error("no line of " + first_field);
    WriteFile(dir / "Patch.txt", text);
}

// Patch.txt.minisig for Patch.txt as it is now, by `key`, as the publisher signs.
void SignList(const fs::path& dir, const MinisignSecretKey& key, int version) {
    const auto signature = PatchListSignatureText(key, ReadFile(dir / "Patch.txt"), version);
    if (!signature) throw std::runtime_error("signing the list failed");
    WriteFile(dir / "Patch.txt.minisig", *signature);
}

std::shared_ptr<const MinisignSecretKey> TrustedKey() {
    SigningRequest request;
    request.secret_key_file = TestSecretKeyFile();
    std::string error;
    auto key = LoadSigningKey(request, error);
    if (!key) throw std::runtime_error("the tests' key: " + error);
    return key;
}

// A fresh key pair that no launcher trusts.
std::unique_ptr<const MinisignSecretKey> UntrustedKey() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
    crypto_sign_keypair(public_key.data(), secret_key.data());
    MinisignKeyId key_id{};
    randombytes_buf(key_id.data(), key_id.size());
    auto key = std::make_unique<const MinisignSecretKey>(key_id, secret_key.data());
    sodium_memzero(secret_key.data(), secret_key.size());
    return key;
}

// A base64 character of the signature line (the second) changed to another.
void ChangeSignatureCharacter(const fs::path& file) {
    std::string text = ReadFile(file);
    const std::size_t at = text.find('\n') + 20;
    text[at] = text[at] == 'A' ? 'B' : 'A';
    WriteFile(file, text);
}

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
            FlipMiddleByte(dir / kTamperedArchive);
            break;
        case Tamper::kLauncherArchiveOtherZip:
            ReplaceWithOtherArchive(dir / kLauncherArchive, "TarvekLauncher_2.exe",
                                    world.new_launcher.launcher);
            break;
        case Tamper::kLauncherArchiveByteFlipped:
            FlipMiddleByte(dir / kLauncherArchive);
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
            fs::copy_file(world.old_release.dir / "Patch.txt.minisig", dir / "Patch.txt.minisig",
                          fs::copy_options::overwrite_existing);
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
        fs::copy(Served().dir, site.dir, fs::copy_options::recursive);
        ApplyTamper(GetParam().tamper, site.dir, world_);
        return site.url;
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
            EXPECT_TRUE(run.EndedWith(exit_status::kLaunchRefused)) << run.Describe();
            EXPECT_NE(run.err.find(kLaunchRefused), std::string::npos) << run.Describe();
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
