// Signed releases: the patch list's SHA-256 fields and expiry date, Patch.txt.minisig, the
// secret keys the publisher takes and refuses, and agreement with the minisign tool.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "publisher/publish_command_line.h"
#include "publisher/publisher.h"
#include "tests/publisher/directory_snapshot.h"
#include "tests/support/child_process.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "update/base64.h"
#include "update/expiry_date.h"
#include "update/minisign.h"
#include "update/sha256.h"

namespace fs = std::filesystem;

namespace {

// Makes Ed25519 key files byte by byte, publishes small releases with them, and reads the written
// patch list and signature back to check them. The fixture fills the working directory with a
// release, a launcher, a protected key and its password file; tests then overwrite those files or
// change the request from SignedRequest before calling Publish. Success shows as an empty error
// string, and refusals are matched by a fragment of the message. Command-line tests go through the
// parser or run the built program, and the last fixture compares results with external tools and
// skips where minisign cannot be used.
constexpr const char* kPassword = "correct horse battery staple";

// A secret key in minisign's format, made here so that the tests can damage any field of
// it, and protected with scrypt's lowest limits so that unlocking it is quick.
struct TestKey {
    // Byte layout: 0 signature algorithm, 2 protection, 4 checksum algorithm, 6 salt (32 bytes),
    // 38 scrypt operations limit, 46 scrypt memory limit, 54 key id (8), 62 secret key (64, its
    // last 32 being the public half), 126 checksum (32). The tests damage keys by these offsets,
    // so a change here must be carried through to them.
    std::array<std::uint8_t, 158> bytes{};
    MinisignPublicKey public_key;

    // Encodes the bytes as they are at the time of the call, so a test must do its damage first.
    // The 158 bytes become one line of 212 base64 characters, padding included.
    std::string FileText() const {
        return "untrusted comment: minisign encrypted secret key\n" +
               EncodeBase64(bytes.data(), bytes.size()) + "\n";
    }
};

// Writes the lowest byte first whatever the host's byte order. For 64 GiB, which is 2^36, the loop
// leaves 0x10 in at[4] and zero in the other seven bytes.
void PutLittleEndian64(std::uint8_t* at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// With an empty password the key is unprotected, as `minisign -G -W` makes it.
TestKey MakeTestKey(const std::string& password, bool with_checksum = true) {
    // sodium_init returns 1 when the library is already initialised, which is no failure; only a
    // negative result is. It has to come before the key pair and the random bytes are made.
    EXPECT_GE(sodium_init(), 0);
    TestKey key;
    std::uint8_t* b = key.bytes.data();
    std::array<std::uint8_t, 64> secret{};
    crypto_sign_keypair(key.public_key.key.data(), secret.data());
    randombytes_buf(key.public_key.key_id.data(), key.public_key.key_id.size());
    // Two bytes are copied, without the string's terminating zero. Bytes 2 and 3 stay zero from
    // the initialiser, which marks the key as unprotected unless the password branch below writes
    // "Sc" there.
    std::memcpy(b, "Ed", 2);
    std::memcpy(b + 4, "B2", 2);
    std::memcpy(b + 54, key.public_key.key_id.data(), 8);
    std::memcpy(b + 62, secret.data(), 64);
    // When this is skipped the 32 checksum bytes stay zero, which gives the form of unprotected
    // key that carries no checksum.
    if (with_checksum) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, 32);
        crypto_generichash_update(&state, b, 2);
        // Key id and secret key lie next to each other, so 8 + 64 = 72 bytes from offset 54 cover
        // both. Salt and scrypt limits are not part of the checksum.
        crypto_generichash_update(&state, b + 54, 72);
        crypto_generichash_final(&state, b + 126, 32);
    }
    // Protection must come after the checksum, because the checksum is of the plain key and is
    // itself encrypted. Whoever unlocks the key with a wrong password gets a checksum that does
    // not match, and that is how the mistake is noticed.
    if (!password.empty()) {
        std::memcpy(b + 2, "Sc", 2);
        randombytes_buf(b + 6, 32);
        const auto ops = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MIN;
        const auto memory = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN;
        // The limits are stored in the key because the reader must run scrypt with the same salt
        // and limits to get the same stream.
        PutLittleEndian64(b + 38, ops);
        PutLittleEndian64(b + 46, memory);
        // One stream byte for each protected byte: 8 of key id, 64 of secret key and 32 of
        // checksum make 104, and 54 + 104 = 158 is the end of the key. XOR with the same stream
        // again would restore the plain bytes.
        std::array<std::uint8_t, 104> stream{};
        EXPECT_EQ(crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(),
                                                     password.size(), b + 6, ops, memory),
                  0);
        for (std::size_t i = 0; i < stream.size(); ++i)
            b[54 + i] ^= stream[i];
    }
    return key;
}

