// SHA-256's compression as FIPS 180-4 (6.2.2) writes it, for processors without SHA
// instructions. The message words are read big-endian byte by byte, so it needs neither
// alignment nor a particular byte order of the machine.
#include <bit>

#include "update/sha256_blocks.h"
#include "update/sha256_round_constants.h"

namespace {

// Each byte is widened to an unsigned word before the shift; as a plain int, a byte of 0x80 or
// more would be shifted into the sign bit. Bytes 61 62 63 80 give 0x61626380.
std::uint32_t BigEndianWord(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

std::uint32_t SmallSigma0(std::uint32_t x) {
    return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
std::uint32_t SmallSigma1(std::uint32_t x) {
    return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}
std::uint32_t BigSigma0(std::uint32_t x) {
    return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
std::uint32_t BigSigma1(std::uint32_t x) {
    return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
// Each bit of x selects the bit of y where it is 1 and that of z where it is 0.
std::uint32_t Choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) ^ (~x & z);
}
// A bit is set where at least two of the three words have it set.
std::uint32_t Majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) ^ (x & z) ^ (y & z);
}

void CompressBlock(std::uint32_t* state, const std::uint8_t* block) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t)
        w[t] = BigEndianWord(block + 4 * t);
    // Each later word depends on earlier ones, so they are filled in ascending order: w[16] comes
    // from w[14], w[9], w[1] and w[0]. Sums wrap modulo 2^32, as the algorithm requires.
    for (int t = 16; t < 64; ++t)
        w[t] = SmallSigma1(w[t - 2]) + w[t - 7] + SmallSigma0(w[t - 15]) + w[t - 16];

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t t1 =
            h + BigSigma1(e) + Choose(e, f, g) + kSha256RoundConstants[t] + w[t];
        const std::uint32_t t2 = BigSigma0(a) + Majority(a, b, c);
        // t1 and t2 are taken from the old values first; the shift then runs from h down to a, so
        // that each word is copied before it is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the previous state, not replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

}  // namespace

void Sha256PortableBlocks(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        CompressBlock(state, blocks + 64 * i);
}
