#!/usr/bin/env python3
"""The chunk rule of update/content_chunker.h again, written from the header's description
alone and kept slow and plain: it made the cuts content_chunker_test.cpp pins, and prints
them again for a review.

    python3 tests/update/content_chunker_reference.py
"""

MASK64 = (1 << 64) - 1
KIB = 1024


def splitmix64(seed):
    state = seed
    while True:
        state = (state + 0x9E3779B97F4A7C15) & MASK64
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        yield z ^ (z >> 31)


_values = splitmix64(int.from_bytes(b"TarvekCD", "big"))
GEAR = [next(_values) for _ in range(256)]


def top_bits(bits):
    return (MASK64 << (64 - bits)) & MASK64


def cut(data, minimum, average, maximum):
    """The end offsets of the chunks of `data`."""
    bits = average.bit_length() - 1
    rare, common = top_bits(bits + 2), top_bits(bits - 2)
    ends, start = [], 0
    while start < len(data):
        end, h = len(data), 0
        # length: the chunk's length with the byte at start + length - 1 added
        for length in range(minimum - 63, maximum + 1):
            if start + length > len(data):
                break
            h = ((h << 1) + GEAR[data[start + length - 1]]) & MASK64
            mask = rare if length < average else common
            if (length >= minimum and h & mask == 0) or length == maximum:
                end = start + length
                break
        ends.append(end)
        start = end
    return ends


def random_bytes(seed, size):
    out, values = bytearray(), splitmix64(seed)
    while len(out) < size:
        out += next(values).to_bytes(8, "little")
    return bytes(out[:size])


def window_hash(window):
    h = 0
    for byte in window:
        h = ((h << 1) + GEAR[byte]) & MASK64
    return h


def main():
    default, small = (16 * KIB, 64 * KIB, 256 * KIB), (256, 1024, 4096)
    print("the header's example:", cut(random_bytes(1, 200000), *default))
    mixed = random_bytes(1, 1536 * KIB) + bytes(640 * KIB) + random_bytes(2, 512 * KIB + 123)
    print("random, 640 KiB of zeros, random:", cut(mixed, *default))
    print("random, small sizes:", cut(random_bytes(3, 32 * KIB), *small))

    # The first seeds whose 64 bytes pass the rare test of the small sizes but not without
    # their first byte, and pass only the common test.
    rare, common = top_bits(12), top_bits(8)
    seed = 1
    while not (window_hash(random_bytes(seed, 64)) & rare == 0 and
               window_hash(random_bytes(seed, 64)[1:]) & common != 0):
        seed += 1
    passes_rare = seed
    seed = 1
    while not (window_hash(random_bytes(seed, 64)) & common == 0 and
               window_hash(random_bytes(seed, 64)) & rare != 0):
        seed += 1
    passes_common = seed
    print("windows: passes_rare", passes_rare, "passes_common", passes_common)
    for name, seed, ends_at in [("passes_rare", passes_rare, 256),
                                ("passes_rare", passes_rare, 255),
                                ("passes_rare", passes_rare, 1023),
                                ("passes_common", passes_common, 1023),
                                ("passes_common", passes_common, 1024),
                                ("passes_common", passes_common, 4095)]:
        data = bytes(ends_at - 64) + random_bytes(seed, 64) + bytes(9000 - ends_at)
        print(f"  {name} ending at {ends_at}:", cut(data, *small))


if __name__ == "__main__":
    main()