// The fields of each line of a patch list.
std::vector<std::vector<std::string>> Fields(const std::string& patch_list) {
    // An empty field between two stars is kept, but std::getline yields none after a final star,
    // and a final line end adds no extra line. "launcher.ver*7\n" gives one line with the two
    // fields "launcher.ver" and "7".
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(patch_list);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream line_in(line);
        for (std::string field; std::getline(line_in, field, '*');)
            fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

class ReleaseSigningTest : public ::testing::Test {
protected:
    ReleaseSigningTest() {
        for (const auto& [name, content] : kRelease) {
            // Names such as DATA/maps.dat need their folder before the file can be written; making
            // a folder that already exists is no error.
            fs::create_directories((fs::path("release") / name).parent_path());
            WriteFile(fs::path("release") / name, content);
        }
        WriteFile("launcher.exe", "MZ new launcher " + PseudoRandomContent(5000, 1));
        WriteFile("test.key", key_.FileText());
        // The key is made with kPassword alone, so signing with this file works only if the
        // publisher stops at the first line end.
        WriteFile("password.txt", std::string(kPassword) + "\nsecond line\n");
    }

    // A request signed with the test key, its password given in a file.
    static PublishRequest SignedRequest(const std::string& output = "out", int version = 7) {
        // The signing fields are set afterwards, so a request built from the same four values
        // without them asks for an unsigned release. Several tests use that for comparison.
        PublishRequest request{"release", version, "launcher.exe", output};
        request.signing.secret_key_file = "test.key";
        request.signing.password_file = "password.txt";
        return request;
    }

    // The file of the release (or the launcher) that a patch list line names.
    static fs::path SourceOf(const std::string& listed) {
        // The launcher is listed under another name than its source file has and lies outside the
        // release folder, so it needs its own mapping before a digest can be compared.
        return listed == "TarvekLauncher_2.exe" ? fs::path("launcher.exe")
                                                : fs::path("release") / listed;
    }

    // Members are initialised in the order of their declaration and before the constructor's body,
    // which relies on the release contents, the scratch directory and the key being ready. The
    // contents include an empty file and one of 307217 bytes, so that both extremes of size are
    // listed and hashed.
    const std::vector<std::pair<std::string, std::string>> kRelease = {
        {"Tarvek.exe", "MZ game client"},
        {"DATA/maps.dat", PseudoRandomContent(300 * 1024 + 17, 2)},
        {"DATA/empty.bin", ""},
        {"readme.txt", "Welcome\n"},
    };
    ScratchDir scratch_;
    const TestKey key_ = MakeTestKey(kPassword);
};

TEST_F(ReleaseSigningTest, ASignedReleaseListsSha256AndCarriesAVerifyingSignature) {
    ASSERT_EQ(Publish(SignedRequest()).error, "");
    const std::string patch_list = ReadFile("out/Patch.txt");
    const auto lines = Fields(patch_list);
    // Four release files, one launcher line and the closing version line make six.
    ASSERT_EQ(lines.size(), 2 + kRelease.size());
    EXPECT_EQ(lines.back(), (std::vector<std::string>{"launcher.ver", "7"})) << "no expiry date";
    // Leaves out the last line, which is the version line and has no digest. Writing i + 1 < size
    // rather than i < size - 1 avoids wrapping round if the list were empty.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 4u) << patch_list;
        const auto digest = FileSha256(SourceOf(lines[i][0]).string());
        ASSERT_TRUE(digest);
        EXPECT_EQ(lines[i][3], Sha256Hex(*digest)) << lines[i][0];
    }

    const std::string signature_text = ReadFile("out/Patch.txt.minisig");
    EXPECT_EQ(
        signature_text.rfind("untrusted comment: signature from TarvekPublish secret key\n", 0),
        0u);
    std::string why;
    const auto signature = ParseMinisignSignature(signature_text, &why);
    ASSERT_TRUE(signature) << why;
    EXPECT_TRUE(signature->prehashed);
    EXPECT_EQ(signature->trusted_comment, "file:Patch.txt\tversion:7");
    // The signature is checked against the list as read from disk, so a byte changed between
    // signing and writing would fail here.
    EXPECT_EQ(VerifyMinisignSignature(key_.public_key, *signature, patch_list),
              SignatureCheck::Valid);

    // Signing changes only the patch list: the archives are those of the unsigned release.
    ASSERT_EQ(Publish({"release", 7, "launcher.exe", "unsigned"}).error, "");
    auto signed_files = Snapshot("out");
    auto unsigned_files = Snapshot("unsigned");
    // Takes the signature out of the comparison and proves at the same time that it was there,
    // since erase returns the number of entries removed.
    EXPECT_EQ(signed_files.erase("Patch.txt.minisig"), 1u);
    EXPECT_NE(signed_files.at("Patch.txt"), unsigned_files.at("Patch.txt"));
    // Both list files carry the extra digest field, so they are dropped from both snapshots and
    // everything left has to be equal.
    for (const char* list : {"Patch.txt", "store/lists/7.txt"}) {
        signed_files.erase(list);
        unsigned_files.erase(list);
    }
    // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print both snapshots
    // with their contents.
    EXPECT_TRUE(signed_files == unsigned_files) << "the archives differ";
    // The exact set of names also shows that publishing left no temporary file beside its inputs
    // and outputs.
    EXPECT_EQ(NamesIn("."), (std::set<std::string>{"launcher.exe", "out", "password.txt", "release",
                                                   "test.key", "unsigned"}));
}

