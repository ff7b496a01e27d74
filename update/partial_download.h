// One archive's download into its .part (partial_archives.h): continued from what an
// earlier attempt left when its record allows, started over otherwise, and moved to the
// archive's own name once whole. The sequential and the parallel downloads use it alike.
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
    // `listed`: the archive and its listed file (no validator).
    PartialDownload(PartialArchives& partials, PartialRecord listed, BodyLimit bound);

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

private:
    static bool CheckAnswer(void* self, BodySink& sink);
    bool StartOver(BodySink& sink);

    PartialArchives& partials_;
    PartialRecord listed_;
    BodyLimit bound_;
    std::string part_;
    std::unique_ptr<ResumeHeaders> headers_;
};
