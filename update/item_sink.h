// Where an archive item's data goes on its way to the file: counted against the size the
// item declares (so that data inflating past it is caught at once), its CRC-32 summed and,
// with a signed patch list, its SHA-256, and gathered into large writes (a system call per
// inflated piece costs about as much as inflating it).
//
// A large item is written behind: the gathered buffers go to a thread of their own, which
// sums them and writes them while the caller inflates the next, so inflating, hashing and
// the system's work of writing (and of handing the file to the disk) overlap on two
// cores. A small item is summed and written on the caller's thread, where a thread would
// cost more than it gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "update/piece_worker.h"
#include "update/reused_buffer.h"
#include "update/sha256.h"
#include "update/zip_reader.h"

class ItemSink {
public:
    // Items of this size and more are written behind.
    static constexpr std::uint64_t kWriteBehindFrom = std::uint64_t{4} << 20;

    ItemSink(platform::OutputFile& file, std::uint64_t declared_size, const ItemDigest* expected,
             const std::atomic<bool>* cancel);

    ZipResult Put(const char* data, std::size_t size);
    // Writes what is gathered and waits for what is written behind; call before the file
    // is closed and before asking Complete or AsListed.
    ZipResult Flush();
    bool Complete(std::uint32_t declared_crc) const {
        return written_ == declared_size_ && crc_ == declared_crc;
    }
    // Once Complete: whether the data is what the signed list says; true without a list.
    bool AsListed();

private:
    // Sums the bytes and writes them; on the writer's thread for an item written behind.
    bool Take(const char* data, std::size_t size);
    ZipResult HandOver();

    platform::OutputFile& file_;
    std::uint64_t declared_size_;
    const ItemDigest* expected_;
    const std::atomic<bool>* cancel_;
    Sha256 sha256_;
    std::uint32_t crc_;
    ReusedBuffer write_buffer_;    // a small item's; handed on from item to item: warm pages
    std::vector<char> gathering_;  // a large item's buffer being filled
    std::vector<char>* buffer_;    // whichever of the two is in use
    std::size_t filled_ = 0;
    std::uint64_t written_ = 0;  // handed to Put
    std::unique_ptr<PieceWorker<std::vector<char>>> writer_;
};
