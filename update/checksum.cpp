/*
 * Checksums a single file by giving a ChecksumPipeline one path and taking its first result.
 */
#include "update/checksum.h"

#include "update/checksum_pipeline.h"

std::string FileChecksumText(const std::string& path) {
    return ChecksumPipeline({path}).Next();
}
