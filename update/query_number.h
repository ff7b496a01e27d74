// The numbers that follow "?" in download URLs, so that no cache between the launcher
// and the server answers with an old copy.
//
// They come from a generator with one state per thread, starting at 1 on every new
// thread and never seeded: each draw sets state = state * 214013 + 2531011 (mod 2^32)
// and yields bits 16..30 of the new state. A query number is the product of two draws,
// so every run of the update (on a new thread) asks for the same sequence of URLs.
#pragma once

#include <cstdint>

std::uint32_t DrawQueryRandom();
std::uint32_t NextQueryNumber();
