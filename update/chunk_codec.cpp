/*
 * Packs chunks into single zstd frames and unpacks them again, checking size and SHA-256 on the
 * way back. Encoder and decoder each own one zstd context that their calls reuse, so one object
 * must not serve two threads at once.
 */
#include "update/chunk_codec.h"

#include <zstd.h>

namespace {

bool SameDigest(const void* data, std::size_t size, const Sha256Digest& expected) {
    Sha256 hash;
    hash.Update(data, size);
    return hash.Final() == expected;
}

}  // namespace

std::uint64_t StoredChunkSizeBound(std::uint64_t size) {
    return ZSTD_COMPRESSBOUND(size);
}

struct ChunkEncoder::State {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ~State() { ZSTD_freeCCtx(context); }
};

ChunkEncoder::ChunkEncoder(int level) : state_(std::make_unique<State>()) {
    ZSTD_CCtx_setParameter(state_->context, ZSTD_c_compressionLevel, level);
    // Decode() refuses a frame whose header does not give the content size.
    ZSTD_CCtx_setParameter(state_->context, ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setParameter(state_->context, ZSTD_c_checksumFlag, 0);
}

// Defined here because unique_ptr can delete State only where the type is complete.
ChunkEncoder::~ChunkEncoder() = default;

std::string ChunkEncoder::Encode(const void* data, std::size_t size) {
    if (!state_->context) return {};
    // Room for the worst case, so that bytes that do not compress fit too; cut to the real length
    // below.
    std::string stored(ZSTD_compressBound(size), '\0');
    const std::size_t written =
        ZSTD_compress2(state_->context, stored.data(), stored.size(), data, size);
    if (ZSTD_isError(written)) return {};
    stored.resize(written);
    return stored;
}

struct ChunkDecoder::State {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ~State() { ZSTD_freeDCtx(context); }
};

ChunkDecoder::ChunkDecoder() : state_(std::make_unique<State>()) {}

ChunkDecoder::~ChunkDecoder() = default;

std::string ChunkDecoder::Decode(std::string_view stored, const ChunkRef& chunk, void* out) {
    if (!state_->context) return "cannot unpack chunks: out of memory";
    // The header must promise the listed size before anything is unpacked, and the frame
    // must fill exactly that: ZSTD_decompressDCtx stops at the end of `out`, so a frame
    // that would unpack to more is an error, not an overflow.
    if (ZSTD_getFrameContentSize(stored.data(), stored.size()) != chunk.size ||
        ZSTD_findFrameCompressedSize(stored.data(), stored.size()) != stored.size()) {
        // Reached as well for an unreadable header and for bytes left over behind the frame:
        // zstd's error values equal neither of the sizes compared.
        return "the chunk is not the one frame of its size it should be";
    }
    const std::size_t size =
        ZSTD_decompressDCtx(state_->context, out, chunk.size, stored.data(), stored.size());
    if (ZSTD_isError(size) || size != chunk.size) return "the chunk does not unpack";
    // By now `out` has been written to, so the caller may use its bytes only when the returned
    // text is empty.
    if (!SameDigest(out, size, chunk.id)) return "the chunk's bytes do not match its name";
    return {};
}
