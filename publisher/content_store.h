// The content store as a publish fills it: chunks and indexes named by what they hold
// (update/store_names.h), written only when the store does not have them yet.
//
// A publish reads the store of the output it replaces and writes what is new into the
// staging directory's store; StagingDir::Commit later moves the new entries into the
// old store and carries that store into the new output. So a publish that fails leaves
// the served store as it was, and one that succeeds adds to it without rewriting any
// entry: chunks and indexes are never replaced, as hosts and CDNs may cache them for
// ever. Every method may be called from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class StoreWriter {
public:
    // `existing`: the store the publish adds to (it may be missing); `staging`: where
    // new entries go.
    StoreWriter(std::filesystem::path existing, std::filesystem::path staging);

    // The stored size of the entry when either store has it; nothing when neither has.
    std::optional<std::uint64_t> StoredSize(const std::string& name) const;
    // Writes a new entry under the staging store; an error text when it cannot. Two
    // threads may write the same entry at once: each writes a file of its own and moves
    // it over the name, and both hold the same bytes.
    std::string Put(const std::string& name, const std::string& bytes);

    // What Put wrote so far.
    std::uint64_t EntriesWritten() const { return entries_written_; }
    std::uint64_t BytesWritten() const { return bytes_written_; }

private:
    std::filesystem::path existing_;
    std::filesystem::path staging_;
    std::atomic<std::uint64_t> entries_written_{0};
    std::atomic<std::uint64_t> bytes_written_{0};
};
