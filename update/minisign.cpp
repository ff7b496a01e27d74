/*
 * Reads, writes and checks the texts of minisign keys and signatures. Parsing splits a text into
 * lines, decodes a base64 line to an exact length and copies its fields out at fixed offsets;
 * writing joins the same fields in the same order, so both directions depend on one layout.
 * VerifyMinisignSignature works on values already parsed: it compares the key ids, then has
 * libsodium check the message's signature and after it the global one. A parser that refuses a
 * text returns nothing and puts the reason in `why`, which may be null.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "update/base64.h"
#include "update/sodium_ready.h"

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kEd25519 = "Ed";
// Differs from kEd25519 only in the case of the second letter, so the two must be compared
// case-sensitively.
constexpr std::string_view kPrehashedEd25519 = "ED";

constexpr std::size_t kAlgorithmSize = 2;
// 2 + 8 + 32 = 42 bytes.
constexpr std::size_t kPublicKeySize =
    kAlgorithmSize + sizeof(MinisignKeyId) + sizeof(MinisignPublicKey::key);
// 2 + 8 + 64 = 74 bytes.
constexpr std::size_t kSignatureSize =
    kAlgorithmSize + sizeof(MinisignKeyId) + sizeof(MinisignSignature::signature);

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The lines of a text ended by LF or CR LF; a last line may lack its line end.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // Without an LF, find gives npos, the largest value, so min takes the rest of the text as
        // the last line.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Drops the LF as well, clamped for a last line that has none. "a\n" thus gives one line,
        // while "a\n\n" gives "a" and an empty line.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// Returns false whatever the reason, so that a bool parser can set `why` and leave in one
// statement.
bool Fail(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return false;
}

// The decoded bytes of a base64 line that must hold exactly `size` bytes.
bool DecodeExactly(std::string_view line, std::size_t size, const char* what,
                   std::vector<std::uint8_t>& bytes, std::string* why) {
    auto decoded = DecodeBase64(line);
    if (!decoded) return Fail(why, std::string(what) + " is not base64");
    // Callers copy fields at fixed offsets without bounds checks of their own, which holds only
    // because any other length is refused here.
    if (decoded->size() != size) {
        return Fail(why, std::string(what) + " holds " + std::to_string(decoded->size()) +
                             " bytes, not " + std::to_string(size));
    }
    bytes = std::move(*decoded);
    return true;
}

// The view points into `bytes`, which must hold at least two bytes and outlive it.
std::string_view AlgorithmOf(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), kAlgorithmSize};
}

// Copies N bytes, N being the target's size; the caller makes sure that `at` + N lies within
// `bytes`.
template <std::size_t N>
void CopyOut(const std::vector<std::uint8_t>& bytes, std::size_t at,
             std::array<std::uint8_t, N>& to) {
    std::memcpy(to.data(), bytes.data() + at, N);
}

bool ParseKeyLine(std::string_view line, MinisignPublicKey& key, std::string* why) {
    std::vector<std::uint8_t> bytes;
    if (!DecodeExactly(line, kPublicKeySize, "the key line", bytes, why)) return false;
    if (AlgorithmOf(bytes) != kEd25519) return Fail(why, "the key is not an Ed25519 key (\"Ed\")");
    CopyOut(bytes, kAlgorithmSize, key.key_id);
    // The id fills bytes 2 to 9, so the key starts at 10 and ends at 42, the length just checked.
    CopyOut(bytes, kAlgorithmSize + key.key_id.size(), key.key);
    return true;
}

bool ParseSignatureLine(std::string_view line, MinisignSignature& signature, std::string* why) {
    std::vector<std::uint8_t> bytes;
    if (!DecodeExactly(line, kSignatureSize, "the signature line", bytes, why)) return false;
    const std::string_view algorithm = AlgorithmOf(bytes);
    if (algorithm != kEd25519 && algorithm != kPrehashedEd25519) {
        return Fail(why, "the signature's algorithm is neither \"Ed\" nor \"ED\"");
    }
    signature.prehashed = algorithm == kPrehashedEd25519;
    CopyOut(bytes, kAlgorithmSize, signature.key_id);
    CopyOut(bytes, kAlgorithmSize + signature.key_id.size(), signature.signature);
    return true;
}

// libsodium returns 0 for a signature that fits, hence the comparison.
bool Verify(const std::array<std::uint8_t, 64>& signature, const void* message, std::size_t size,
            const std::array<std::uint8_t, 32>& key) {
    return crypto_sign_verify_detached(signature.data(), static_cast<const unsigned char*>(message),
                                       size, key.data()) == 0;
}

// Joins the fields in the order the parsers cut them: algorithm, key id, then a key of 32 bytes or
// a signature of 64.
template <std::size_t N>
std::string Base64Of(std::string_view algorithm, const MinisignKeyId& key_id,
                     const std::array<std::uint8_t, N>& payload) {
    std::vector<std::uint8_t> bytes(algorithm.begin(), algorithm.end());
    bytes.insert(bytes.end(), key_id.begin(), key_id.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return EncodeBase64(bytes.data(), bytes.size());
}

}  // namespace

// The result is a view into `text`, so the caller's text must outlive it. The line itself is not
// decoded here; a text of blanks only has no lines and is refused.
std::optional<std::string_view> MinisignKeyFileLine(std::string_view text, std::string* why) {
    const std::vector<std::string_view> lines = SplitLines(TrimBlanks(text));
    if (lines.empty() || lines.size() > 2) {
        Fail(why, "a key is one base64 line, or a key file of two lines; this text has " +
                      std::to_string(lines.size()));
        return std::nullopt;
    }
    if (lines.size() == 2 && !lines[0].starts_with(kUntrustedPrefix)) {
        Fail(why, "the first line of a key file is not an untrusted comment");
        return std::nullopt;
    }
    return lines.back();
}

std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text, std::string* why) {
    const auto line = MinisignKeyFileLine(text, why);
    MinisignPublicKey key;
    // The first step that fails has set `why`, and the second then does not run, so its reason is
    // not overwritten.
    if (!line || !ParseKeyLine(*line, key, why)) return std::nullopt;
    return key;
}

std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text, std::string* why) {
    // Unlike a key's text, this one is not trimmed: one LF after the fourth line is fine, but a
    // further empty line makes five and is refused.
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.size() != 4) {
        Fail(why, "a signature file has four lines; this text has " + std::to_string(lines.size()));
        return std::nullopt;
    }
    if (!lines[0].starts_with(kUntrustedPrefix)) {
        Fail(why, "the first line of a signature file is not an untrusted comment");
        return std::nullopt;
    }
    if (!lines[2].starts_with(kTrustedPrefix)) {
        Fail(why, "the third line of a signature file is not a trusted comment");
        return std::nullopt;
    }
    MinisignSignature signature;
    if (!ParseSignatureLine(lines[1], signature, why)) return std::nullopt;
    // Kept byte for byte, trailing blanks included, because the global signature covers this text;
    // only the line end is gone.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::vector<std::uint8_t> global;
    if (!DecodeExactly(lines[3], signature.global_signature.size(), "the global signature line",
                       global, why)) {
        return std::nullopt;
    }
    CopyOut(global, 0, signature.global_signature);
    return signature;
}

SignatureCheck VerifyMinisignSignature(const MinisignPublicKey& key,
                                       const MinisignSignature& signature,
                                       std::string_view message) {
    // Compared first, so that a signature by another key is told apart from a changed message. The
    // id only selects the answer; the signatures below decide validity.
    if (signature.key_id != key.key_id) return SignatureCheck::OtherKey;
    // Without a working libsodium nothing can be checked, so the answer must not be Valid.
    if (!SodiumReady()) return SignatureCheck::Mismatch;
    // The prehash is a temporary that lives until the end of this whole expression, so its pointer
    // stays good during the call.
    const bool message_signed =
        signature.prehashed
            ? Verify(signature.signature, MinisignPrehash(message).data(), 64, key.key)
            : Verify(signature.signature, message.data(), message.size(), key.key);
    if (!message_signed) return SignatureCheck::Mismatch;
    // The message's signature does not cover the trusted comment. This second one covers both,
    // which ties the comment to this very signature.
    const std::string global =
        MinisignGlobalSignedBytes(signature.signature, signature.trusted_comment);
    if (!Verify(signature.global_signature, global.data(), global.size(), key.key)) {
        return SignatureCheck::Mismatch;
    }
    return SignatureCheck::Valid;
}

std::string MinisignKeyIdText(const MinisignKeyId& key_id) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Last byte first, since the id is little-endian: bytes 01 02 03 04 05 06 07 08 give
    // "0807060504030201".
    for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
        text += kDigits[*byte >> 4];
        text += kDigits[*byte & 0x0F];
    }
    return text;
}

std::string MinisignPublicKeyLine(const MinisignPublicKey& key) {
    return Base64Of(kEd25519, key.key_id, key.key);
}

// Neither comment may hold a line break, as ParseMinisignSignature counts on exactly four lines.
// The untrusted comment is covered by no signature and is not kept when parsing.
std::string MinisignSignatureText(const MinisignSignature& signature,
                                  std::string_view untrusted_comment) {
    const std::string_view algorithm = signature.prehashed ? kPrehashedEd25519 : kEd25519;
    return std::string(kUntrustedPrefix) + std::string(untrusted_comment) + "\n" +
           Base64Of(algorithm, signature.key_id, signature.signature) + "\n" +
           std::string(kTrustedPrefix) + signature.trusted_comment + "\n" +
           EncodeBase64(signature.global_signature.data(), signature.global_signature.size()) +
           "\n";
}

std::array<std::uint8_t, 64> MinisignPrehash(std::string_view message) {
    std::array<std::uint8_t, 64> hash{};
    // No key is passed, and the 64-byte output size selects the 512-bit hash; the size is part of
    // what BLAKE2b computes, so a shorter one would give a different hash, not a prefix.
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    return hash;
}

std::string MinisignGlobalSignedBytes(const std::array<std::uint8_t, 64>& signature,
                                      std::string_view trusted_comment) {
    std::string bytes(reinterpret_cast<const char*>(signature.data()), signature.size());
    bytes += trusted_comment;
    return bytes;
}
