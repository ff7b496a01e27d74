// Where an archive item's data goes on its way to the file: counted against the size the
// item declares (so that data inflating past it is caught at once), its CRC-32 summed, its
// checksum (the patch list's MurmurHash3) and, with a signed patch list, its SHA-256
// computed, and gathered into large writes (a system call per inflated piece costs about
// as much as inflating it).
//
// A large item is written behind: the gathered buffers go through two threads of their
// own, one that sums them (the CRC-32, the checksum, the SHA-256) and one that writes
// them, while the caller inflates the next, so that inflating, hashing and the system's
// work of writing (and of handing the file to the disk) overlap on three cores; each of
// the three costs about as much as another for a large file. A small item is summed and
// written on the caller's thread, where a thread would cost more than it gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "update/murmur_hash3.h"
#include "update/piece_worker.h"
#include "update/reused_buffer.h"
#include "update/sha256.h"
#include "update/zip_reader.h"

class HashBeside;

class ItemSink {
public:
    // Items of this size and more are written behind.
    static constexpr std::uint64_t kWriteBehindFrom = std::uint64_t{4} << 20;

    // With `beside`, the SHA-256 of a signed item is computed on its thread while this
    // sink sums the rest; it must not be in use elsewhere meanwhile.
    ItemSink(platform::OutputFile& file, std::uint64_t declared_size, const ItemDigest* expected,
             const std::atomic<bool>* cancel, HashBeside* beside = nullptr);

    ZipResult Put(const char* data, std::size_t size);
    // Put without the copy, for an inflater that writes into the sink itself: Room gives
    // where the next bytes go (at least one byte, at most one past the declared size, so
    // that data running past it is seen), and Commit takes the first `size` of them.
    ZipResult Room(std::span<char>& room);
    ZipResult Commit(std::size_t size);
    // Writes what is gathered and waits for what is written behind; call before the file
    // is closed and before asking Complete or AsListed.
    ZipResult Flush();
    bool Complete(std::uint32_t declared_crc) const {
        return written_ == declared_size_ && crc_ == declared_crc;
    }
    // Once Complete: whether the data is what the signed list says; true without a list.
    bool AsListed();
    // Once Flush returned Ok: the checksum of every byte written, as the patch list gives it.
    std::string ChecksumText() const;

private:
    // The CRC-32, the checksum and the SHA-256 of the bytes, in the order they come (the
    // SHA-256 beside, when there is a thread for it); with `write`, the bytes go to the
    // file meanwhile. False when that write failed.
    bool Sum(const char* data, std::size_t size, bool write);
    ZipResult HandOver();

    platform::OutputFile& file_;
    std::uint64_t declared_size_;
    const ItemDigest* expected_;
    const std::atomic<bool>* cancel_;
    HashBeside* beside_;
    Sha256 sha256_;
    MurmurHash3Stream checksum_;
    std::uint32_t crc_;
    ReusedBuffer write_buffer_;    // a small item's; handed on from item to item: warm pages
    std::vector<char> gathering_;  // a large item's buffer being filled
    std::vector<char>* buffer_;    // whichever of the two is in use
    std::size_t filled_ = 0;
    std::uint64_t written_ = 0;  // handed to Put
    // A large item's stages, the writer first: the summer hands its pieces on to it, so it
    // must outlive the summer.
    std::unique_ptr<PieceWorker<std::vector<char>>> writer_;
    std::unique_ptr<PieceWorker<std::vector<char>>> summer_;
};
