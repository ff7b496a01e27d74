// A disk that fills up, for one program: `file_size_limit BYTES PROGRAM ARGS...` runs
// PROGRAM with no file of it growing past BYTES (RLIMIT_FSIZE). A write past the limit then
// fails as on a full disk (EFBIG rather than ENOSPC); the signal such a write would send,
// SIGXFSZ, is ignored, and stays so in PROGRAM.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BYTES PROGRAM [ARGS...]\n", argv[0]);
        return 125;
    }
    const rlim_t limit = std::strtoull(argv[1], nullptr, 10);
    const rlimit file_size{limit, limit};
    if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &file_size) != 0) {
        std::perror("file_size_limit");
        return 125;
    }
    execv(argv[2], argv + 2);
    std::perror("file_size_limit: execv");
    return 126;
}