TEST_F(ReleaseSigningTest, TheSameInputGivesTheSameSignedBytes) {
    // Two output folders are used so that neither run can reuse what the other wrote. Equality
    // needs a signature free of randomness, which Ed25519 gives, and no time of signing or output
    // path in the files.
    ASSERT_EQ(Publish(SignedRequest("first")).error, "");
    ASSERT_EQ(Publish(SignedRequest("second")).error, "");
    EXPECT_TRUE(Snapshot("first") == Snapshot("second"));
}

TEST_F(ReleaseSigningTest, TheExpiryDateIsTheVersionLinesThirdField) {
    // A date without a time means the start of that day in UTC, so 2099-01-31 is listed with
    // T00:00:00Z. 2096 is a leap year, which makes its 29 February a valid date.
    struct Case {
        const char* given;
        const char* listed;
    } cases[] = {
        {"2099-01-31", "2099-01-31T00:00:00Z"},
        {"2099-12-31T23:59:59Z", "2099-12-31T23:59:59Z"},
        {"2096-02-29T06:05:04Z", "2096-02-29T06:05:04Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // --force is needed because each round publishes into the same "out" folder, which exists
        // from the second round on.
        const PublishCommandLineResult parsed = ParsePublishCommandLine(
            {"--release", "release", "--version", "12", "--launcher", "launcher.exe", "--output",
             "out", "--force", "--secret-key", "test.key", "--password-file", "password.txt",
             "--expires", c.given});
        ASSERT_EQ(parsed.error, "");
        ASSERT_EQ(Publish(parsed.command_line.request).error, "");
        const std::string patch_list = ReadFile("out/Patch.txt");
        // The leading line end in the expected text pins the whole last line, not just its tail.
        EXPECT_TRUE(patch_list.ends_with(std::string("\nlauncher.ver*12*") + c.listed + "\n"))
            << patch_list;
        const auto signature = ParseMinisignSignature(ReadFile("out/Patch.txt.minisig"));
        ASSERT_TRUE(signature);
        EXPECT_EQ(VerifyMinisignSignature(key_.public_key, *signature, patch_list),
                  SignatureCheck::Valid);
    }

    PublishRequest expired = SignedRequest("expired");
    // One minute in the past is enough to be refused. The unsigned request below uses a date one
    // hour ahead instead, so that the missing key is the reason for its refusal and not the date.
    expired.signing.expires = SecondsNow() - 60;
    const std::string error = Publish(expired).error;
    EXPECT_NE(error.find("has passed: every launcher would refuse the release"), std::string::npos)
        << error;
    PublishRequest unsigned_with_date{"release", 7, "launcher.exe", "unsigned"};
    unsigned_with_date.signing.expires = SecondsNow() + 3600;
    EXPECT_EQ(Publish(unsigned_with_date).error, "an expiry date needs a signing key");
    EXPECT_FALSE(fs::exists("expired"));
    EXPECT_FALSE(fs::exists("unsigned"));
}

TEST_F(ReleaseSigningTest, KeysItTakes) {
    const TestKey plain = MakeTestKey("");
    const TestKey plain_without_checksum = MakeTestKey("", false);  // as minisign 0.11 -W
    // password_file is the text to write into password.txt, not a path. public_key differs between
    // the cases, so verification also proves that the key from this round signed the release and
    // not one left from an earlier round.
    struct Case {
        const char* label;
        std::string key_text;
        std::string password_file;  // "" for none
        MinisignPublicKey public_key;
    } cases[] = {
        {"unprotected", plain.FileText(), "", plain.public_key},
        {"unprotected, a password file given anyway", plain.FileText(), "wrong\n",
         plain.public_key},
        {"unprotected without a checksum", plain_without_checksum.FileText(), "",
         plain_without_checksum.public_key},
        {"a password file without a line end", key_.FileText(), kPassword, key_.public_key},
        {"a password file with CR LF", key_.FileText(), std::string(kPassword) + "\r\nx\r\n",
         key_.public_key},
        {"a key file with CR LF and a blank line", "\n" + key_.FileText() + "\r\n",
         std::string(kPassword) + "\n", key_.public_key},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile("test.key", c.key_text);
        PublishRequest request = SignedRequest();
        request.force = true;
        // SignedRequest always names a password file; clearing the path is how a request says that
        // there is none.
        request.signing.password_file.clear();
        if (!c.password_file.empty()) {
            WriteFile("password.txt", c.password_file);
            request.signing.password_file = "password.txt";
        }
        ASSERT_EQ(Publish(request).error, "");
        const auto signature = ParseMinisignSignature(ReadFile("out/Patch.txt.minisig"));
        ASSERT_TRUE(signature);
        EXPECT_EQ(VerifyMinisignSignature(c.public_key, *signature, ReadFile("out/Patch.txt")),
                  SignatureCheck::Valid);
    }
}

TEST_F(ReleaseSigningTest, KeysItRefusesAndNothingIsWritten) {
    // Works on a copy, so key_ stays whole for the other cases. Flipping bit 0 of byte 1 turns
    // "Ed" into "Ee"; from byte 54 on the flip hits encrypted data and surfaces only after
    // unlocking.
    const auto damaged = [this](std::size_t at, std::uint8_t flip) {
        TestKey key = key_;
        key.bytes[at] ^= flip;
        return key.FileText();
    };
    TestKey plain = MakeTestKey("");
    // The checksum was computed before this flip and is left as it was, so the mismatch gives the
    // damage away. The key without a checksum gets the same flip below and can be caught only by
    // comparing its two halves: the public half spans bytes 94 to 125.
    plain.bytes[100] ^= 1;
    const std::string damaged_plain = plain.FileText();
    TestKey unchecked = MakeTestKey("", false);
    unchecked.bytes[100] ^= 1;  // in the public half of the secret key
    const std::string damaged_unchecked = unchecked.FileText();
    TestKey greedy = key_;
    // Overwrites the memory limit alone. The case that uses this key gives the right password, so
    // the refusal has to come from the limit and not from a failed unlock.
    PutLittleEndian64(greedy.bytes.data() + 46, std::uint64_t{64} << 30);
    const std::string line = EncodeBase64(key_.bytes.data(), key_.bytes.size());
    // One character over the 1024 that the error message names.
    const std::string long_password = std::string(1025, 'p') + "\n";

    struct Case {
        const char* label;
        std::string key_text;  // "-" for no key file at all, "/" for a directory
        // The text for password.txt. "" leaves the request without a password file, "-" names the
        // file but does not create it, and "\n" creates one whose first line is an empty password.
        std::string password_file;
        const char* message;
        bool password_from_terminal = false;
    } cases[] = {
        {"no key file", "-", "", "secret key file \"test.key\" does not exist"},
        {"a directory", "/", "", "secret key file \"test.key\" is not a regular file"},
        {"an empty key file", "", "", "is no minisign secret key: a key is one base64 line"},
        {"three lines", "a\nb\nc\n", "", "this text has 3"},
        {"not base64", "untrusted comment: x\n" + line.substr(1) + "\n", "",
         "the key line is not base64"},
        {"a public key", "RWSGdwCEWYsue8bpIobP3CTNURGFwxYjvO4TZN1dgYVieeqa2jlUZVUx\n", "",
         "holds 42 bytes, not 158"},
        {"too large", std::string(70000, 'A'), "", "longer than the 65536 bytes"},
        {"another signature algorithm", damaged(1, 1), "", "not an Ed25519 key"},
        {"another protection", damaged(3, 1), "", "other than scrypt"},
        {"another checksum", damaged(5, 1), "", "not BLAKE2b (\"B2\")"},
        {"scrypt asked for 64 GiB", greedy.FileText(), kPassword, "more work than minisign"},
        {"the wrong password", key_.FileText(), "hunter2\n", "wrong password or damaged key"},
        {"an empty password", key_.FileText(), "\n", "wrong password or damaged key"},
        {"the password on the second line", key_.FileText(), "\n" + std::string(kPassword),
         "wrong password or damaged key"},
        {"a damaged protected key", damaged(100, 4), kPassword, "wrong password or damaged key"},
        {"a damaged salt", damaged(7, 4), kPassword, "wrong password or damaged key"},
        {"a damaged unprotected key", damaged_plain, "", "damaged key: its checksum does not"},
        {"a damaged key without checksum", damaged_unchecked, "",
         "its public half does not belong to its secret half"},
        {"a protected key, no password", key_.FileText(), "",
         "is protected by a password: give it with --password-file FILE"},
        {"a password too long", key_.FileText(), long_password, "longer than the 1024 bytes"},
        {"a missing password file", key_.FileText(), "-",
         "password file \"password.txt\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An earlier case may have left a directory under this name, and the fixture itself wrote
        // both files, so they are cleared before each case. Otherwise "does not exist" could not
        // be tested.
        fs::remove_all("test.key");
        fs::remove_all("password.txt");
        if (c.key_text == "/") {
            fs::create_directory("test.key");
        } else if (c.key_text != "-") {
            WriteFile("test.key", c.key_text);
        }
        PublishRequest request = SignedRequest();
        request.signing.password_file.clear();
        if (!c.password_file.empty()) {
            request.signing.password_file = "password.txt";
            if (c.password_file != "-") WriteFile("password.txt", c.password_file);
        }
        const std::string error = Publish(request).error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Holds across the whole loop: no case sets force, and a single one that wrote output
        // would make this fail for the cases after it too.
        EXPECT_FALSE(fs::exists("out"));
        EXPECT_EQ(error.find(kPassword), std::string::npos) << "the password was shown";
        // Twenty characters from the middle of the base64 line stand for the key; finding them in
        // a message would mean that key text was quoted.
        EXPECT_EQ(error.find(line.substr(60, 20)), std::string::npos) << "the key was shown";
    }
}

TEST_F(ReleaseSigningTest, ASignedLineKeepsToTheLaunchersLineLength) {
    // 255 characters unsigned; the SHA-256 field would make it 320.
    const std::string name(255 - std::string("*00000000*5").size(), 'n');
    // Five bytes of content give the size field "5", which the name's length of 255 - 11 = 244
    // counts on.
    WriteFile(fs::path("release") / name, "12345");
    // The same release must publish unsigned, which shows that 255 characters are accepted.
    // Signing adds a star and 64 hex digits, 255 + 1 + 64 = 320, so the refusal below comes from
    // the added field.
    ASSERT_EQ(Publish({"release", 7, "launcher.exe", "unsigned"}).error, "");
    const std::string error = Publish(SignedRequest()).error;
    EXPECT_NE(error.find("would need a patch list line of 320 characters"), std::string::npos)
        << error;
    EXPECT_FALSE(fs::exists("out"));
}

// Needs no fixture: parsing does not require the named files, so "k", "p" and the rest need not
// exist.
TEST(ReleaseSigningCommandLineTest, Table) {
    const std::vector<std::string> base = {"--release",  "r", "--version", "12",
                                           "--launcher", "l", "--output",  "o"};
    struct Case {
        std::vector<std::string> args;
        const char* error_start;  // "" for success
        const char* expires = "";
    } cases[] = {
        {{"--secret-key", "k"}, ""},
        {{"--secret-key=k", "--password-file=p", "--expires=2030-04-05"},
         "",
         "2030-04-05T00:00:00Z"},
        {{"--secret-key", "k", "--expires", "2030-04-05T06:07:08Z"}, "", "2030-04-05T06:07:08Z"},
        {{"--expires", "2030-04-05"}, "--expires goes with --secret-key"},
        {{"--password-file", "p"}, "--password-file goes with --secret-key"},
        {{"--secret-key"}, "--secret-key needs a path"},
        {{"--secret-key", "k", "--password-file="}, "--password-file needs a path"},
        {{"--secret-key", "k", "--secret-key", "k"}, "--secret-key is given twice"},
    };
    // These cover a day that does not exist, missing zero padding, a missing Z, a blank for the T,
    // hour 24, second 60, another date order, an offset from UTC and an empty value.
    for (const char* date : {"2030-02-30", "2030-4-05", "2030-04-05T06:07:08", "2030-04-05 06:07",
                             "2030-04-05T24:00:00Z", "2030-04-05T06:07:60Z", "05.04.2030",
                             "2030-04-05T06:07:08+01:00", ""}) {
        const std::string option = "--expires=" + std::string(date);
        // The required options are left out on purpose: the date error must be the one reported,
        // even though the release, version, launcher and output are missing as well.
        const PublishCommandLineResult result =
            ParsePublishCommandLine({"--secret-key", "k", option});
        EXPECT_EQ(result.error.rfind("--expires needs a date in UTC", 0), 0u) << date;
    }
    for (const Case& c : cases) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const PublishCommandLineResult result = ParsePublishCommandLine(args);
        const std::string where = c.args.front();
        if (*c.error_start) {
            EXPECT_EQ(result.error.rfind(c.error_start, 0), 0u) << where << ": " << result.error;
            // After an expected error there is no request to look at.
            continue;
        }
        ASSERT_EQ(result.error, "") << where;
        const SigningRequest& signing = result.command_line.request.signing;
        EXPECT_EQ(signing.secret_key_file, fs::path("k"));
        // A request without an expiry date is compared as "", the default of the case's expires
        // field.
        EXPECT_EQ(signing.expires ? ExpiryDateText(*signing.expires) : "", c.expires) << where;
    }
    const std::string usage = PublishUsageText("TarvekPublish.exe");
    for (const char* option : {"--secret-key FILE", "--password-file FILE", "--expires DATE"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

TEST_F(ReleaseSigningTest, TheProgramsExitStatus) {
    const std::string program = HostPath(TARVEK_PUBLISH_EXE);
    std::vector<std::string> publish = {"--release",    "release",      "--version", "3",
                                        "--launcher",   "launcher.exe", "--output",  "out",
                                        "--secret-key", "test.key",     "--quiet"};
    // Status 2 stands for a command line that could not be used, 1 for a publish that failed and 0
    // for success.
    EXPECT_EQ(RunAndWait(program, {"--secret-key", "test.key", "--expires", "tomorrow"}), 2);
    WriteFile("wrong.txt", "hunter2\n");
    // The password file's name must stay the last argument, because it is replaced through back()
    // for the run that succeeds.
    publish.insert(publish.end(), {"--password-file", "wrong.txt"});
    EXPECT_EQ(RunAndWait(program, publish), 1);
    EXPECT_FALSE(fs::exists("out"));
    publish.back() = "password.txt";
    EXPECT_EQ(RunAndWait(program, publish), 0);
    EXPECT_TRUE(fs::exists("out/Patch.txt.minisig"));
}

// The rest needs the minisign tool itself, which Wine cannot run for a Windows test.
class ReleaseSigningInteropTest : public ReleaseSigningTest {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test's body from running, so the tests below may rely on the
        // tool.
        if (!MinisignToolUsable()) GTEST_SKIP() << "needs the host's minisign tool, natively";
    }

    // minisign's verdict on the release in `dir`.
    static ToolRun MinisignVerifies(const std::string& dir, const std::string& public_key) {
        return RunMinisign(
            {"-V", "-m", dir + "/Patch.txt", "-x", dir + "/Patch.txt.minisig", "-p", public_key});
    }

    // sha256sum's digest of a file.
    static std::string ToolSha256(const fs::path& file) {
        // The path goes to the shell in single quotes, so it must not contain one. The tool prints
        // the digest, blanks and the file's name, and the text before the first blank is returned.
        const std::string command = "sha256sum '" + file.string() + "' >digest.txt";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const std::string line = ReadFile("digest.txt");
        fs::remove("digest.txt");
        return line.substr(0, line.find(' '));
    }
};

TEST_F(ReleaseSigningInteropTest, MinisignAcceptsAReleaseSignedWithItsUnprotectedKey) {
    // -W makes the key without a password, which is why the request's password file is cleared
    // below.
    ASSERT_EQ(RunMinisign({"-G", "-W", "-p", "tool.pub", "-s", "tool.key"}).status, 0);
    PublishRequest request = SignedRequest("out", 12);
    request.signing.secret_key_file = "tool.key";
    request.signing.password_file.clear();
    request.signing.expires = *ParseExpiryDate("2099-01-31");
    const PublishResult result = Publish(request);
    ASSERT_EQ(result.error, "");

    const ToolRun verified = MinisignVerifies("out", "tool.pub");
    EXPECT_EQ(verified.status, 0) << verified.output;
    EXPECT_NE(verified.output.find("Trusted comment: file:Patch.txt\tversion:12"),
              std::string::npos)
        << verified.output;
    const auto public_key = ParseMinisignPublicKey(ReadFile("tool.pub"));
    ASSERT_TRUE(public_key);
    EXPECT_EQ(result.summary.key_id, MinisignKeyIdText(public_key->key_id));
    const std::string patch_list = ReadFile("out/Patch.txt");
    const auto ours = ParseMinisignSignature(ReadFile("out/Patch.txt.minisig"));
    ASSERT_TRUE(ours);
    EXPECT_EQ(VerifyMinisignSignature(*public_key, *ours, patch_list), SignatureCheck::Valid);

    // Ed25519 signs deterministically: minisign's signature of the same list, with the same
    // trusted comment, is ours but for the untrusted comment.
    WriteFile("Patch.txt", patch_list);
    // Run on a copy in the working directory, so that the tool writes its signature beside that
    // copy and the published one in "out" is left alone.
    const ToolRun signed_run = RunMinisign(
        {"-S", "-s", "tool.key", "-m", "Patch.txt", "-t", "file:Patch.txt\tversion:12"});
    ASSERT_EQ(signed_run.status, 0) << signed_run.output;
    const auto theirs = ParseMinisignSignature(ReadFile("Patch.txt.minisig"));
    ASSERT_TRUE(theirs);
    // Both are written out with the same untrusted comment "x", so a difference can come only from
    // the parts that must agree.
    EXPECT_EQ(MinisignSignatureText(*theirs, "x"), MinisignSignatureText(*ours, "x"));

    const auto lines = Fields(patch_list);
    EXPECT_EQ(lines.back(),
              (std::vector<std::string>{"launcher.ver", "12", "2099-01-31T00:00:00Z"}));
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 4u);
        EXPECT_EQ(lines[i][3], ToolSha256(SourceOf(lines[i][0]))) << lines[i][0];
    }
}

// minisign protects its keys with 1 GiB of scrypt, seconds of work each time: the wrong
// passwords are tried on the quicker keys above.
TEST_F(ReleaseSigningInteropTest, MinisignsProtectedKeyWithItsPassword) {
    // minisign reads the password, twice, from its standard input when that is no terminal.
    const std::string password = "s3cret words";
    const ToolRun made =
        RunMinisign({"-G", "-p", "tool.pub", "-s", "tool.key"}, password + "\n" + password + "\n");
    ASSERT_EQ(made.status, 0) << made.output;
    PublishRequest request = SignedRequest();
    request.signing.secret_key_file = "tool.key";
    // Replaces the fixture's password file, which SignedRequest still names, with the password of
    // the tool's own key.
    WriteFile("password.txt", password + "\n");
    ASSERT_EQ(Publish(request).error, "");
    const ToolRun verified = MinisignVerifies("out", "tool.pub");
    EXPECT_EQ(verified.status, 0) << verified.output;
    const auto public_key = ParseMinisignPublicKey(ReadFile("tool.pub"));
    const auto signature = ParseMinisignSignature(ReadFile("out/Patch.txt.minisig"));
    ASSERT_TRUE(public_key && signature);
    EXPECT_EQ(VerifyMinisignSignature(*public_key, *signature, ReadFile("out/Patch.txt")),
              SignatureCheck::Valid);
}

}  // namespace
