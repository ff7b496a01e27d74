// SHA-256 blocks with the SHA extensions of x86 processors (x86 builds only).
#pragma once

#include <cstddef>
#include <cstdint>

// Whether this processor has the SHA extensions and SSE4.1, which Sha256X86Blocks uses.
bool Sha256X86Supported();
// As Sha256PortableBlocks; only where Sha256X86Supported().
void Sha256X86Blocks(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
