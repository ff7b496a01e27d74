// The time N downloads in flight would take on an ideal link, for network_bench.sh to
// print beside what was measured:
//   transfer_model SLOTS LINK_BITS_PER_SECOND ROUND_TRIP_SECONDS < sizes
// reads one body size in bytes per line, in the order the downloads start.
//
// The model: each download first waits one round trip (its request out, the first byte
// back), then its bytes flow; the link is shared equally by the bodies flowing at the
// moment, and a slot starts the next download the instant its body is complete. Nothing
// else costs time: no slow start, no CPU, no headers. So no client with that many
// downloads in flight, one request each, can be faster; the floor of the benchmark (every
// byte at link rate, one round trip) is what unlimited slots would approach.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <limits>
#include <vector>

namespace {

struct Transfer {
    double flowing_from = 0;  // the moment its first byte arrives
    double bytes_left = 0;
};

// Moves the clock to the next event (a first byte or a completed body) and returns it.
double Advance(std::vector<Transfer>& flying, double now, double link) {
    std::size_t flowing = 0;
    double next_first_byte = std::numeric_limits<double>::infinity();
    for (const Transfer& t : flying) {
        if (t.flowing_from <= now)
            ++flowing;
        else
            next_first_byte = std::min(next_first_byte, t.flowing_from);
    }
    double step = next_first_byte - now;
    const double share = flowing ? link / static_cast<double>(flowing) : 0;
    for (const Transfer& t : flying) {
        if (t.flowing_from <= now) step = std::min(step, t.bytes_left / share);
    }
    for (Transfer& t : flying) {
        if (t.flowing_from <= now) t.bytes_left -= step * share;
    }
    return now + step;
}

double ModelledSeconds(std::deque<double> sizes, std::size_t slots, double link, double rtt) {
    std::vector<Transfer> flying;
    double now = 0;
    const auto start_next = [&] {
        flying.push_back({now + rtt, sizes.front()});
        sizes.pop_front();
    };
    while (flying.size() < slots && !sizes.empty())
        start_next();
    while (!flying.empty()) {
        now = Advance(flying, now, link);
        const auto done = [&](const Transfer& t) {
            return t.flowing_from <= now && t.bytes_left <= 1e-6;
        };
        const auto ended = std::count_if(flying.begin(), flying.end(), done);
        flying.erase(std::remove_if(flying.begin(), flying.end(), done), flying.end());
        for (long k = 0; k < ended && !sizes.empty(); ++k)
            start_next();
    }
    return now;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: transfer_model SLOTS LINK_BITS_PER_SECOND ROUND_TRIP_S\n");
        return 2;
    }
    const long slots = std::atol(argv[1]);
    const double link = std::atof(argv[2]) / 8;
    const double rtt = std::atof(argv[3]);
    if (slots < 1 || link <= 0 || rtt < 0) {
        std::fprintf(stderr, "transfer_model: bad arguments\n");
        return 2;
    }
    std::deque<double> sizes;
    for (double size = 0; std::cin >> size;)
        sizes.push_back(size);
    std::printf("%.2f\n",
                ModelledSeconds(std::move(sizes), static_cast<std::size_t>(slots), link, rtt));
    return 0;
}
