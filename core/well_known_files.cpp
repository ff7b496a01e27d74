/*
 * A function-local static builds the list once, even when threads race.
 */
#include "core/well_known_files.h"

const WellKnownFiles& KnownFiles() {
    static const WellKnownFiles files;
    return files;
}
