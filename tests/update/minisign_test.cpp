// minisign's formats: what the parsers take and refuse, what verifies, and that the
// minisign tool's own keys and signatures verify with this code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/minisign_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "update/base64.h"
#include "update/minisign.h"

namespace {

// Made with minisign 0.11: `minisign -G -W`, then `minisign -S -t` over kMessage, prehashed
// (the default) and legacy (-l).
constexpr std::string_view kMessage = "launcher.ver*7\nTarvek.exe*7215EE9C*2097152\n";
// Its 56 characters decode to 42 bytes: two for the algorithm ("Ed"), eight for the key id and 32
// for the Ed25519 key. The characters after "RW" carry the id's bytes, 86 77 00 84 59 8B 2E 7B.
constexpr std::string_view kKeyLine = "RWSGdwCEWYsue8bpIobP3CTNURGFwxYjvO4TZN1dgYVieeqa2jlUZVUx";
// The id is stored low byte first and written high byte first, so the stored bytes 86 77 ... 2E 7B
// read backwards here.
constexpr std::string_view kKeyId = "7B2E8B5984007786";
constexpr std::string_view kPubFile =
    "untrusted comment: minisign public key 7B2E8B5984007786\n"
    "RWSGdwCEWYsue8bpIobP3CTNURGFwxYjvO4TZN1dgYVieeqa2jlUZVUx\n";
// "RUS" at the start of the second line decodes to "ED", the mark of a prehashed signature. The
// last line is the global signature, which covers the signature and the trusted comment.
constexpr std::string_view kPrehashedSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUSGdwCEWYsue4AyshimZJPOirfeBrWR83kLdgNTBFo4jnXiEqHABXYVkbn6g0X8p5gSgHb000JKX1Do9Wn+x3nvnDf8x7"
    "D95AE=\n"
    "trusted comment: file:Patch.txt\tversion:7\n"
    "n1WiPjLG2pojnjJ8WZPcj63WtgdpMi80gGI/Jy9jJC+xVh2LnvtzVy1TxRtVHITB7Z+Yin9aAmQM5CV/8k61CQ==\n";
// "RWS" decodes to "Ed": this signature is over the message itself, not over its hash.
constexpr std::string_view kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWSGdwCEWYsue4yu0NiTGdkxCOkVNQiKbMgbv747KUuEP9A9k3SI+obWueHBuNJOhipfWHhSy2iRupswKX7i6YxhDo+29"
    "6j5Bwo=\n"
    "trusted comment: legacy\n"
    "XhEFXpKUCI3Btlymvtum4fER+DiuE+EmqEtlCLzg8CuRpSIRZdsed/UkOuVMnKw8tqqJjttC7FA1jDz5HgW+AQ==\n";

// Only the first match changes, and a text without a match comes back as it was. A case built with
// this therefore needs a `from` that occurs in the text, and occurs first where the change is
// meant.
std::string Replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string result(text);
    const std::size_t at = result.find(from);
    if (at != std::string::npos) result.replace(at, from.size(), to);
    return result;
}

// Expects bare LF line ends; a CR already there would be doubled.
std::string WithCrLf(std::string_view text) {
    std::string result;
    for (const char c : text)
        result += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return result;
}

// The base64 of a key line's bytes with one byte changed.
std::string KeyLineWithByte(std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> bytes = *DecodeBase64(kKeyLine);
    // Not range-checked: `at` must be below 42. Byte 1 is the second letter of the algorithm, so
    // 'D' there turns "Ed" into "ED", which marks signatures but not keys.
    bytes[at] = value;
    return EncodeBase64(bytes.data(), bytes.size());
}

// Returns a fresh copy each time, so a test can change a byte of its key without touching
// another's. The result is dereferenced unchecked and relies on kKeyLine parsing, which the
// Parsing test below checks.
MinisignPublicKey Key() {
    return *ParseMinisignPublicKey(kKeyLine);
}

