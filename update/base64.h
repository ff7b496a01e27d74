// Base64 with the standard alphabet and "=" padding, as minisign's files carry their keys
// and signatures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string EncodeBase64(const std::uint8_t* bytes, std::size_t size);

// The bytes of a canonical text only: no blanks or line ends, padding where it belongs and
// nowhere else, no bits left over. Anything else gives nothing, so one signature or key
// has exactly one text.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);
