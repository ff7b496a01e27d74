// Signatures in minisign's formats (Ed25519 over the message, or over its BLAKE2b-512
// hash: "prehashed", minisign's default), so that operators can make keys and check
// releases with the minisign tool.
//
// A public key is one base64 line (a .pub file's second line):
//   RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3
//   = "Ed" | key id (8 bytes) | Ed25519 public key (32 bytes)
//
// A signature file has four lines:
//   untrusted comment: <anything>
//   <base64: "Ed" or "ED" (prehashed) | key id (8) | signature of the message (64)>
//   trusted comment: <text>
//   <base64: signature of (the 64 signature bytes | the trusted comment's text) (64)>
//
// Error policy: every parser takes the text as it came from outside; anything that is not
// exactly such a text (wrong line count, bad base64, wrong lengths, unknown algorithm) is
// refused with a reason in words, never read in part. Lines may end in LF or CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the message
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The key of a base64 line, or of a whole .pub file (comment line, then the key line);
// blanks around it are ignored. Nothing, with `why` set, when it is no such key.
std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text,
                                                        std::string* why = nullptr);
// The base64 line of a key file's text (public or secret): the line alone, or an untrusted
// comment line and then it; blanks around the text are ignored. Nothing, with `why` set,
// for any other text.
std::optional<std::string_view> MinisignKeyFileLine(std::string_view text,
                                                    std::string* why = nullptr);
// A .minisig file's text. Nothing, with `why` set, when it is no such file.
std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text,
                                                        std::string* why = nullptr);

enum class SignatureCheck {
    Valid,
    OtherKey,  // made with a key whose id is not the trusted key's
    Mismatch,  // the message or the trusted comment is not what was signed
};

// Checks both the message's signature and the trusted comment's.
SignatureCheck VerifyMinisignSignature(const MinisignPublicKey& key,
                                       const MinisignSignature& signature,
                                       std::string_view message);

// A key id as minisign prints it: 16 upper-case hex digits, the id read as a
// little-endian number.
std::string MinisignKeyIdText(const MinisignKeyId& key_id);

// The base64 key line of a public key (the inverse of ParseMinisignPublicKey).
std::string MinisignPublicKeyLine(const MinisignPublicKey& key);

// A .minisig file's text, lines ended by LF (the inverse of ParseMinisignSignature).
std::string MinisignSignatureText(const MinisignSignature& signature,
                                  std::string_view untrusted_comment);

// What the message signature of an "ED" signature covers: BLAKE2b-512 of the message.
std::array<std::uint8_t, 64> MinisignPrehash(std::string_view message);
// What the global signature covers: the 64 signature bytes, then the trusted comment.
std::string MinisignGlobalSignedBytes(const std::array<std::uint8_t, 64>& signature,
                                      std::string_view trusted_comment);
