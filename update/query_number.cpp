/*
 * Multiplies two 15-bit draws from a per-thread generator, so a query number stays below 2^30.
 */
#include "update/query_number.h"

namespace {

thread_local std::uint32_t generator_state = 1;

}  // namespace

std::uint32_t DrawQueryRandom() {
    generator_state = generator_state * 214013u + 2531011u;
    return (generator_state >> 16) & 0x7FFF;
}

std::uint32_t NextQueryNumber() {
    const std::uint32_t first = DrawQueryRandom();
    return first * DrawQueryRandom();
}
