// SHA-256's compression with the x86 SHA extensions: sha256rnds2 runs two rounds on the
// state held in two vectors (A,B,E,F and C,D,G,H), sha256msg1 and sha256msg2 extend the
// message schedule four words at a time. Only the functions below are compiled for those
// instructions (the target attribute), so the rest of the program runs on any x86
// processor; Sha256Implementations() offers this one only where the processor has them.
#include "update/sha256_x86.h"

#include <cpuid.h>
#include <immintrin.h>

#include "update/sha256_round_constants.h"

#define TARVEK_SHA_TARGET __attribute__((target("sha,sse4.1")))

// 32-bit Windows keeps its stacks aligned to 4 bytes only, and this function's spilled
// vectors need 16: it aligns its own frame there.
#if defined(__i386__)
#define TARVEK_SHA_ENTRY TARVEK_SHA_TARGET __attribute__((force_align_arg_pointer))
#else
#define TARVEK_SHA_ENTRY TARVEK_SHA_TARGET
#endif

namespace {

constexpr unsigned kLeaf1EcxSse41 = 1u << 19;
constexpr unsigned kLeaf7EbxSha = 1u << 29;

// Four rounds, their message words in `words` (W[t] in the lowest lane). Each
// sha256rnds2 gives the new A,B,E,F; the new C,D,G,H are the old A,B,E,F, so the two
// vectors trade roles between the two instructions.
TARVEK_SHA_TARGET inline void FourRounds(__m128i& abef, __m128i& cdgh, __m128i words, int t) {
    const __m128i constants =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + t));
    const __m128i sums = _mm_add_epi32(words, constants);
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sums);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(sums, 0x0E));
}

// W[t..t+3] from the sixteen words before: W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) +
// W[t-16]. sha256msg1 adds the s0 terms, W[t-7..t-4] straddles two vectors, and
// sha256msg2 adds the s1 terms, two of which are its own results.
TARVEK_SHA_TARGET inline __m128i NextWords(__m128i w16, __m128i w12, __m128i w8, __m128i w4) {
    __m128i words = _mm_sha256msg1_epu32(w16, w12);
    words = _mm_add_epi32(words, _mm_alignr_epi8(w4, w8, 4));
    return _mm_sha256msg2_epu32(words, w4);
}

// Sixteen bytes of the block as four big-endian words.
TARVEK_SHA_TARGET inline __m128i LoadWords(const std::uint8_t* bytes) {
    const __m128i swap_bytes = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return _mm_shuffle_epi8(raw, swap_bytes);
}

TARVEK_SHA_TARGET inline void CompressBlock(__m128i& abef, __m128i& cdgh,
                                            const std::uint8_t* block) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i w0 = LoadWords(block);
    __m128i w1 = LoadWords(block + 16);
    __m128i w2 = LoadWords(block + 32);
    __m128i w3 = LoadWords(block + 48);
    FourRounds(abef, cdgh, w0, 0);
    FourRounds(abef, cdgh, w1, 4);
    FourRounds(abef, cdgh, w2, 8);
    FourRounds(abef, cdgh, w3, 12);
    for (int t = 16; t < 64; t += 16) {
        w0 = NextWords(w0, w1, w2, w3);
        FourRounds(abef, cdgh, w0, t);
        w1 = NextWords(w1, w2, w3, w0);
        FourRounds(abef, cdgh, w1, t + 4);
        w2 = NextWords(w2, w3, w0, w1);
        FourRounds(abef, cdgh, w2, t + 8);
        w3 = NextWords(w3, w0, w1, w2);
        FourRounds(abef, cdgh, w3, t + 12);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
}

}  // namespace

bool Sha256X86Supported() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & kLeaf1EcxSse41)) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & kLeaf7EbxSha) != 0;
}

// The state stays in the two vectors across all the blocks; it is rearranged from the
// words A..H in memory once on the way in and once on the way out. The vectors are named
// by their lanes from the highest to the lowest, as the instructions' documentation
// writes them: a load of A..D is "dcba".
TARVEK_SHA_ENTRY void Sha256X86Blocks(std::uint32_t* state, const std::uint8_t* blocks,
                                      std::size_t count) {
    if (count == 0) return;
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (std::size_t i = 0; i < count; ++i)
        CompressBlock(abef, cdgh, blocks + 64 * i);

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
