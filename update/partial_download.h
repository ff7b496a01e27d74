// One archive's download into its .part (partial_archives.h): continued from what an
// earlier attempt left when its record allows, started over otherwise, and moved to the
// archive's own name once whole.
//
// A small archive started afresh may be held in memory instead: it never touches the
// disk when it arrives whole, and is unpacked from memory. Whatever else becomes of it
// goes as a .part would: an attempt that fails leaves a .part of what arrived when the
// server gave a validator (written then, its record first), and a body that outgrows its
// room goes on into its .part.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "update/body_limits.h"
#include "update/body_sink.h"
#include "update/partial_archives.h"
#include "update/transfer_setup.h"

class PartialDownload {
public:
    // `listed`: the archive and its listed file (no validator). `memory_room`: the most a
    // new body may hold in memory (0: it goes to the disk).
    PartialDownload(PartialArchives& partials, PartialRecord listed, BodyLimit bound,
                    std::size_t memory_room = 0);

    // Prepares `sink` for the next attempt: its file (the .part, continued or new), where
    // it continues from, and the check of the answer at its first byte. False, with
    // `failure` set, when the .part cannot be opened or created.
    bool Prepare(BodySink& sink, std::string& failure);
    // The headers to send with the attempt Prepare made; null for a whole body.
    const ResumeHeaders* Headers() const { return headers_.get(); }
    // After the attempt, its sink closed: once `failure` is empty the .part becomes the
    // archive (the failure when it cannot); a failed attempt keeps the .part for the next
    // when the server gave a validator, and deletes it otherwise. `keep`: false to delete
    // it all the same.
    std::string Finish(const BodySink& sink, const std::string& failure, bool keep = true);
    // Whether the attempt ended because the server sent another range than asked for:
    // the .part is gone, and the next attempt starts over.
    bool RangeRefused(const BodySink& sink) const { return sink.refused; }
    // Once Finish has found the body whole: whether it is held in memory rather than at
    // the archive's name, and the body itself, handed over once.
    bool Held() const { return held_; }
    std::string TakeBody() { return std::move(memory_); }

private:
    static bool CheckAnswer(void* self, BodySink& sink);
    static bool Spill(void* self, BodySink& sink);
    bool StartOver(BodySink& sink);
    // Puts the record, with the answer's validator, and writes what is held to the .part.
    bool WriteHeldToPart(BodySink* sink);
    void DropStaleRecord();

    PartialArchives& partials_;
    PartialRecord listed_;
    BodyLimit bound_;
    std::string part_;
    std::unique_ptr<ResumeHeaders> headers_;
    std::size_t memory_room_;
    std::string memory_;     // the body while it is held
    std::string validator_;  // the answer's, while the body is held
    bool holding_ = false;   // this attempt's body is in memory_
    bool held_ = false;      // Finish found it whole there
};
