// One stage of a two-stage pipeline: pieces of work (a buffer of a file's bytes and what
// goes with it) handed to a thread of its own through a short queue, so that the caller
// reads and prepares the next piece while this thread does the rest with the last one.
// Pieces done with come back for reuse, so a long file costs the queue's buffers only.
//
// The handler runs on the worker's thread, one piece at a time and in the order given;
// what it touches is the caller's again once Drain returned. Its first error stops the
// work: later pieces are dropped and every call returns that error.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

template <typename Piece>
class PieceWorker {
public:
    using Handler = std::function<std::string(Piece& piece)>;

    // Throws std::system_error when no thread is to be had.
    PieceWorker(Handler handler, std::size_t queued)
        : handler_(std::move(handler)), queued_most_(queued), thread_([this] { Run(); }) {}

    ~PieceWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    PieceWorker(const PieceWorker&) = delete;
    PieceWorker& operator=(const PieceWorker&) = delete;

    // A piece done with, to fill anew; nothing when none is back yet.
    std::optional<Piece> Spare() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) return std::nullopt;
        Piece piece = std::move(spare_.back());
        spare_.pop_back();
        return piece;
    }

    // Queues `piece`, once there is room; the error that stopped the work, if any.
    std::string Take(Piece piece) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queued_.size() < queued_most_ || !error_.empty(); });
        if (!error_.empty()) return error_;
        queued_.push_back(std::move(piece));
        changed_.notify_all();
        return {};
    }

    // Waits until every piece is done; the error that stopped the work, if any.
    std::string Drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return (queued_.empty() && !busy_) || !error_.empty(); });
        return error_;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !queued_.empty() || closed_; });
            if (queued_.empty()) return;
            Piece piece = std::move(queued_.front());
            queued_.pop_front();
            busy_ = true;
            const bool go_on = error_.empty();
            lock.unlock();
            std::string error = go_on ? handler_(piece) : std::string();
            lock.lock();
            busy_ = false;
            if (!error.empty() && error_.empty()) error_ = std::move(error);
            spare_.push_back(std::move(piece));
            changed_.notify_all();
        }
    }

    Handler handler_;
    const std::size_t queued_most_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> queued_;
    std::vector<Piece> spare_;
    std::string error_;
    bool busy_ = false;
    bool closed_ = false;
    std::thread thread_;  // last: starts once everything above is made
};
