// The tokenizer of the launcher's two text formats, the patch list and launcher.cfg.
//
// It splits a NUL-terminated text that it does not own at a set of delimiter characters
// that it does not own either. A separator is a NUL, a CR immediately followed by LF,
// or any delimiter. A token runs up to the next separator; the run of separators after
// it is skipped, except that the skip never passes the text's last character. So, with
// the delimiters "\n":
//
//   "a\nb"      -> "a", "b", none
//   "a\n\n\nb"  -> "a", "b", none          (a run of separators counts as one)
//   "a\r\nb"    -> "a", "b", none          (CR LF is a line end too)
//   "\na"       -> "", "a", none           (a leading separator gives an empty token)
//   "a\n\n"     -> "a", "", none           (two or more at the end give one empty token)
//   "a\n"       -> "a", none
//
// Tokens hold at most 255 characters. A longer token is cut to its first 255 and
// TokenWasCut() says so; the position still moves past the whole of it, so the tokens
// after it are the same as without the cut. Callers decide what a cut token means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class Tokenizer {
public:
    static constexpr std::size_t kMaxTokenLength = 255;

    Tokenizer(const char* text, const char* delimiters);
    virtual ~Tokenizer() = default;
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // The next token, valid until the next call; none at the end of the text.
    std::optional<std::string_view> NextToken();
    bool TokenWasCut() const { return cut_; }

private:
    bool SeparatesAt(std::size_t position) const;

    const char* text_;
    const char* delimiters_;
    std::size_t length_;
    std::size_t position_ = 0;
    char token_[kMaxTokenLength + 1] = {};
    std::size_t token_length_ = 0;
    bool cut_ = false;
};

// A decimal number the way the C library's atoi and atol read one: leading white space
// skipped, an optional sign, then the digits up to the first other character; 0 without
// digits. Values beyond the signed 32-bit range give the nearest limit.
std::int32_t ParseDecimal(std::string_view text);
