// Large byte buffers handed from one user to the next, so that their pages stay warm:
// filling fresh pages costs about as much as the work done with the bytes.
//
// Deliberately not thread_local: under MinGW (emulated TLS) a thread's thread_local
// objects are freed before their destructors run when the thread ends, so a thread_local
// vector then frees whatever has taken its memory since. That broke the heap of the
// launcher's update thread at random and, once Wine had swallowed the fault inside the
// thread's exit, left the process hanging in exit().
#pragma once

#include <cstddef>
#include <vector>

class ReusedBuffer {
public:
    // A buffer of `size` bytes: one given back earlier where there is one, else a new one.
    explicit ReusedBuffer(std::size_t size);
    // Gives the buffer back for the next user.
    ~ReusedBuffer();
    ReusedBuffer(ReusedBuffer&& other) noexcept;
    ReusedBuffer& operator=(ReusedBuffer&&) = delete;
    ReusedBuffer(const ReusedBuffer&) = delete;
    ReusedBuffer& operator=(const ReusedBuffer&) = delete;

    std::vector<char>& Bytes() { return *bytes_; }

private:
    std::vector<char>* bytes_;
};
