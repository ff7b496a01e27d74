#include "update/sodium_ready.h"

#include <sodium.h>

bool SodiumReady() {
    // sodium_init is safe to call from several threads; the static keeps later calls to a
    // load of the answer.
    static const bool ready = sodium_init() >= 0;
    return ready;
}
