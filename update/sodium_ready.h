// libsodium's one-time start, which picks the fastest code for this processor.
#pragma once

// Starts libsodium on the first call, from any thread; false when it cannot work here
// (then nothing may be signed or verified with it).
bool SodiumReady();
