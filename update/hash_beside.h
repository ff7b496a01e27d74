// The SHA-256 of a piece of an item's bytes on a thread of its own, while the caller sums
// the piece's CRC-32 and checksum and writes it. With a signed patch list the SHA-256 costs
// as much as inflating a small item, and on the one thread that unpacks the archives it set
// the pace of a whole signed install.
//
// One thread serves every item of a run: its owner (the archive installer) hands it to
// each extraction, one at a time. A piece too small to repay the hand-over is hashed by
// the caller, and so is every piece when no thread is to be had.
#pragma once

#include <cstddef>
#include <memory>

#include "update/piece_worker.h"
#include "update/sha256.h"

class HashBeside {
public:
    // Pieces under this are hashed by the caller: a hand-over costs tens of microseconds.
    static constexpr std::size_t kFrom = 64 * 1024;

    HashBeside();  // the thread starts with the first piece
    ~HashBeside();
    HashBeside(const HashBeside&) = delete;
    HashBeside& operator=(const HashBeside&) = delete;

    // Starts adding `data` to `hash` on the thread; false (nothing started) when the piece
    // is too small or no thread is to be had, and the caller hashes it. Once started, the
    // data and the hash are the thread's until Wait returns.
    bool Start(Sha256& hash, const char* data, std::size_t size);
    void Wait();

private:
    struct Piece {
        Sha256* hash = nullptr;
        const char* data = nullptr;
        std::size_t size = 0;
    };
    std::unique_ptr<PieceWorker<Piece>> worker_;
    bool no_thread_ = false;  // tried, and none was to be had
};
