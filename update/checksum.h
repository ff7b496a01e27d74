// The checksum text of a file: MurmurHash3_x86_32 (seed 0) over the whole file, as
// eight upper-case hexadecimal digits.
#pragma once

#include <string>

// The file's checksum text, or the empty text when it cannot be read whole (missing,
// locked, unreadable, or shorter at the end of the read than at its start). A file that
// cannot be opened or read is reported on the standard error stream.
//
// The file is read in pieces through a few reused buffers, ahead of the hash on a second
// thread (see ChecksumPipeline, which also serves many files in a row), so memory stays
// the same whatever the file's size; files of 4 GiB and more hash their length's low 32
// bits, as MurmurHash3_x86_32 always folds a 32-bit length.
std::string FileChecksumText(const std::string& path);
