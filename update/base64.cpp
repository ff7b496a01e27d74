#include "update/base64.h"

#include <sodium.h>

std::string EncodeBase64(const std::uint8_t* bytes, std::size_t size) {
    const std::size_t length =
        sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL);  // with its NUL
    std::string text(length, '\0');
    sodium_bin2base64(text.data(), length, bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(length - 1);
    return text;
}

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t size = 0;
    const char* end = nullptr;
    // libsodium stops quietly at the first character it does not take: only a text it
    // takes to its end is base64.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}
