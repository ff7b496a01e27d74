// minisign's public keys and signature files as they come from outside (the command line,
// a download): the parsers take a text whole or refuse it with a reason, what they read
// writes back to the same text, and checking a signature read from any text is safe.
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "update/minisign.h"

namespace {

// The key and the message of the seed signatures (made with the minisign tool), so that a
// seed verifies and its mutations reach every step of the check.
constexpr std::string_view kSeedKey = "RWSK7lO4feYmg+YIXOSFM+yUkodC2yZ3XBOPWvB70ye3sDanoXxp5v8d";
constexpr std::string_view kSeedMessage = "launcher.ver*12\nTarvek.exe*7215EE9C*2097152\n";

void CheckPublicKey(std::string_view text) {
    std::string why;
    const auto key = ParseMinisignPublicKey(text, &why);
    if (!key) {
        Require(!why.empty(), "a refused key says why");
        return;
    }
    const auto again = ParseMinisignPublicKey(MinisignPublicKeyLine(*key));
    Require(again && again->key_id == key->key_id && again->key == key->key,
            "a key line reads back as the key it was written from");
    Require(MinisignKeyIdText(key->key_id).size() == 16, "a key id is sixteen hex digits");
}

bool SameSignature(const MinisignSignature& a, const MinisignSignature& b) {
    return a.prehashed == b.prehashed && a.key_id == b.key_id && a.signature == b.signature &&
           a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

void CheckSignature(std::string_view text) {
    std::string why;
    const auto signature = ParseMinisignSignature(text, &why);
    if (!signature) {
        Require(!why.empty(), "a refused signature says why");
        return;
    }
    // A comment ending in CR cannot be written back: the reader takes CR LF as a line end.
    if (!signature->trusted_comment.ends_with('\r')) {
        const auto again = ParseMinisignSignature(MinisignSignatureText(*signature, "fuzz"));
        Require(again && SameSignature(*again, *signature),
                "a signature file reads back as the signature it was written from");
    }
    static const MinisignPublicKey seed_key = *ParseMinisignPublicKey(kSeedKey);
    MinisignPublicKey key = seed_key;
    key.key_id = signature->key_id;  // past the key id check, to the Ed25519 checks
    VerifyMinisignSignature(key, *signature, kSeedMessage);
    VerifyMinisignSignature(seed_key, *signature, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = InputText(data, size);
    CheckPublicKey(text);
    CheckSignature(text);
    return 0;
}
