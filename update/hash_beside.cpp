#include "update/hash_beside.h"

#include <string>
#include <system_error>

HashBeside::HashBeside() = default;
HashBeside::~HashBeside() = default;

bool HashBeside::Start(Sha256& hash, const char* data, std::size_t size) {
    if (size < kFrom || no_thread_) return false;
    if (!worker_) {
        try {
            worker_ = std::make_unique<PieceWorker<Piece>>(
                [](Piece& piece) {
                    piece.hash->Update(piece.data, piece.size);
                    return std::string();
                },
                1);
        } catch (const std::system_error&) {
            no_thread_ = true;
            return false;
        }
    }
    // The handler never fails, so neither does the hand-over.
    worker_->Take({&hash, data, size});
    return true;
}

void HashBeside::Wait() {
    if (!worker_) return;
    worker_->Drain();
    worker_->Spare();  // the piece comes back: dropped, or they would pile up
}