// The key is 42 bytes, a multiple of three, so its base64 has no padding. That is why "AA==" can
// be appended as one more zero byte (43 in all), while "AA" alone leaves an incomplete group of
// four.
TEST(MinisignPublicKeyTest, Parsing) {
    const std::string line(kKeyLine);
    struct Case {
        const char* label;
        std::string text;
        const char* why;  // nullptr: a key
    } cases[] = {
        {"the key line", line, nullptr},
        {"the .pub file", std::string(kPubFile), nullptr},
        {"the .pub file with CR LF", WithCrLf(kPubFile), nullptr},
        {"blanks around it", "  \n\t" + line + " \r\n\n", nullptr},
        {"no last line end", std::string(kPubFile.substr(0, kPubFile.size() - 1)), nullptr},
        {"nothing", "", "this text has 0"},
        {"blanks only", " \n ", "this text has 0"},
        {"a blank inside", line.substr(0, 20) + " " + line.substr(20), "not base64"},
        {"an alphabet other than the standard one", Replaced(line, "s", "-"), "not base64"},
        {"padding missing", line + "AA", "not base64"},
        {"a byte short", EncodeBase64(DecodeBase64(line)->data(), 41), "holds 41 bytes, not 42"},
        {"a byte over", line + "AA==", "holds 43 bytes, not 42"},
        {"another algorithm", KeyLineWithByte(1, 'D'), "not an Ed25519 key"},
        {"a comment that is not one", "comment\n" + line, "not an untrusted comment"},
        {"a line before the comment", "x\n" + std::string(kPubFile), "this text has 3"},
        {"a line after the key", std::string(kPubFile) + "x\n", "this text has 3"},
        {"the key twice", line + "\n" + line, "not an untrusted comment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string why;
        const auto key = ParseMinisignPublicKey(c.text, &why);
        // `why` in a case is only a fragment of the expected reason, so the wording around it may
        // change without breaking the test.
        if (!c.why) {
            ASSERT_TRUE(key) << why;
            EXPECT_EQ(MinisignKeyIdText(key->key_id), kKeyId);
            // Writing the key back gives the bare key line, whatever comment, blanks or line ends
            // the text came with.
            EXPECT_EQ(MinisignPublicKeyLine(*key), kKeyLine);
        } else {
            EXPECT_FALSE(key);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
    EXPECT_TRUE(ParseMinisignPublicKey(kKeyLine)) << "the reason is optional";
    // A refusal with no string to take the reason must work as well.
    EXPECT_FALSE(ParseMinisignPublicKey("x"));
}

TEST(MinisignSignatureTest, Parsing) {
    const std::string good(kPrehashedSignature);
    // 74 bytes (2 + 8 + 64) make 100 base64 characters, the last one padding. Cutting to 96 drops
    // the final group, which holds two bytes, hence the 72 in the short case.
    const std::string signature_line = good.substr(good.find("RUS"), 100);
    // The trusted comment is replaced together with "file" because "trusted comment: " alone would
    // first match inside "untrusted comment: " on line one. Removing "n1Wi" takes four characters,
    // or three bytes, from the global signature: 64 - 3 = 61. Unlike a key's text, a signature
    // file may not end in an extra blank line.
    struct Case {
        const char* label;
        std::string text;
        const char* why;  // nullptr: a signature
    } cases[] = {
        {"minisign's file", good, nullptr},
        {"CR LF", WithCrLf(good), nullptr},
        {"no last line end", good.substr(0, good.size() - 1), nullptr},
        {"an empty file", "", "this text has 0"},
        {"three lines", good.substr(0, good.rfind("n1Wi")), "this text has 3"},
        {"a blank line at the end", good + "\n", "this text has 5"},
        {"a line after it", good + "more\n", "this text has 5"},
        {"no untrusted comment", Replaced(good, "untrusted comment: ", "comment: "),
         "first line of a signature file is not an untrusted comment"},
        {"no trusted comment", Replaced(good, "trusted comment: file", "file"),
         "third line of a signature file is not a trusted comment"},
        {"a damaged signature line", Replaced(good, "RUSGdw", "RUS*dw"),
         "the signature line is not base64"},
        {"a short signature line", Replaced(good, signature_line, signature_line.substr(0, 96)),
         "the signature line holds 72 bytes, not 74"},
        {"an unknown algorithm", Replaced(good, "RUSG", "RXSG"), "neither \"Ed\" nor \"ED\""},
        {"a short global signature", Replaced(good, "n1Wi", ""),
         "the global signature line holds 61 bytes, not 64"},
        {"a global signature with a blank", Replaced(good, "n1Wi", "n1 i"),
         "the global signature line is not base64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string why;
        const auto signature = ParseMinisignSignature(c.text, &why);
        if (!c.why) {
            ASSERT_TRUE(signature) << why;
            EXPECT_TRUE(signature->prehashed);
            EXPECT_EQ(MinisignKeyIdText(signature->key_id), kKeyId);
            EXPECT_EQ(signature->trusted_comment, "file:Patch.txt\tversion:7");
            // The untrusted comment is handed in by the caller. The output has LF line ends and a
            // last line end, even when the input had CR LF or lacked the last one.
            EXPECT_EQ(MinisignSignatureText(*signature, "signature from minisign secret key"),
                      good);
        } else {
            EXPECT_FALSE(signature);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
    // Kept out of the table because the accepted cases there all expect a prehashed signature.
    const auto legacy = ParseMinisignSignature(kLegacySignature);
    ASSERT_TRUE(legacy);
    EXPECT_FALSE(legacy->prehashed);
    EXPECT_EQ(legacy->trusted_comment, "legacy");
}

TEST(MinisignVerifyTest, WhatVerifies) {
    const std::string message(kMessage);
    std::string changed_message = message;
    // Turns the 'h' of "launcher" into 'i'; the length stays the same.
    changed_message[5] ^= 1;
    MinisignPublicKey other_id = Key();
    // The key itself is still the right one, so OtherKey can only come from comparing the ids.
    other_id.key_id[0] ^= 1;
    MinisignPublicKey other_key = Key();
    // The id still matches here, so the failure has to show up as Mismatch, not OtherKey.
    other_key.key[31] ^= 1;
    const MinisignSignature prehashed = *ParseMinisignSignature(kPrehashedSignature);
    MinisignSignature comment_changed = prehashed;
    // The signature over the message still holds; only the global signature can reveal this
    // change.
    comment_changed.trusted_comment = "file:Patch.txt\tversion:8";
    MinisignSignature global_changed = prehashed;
    global_changed.global_signature[10] ^= 1;
    MinisignSignature taken_as_legacy = prehashed;
    // The signature was made over the message's BLAKE2b hash, so checking it against the raw
    // message must fail.
    taken_as_legacy.prehashed = false;
    const MinisignSignature legacy = *ParseMinisignSignature(kLegacySignature);
    MinisignSignature legacy_changed_comment = legacy;
    legacy_changed_comment.trusted_comment += " ";

    struct Case {
        const char* label;
        MinisignPublicKey key;
        MinisignSignature signature;
        std::string message;
        SignatureCheck expected;
    } cases[] = {
        {"valid", Key(), prehashed, message, SignatureCheck::Valid},
        {"legacy \"Ed\"", Key(), legacy, message, SignatureCheck::Valid},
        {"one byte of the message changed", Key(), prehashed, changed_message,
         SignatureCheck::Mismatch},
        {"legacy, one byte changed", Key(), legacy, changed_message, SignatureCheck::Mismatch},
        {"a byte more", Key(), prehashed, message + "\n", SignatureCheck::Mismatch},
        {"an empty message", Key(), prehashed, "", SignatureCheck::Mismatch},
        {"the trusted comment changed", Key(), comment_changed, message, SignatureCheck::Mismatch},
        {"legacy, the trusted comment changed", Key(), legacy_changed_comment, message,
         SignatureCheck::Mismatch},
        {"the global signature changed", Key(), global_changed, message, SignatureCheck::Mismatch},
        {"prehashed read as legacy", Key(), taken_as_legacy, message, SignatureCheck::Mismatch},
        {"a key of another id", other_id, prehashed, message, SignatureCheck::OtherKey},
        {"the right id, another key", other_key, prehashed, message, SignatureCheck::Mismatch},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerifyMinisignSignature(c.key, c.signature, c.message), c.expected) << c.label;
    }
}

TEST(MinisignInteropTest, TheToolsSignaturesVerify) {
    if (!MinisignToolUsable()) GTEST_SKIP() << "needs the host's minisign tool, natively";
    ScratchDir scratch;
    // -W makes a key without a password, so that signing below does not stop to ask for one.
    ASSERT_EQ(RunMinisign({"-G", "-W", "-p", "tool.pub", "-s", "tool.key"}).status, 0);
    WriteFile("release.bin", PseudoRandomContent(300 * 1024 + 3, 9));
    const auto key = ParseMinisignPublicKey(ReadFile("tool.pub"));
    ASSERT_TRUE(key);
    // minisign prints the key id it made, in hex without leading zeros (one key in
    // sixteen shows 15 digits); ours must name the same.
    std::string id_text = MinisignKeyIdText(key->key_id);
    // For an id of zeros only, find_first_not_of gives npos; the min then leaves one "0" standing
    // instead of erasing the whole text.
    id_text.erase(0, std::min(id_text.find_first_not_of('0'), id_text.size() - 1));
    // The words before the id and the line end after it pin both ends, so an id with a digit too
    // many or too few is not found.
    EXPECT_NE(ReadFile("tool.pub").find("public key " + id_text + "\n"), std::string::npos)
        << ReadFile("tool.pub");

    struct Case {
        const char* label;
        std::vector<std::string> extra_args;
        bool prehashed;
    } cases[] = {
        {"prehashed, minisign's default", {}, true},
        {"legacy", {"-l"}, false},
        {"a trusted comment of our own", {"-t", "file:Patch.txt\tversion:12"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"-S", "-s", "tool.key", "-m", "release.bin"};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        const ToolRun signed_run = RunMinisign(args);
        // Each case signs the same file and so writes the same release.bin.minisig. Going on after
        // a failed run could read the signature of the case before.
        ASSERT_EQ(signed_run.status, 0) << signed_run.output;
        std::string why;
        const auto signature = ParseMinisignSignature(ReadFile("release.bin.minisig"), &why);
        ASSERT_TRUE(signature) << why;
        EXPECT_EQ(signature->prehashed, c.prehashed);
        EXPECT_EQ(VerifyMinisignSignature(*key, *signature, ReadFile("release.bin")),
                  SignatureCheck::Valid);
        std::string tampered = ReadFile("release.bin");
        // Flips one bit in the middle, at byte 153601 of 307203, and keeps the size. Key and
        // signature are unchanged, so Mismatch is due to the content alone.
        tampered[tampered.size() / 2] ^= 0x40;
        EXPECT_EQ(VerifyMinisignSignature(*key, *signature, tampered), SignatureCheck::Mismatch);
    }
}

}  // namespace
