/*
 * Cuts a text into tokens, one per call, and reads decimal numbers out of such text. The tokenizer
 * keeps a position in the caller's text and copies each token into its own buffer, which the next
 * call overwrites. Text and delimiters must therefore outlive the tokenizer, and a token must be
 * used or copied before asking for another.
 */
#include "core/tokenizer.h"

#include <cstring>
#include <limits>

Tokenizer::Tokenizer(const char* text, const char* delimiters)
    : text_(text), delimiters_(delimiters), length_(std::strlen(text)) {}

bool Tokenizer::SeparatesAt(std::size_t position) const {
    const char c = text_[position];
    if (c == '\0') return true;
    if (c == '\r' && position + 1 < length_ && text_[position + 1] == '\n') return true;
    return std::strchr(delimiters_, c) != nullptr;
}

std::optional<std::string_view> Tokenizer::NextToken() {
    token_length_ = 0;
    cut_ = false;
    while (position_ < length_ && !SeparatesAt(position_)) {
        if (token_length_ < kMaxTokenLength) {
            token_[token_length_++] = text_[position_];
        } else {
            cut_ = true;
        }
        ++position_;
    }
    token_[token_length_] = '\0';
    if (position_ >= length_) {
        if (token_length_ == 0 && !cut_) return std::nullopt;
        return std::string_view(token_, token_length_);
    }
    ++position_;
    // Stopping short of the last character is what yields the final empty token: in "a\n\n" the
    // skip halts at index 2, and the next call finds a separator there at once.
    while (position_ + 1 < length_ && SeparatesAt(position_))
        ++position_;
    return std::string_view(token_, token_length_);
}

std::int32_t ParseDecimal(std::string_view text) {
    std::size_t at = 0;
    // strchr also finds the terminating NUL of its list, so a NUL in the text has to be excluded
    // separately.
    while (at < text.size() && std::strchr(" \t\n\v\f\r", text[at]) && text[at] != '\0')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // Accumulate towards the limit of the sign so that INT32_MIN itself is representable.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int64_t limit = negative ? kMax + 1 : kMax;
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Clamping after each digit keeps value at 2^31 or less, so the next multiplication by ten
        // fits in 64 bits however many digits follow.
        if (value > limit) value = limit;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}
