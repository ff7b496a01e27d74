// A stand-in for a running program that the tests stop: it sleeps for the seconds its
// argument gives, at most (and by default) 60, and then ends by itself, so that a test
// that fails to stop it never leaves it running for long.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    constexpr long kMostSeconds = 60;
    long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : kMostSeconds;
    if (seconds <= 0 || seconds > kMostSeconds) seconds = kMostSeconds;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
