#include "update/reused_buffer.h"

#include <memory>
#include <mutex>
#include <new>

namespace {

struct Shelf {
    std::mutex mutex;
    std::vector<std::unique_ptr<std::vector<char>>> buffers;
};

// Never destroyed: a thread still running while the process exits may give a buffer back.
Shelf& TheShelf() {
    static Shelf* const shelf = new Shelf;
    return *shelf;
}

}  // namespace

ReusedBuffer::ReusedBuffer(std::size_t size) {
    std::unique_ptr<std::vector<char>> taken;
    {
        Shelf& shelf = TheShelf();
        std::lock_guard<std::mutex> lock(shelf.mutex);
        if (!shelf.buffers.empty()) {
            // One large enough keeps its pages; a smaller one would have to grow into new ones.
            auto chosen = shelf.buffers.end() - 1;
            for (auto it = shelf.buffers.begin(); it != shelf.buffers.end(); ++it) {
                if ((*it)->capacity() >= size) chosen = it;
            }
            taken = std::move(*chosen);
            shelf.buffers.erase(chosen);
        }
    }
    if (!taken) taken = std::make_unique<std::vector<char>>();
    taken->resize(size);
    bytes_ = taken.release();
}

ReusedBuffer::ReusedBuffer(ReusedBuffer&& other) noexcept : bytes_(other.bytes_) {
    other.bytes_ = nullptr;
}

ReusedBuffer::~ReusedBuffer() {
    if (!bytes_) return;
    std::unique_ptr<std::vector<char>> returned(bytes_);
    Shelf& shelf = TheShelf();
    std::lock_guard<std::mutex> lock(shelf.mutex);
    try {
        shelf.buffers.push_back(std::move(returned));
    } catch (const std::bad_alloc&) {
        // No room on the shelf: the buffer is simply freed.
    }
}
