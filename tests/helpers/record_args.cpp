// A stand-in program for the tests: writes its arguments, one per line, to
// record_args.txt in its current directory (a temporary file first, renamed when
// complete, so a test never reads half a record).
#include <cstdio>

int main(int argc, char** argv) {
    std::FILE* out = std::fopen("record_args.tmp", "wb");
    if (!out) return 1;
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    std::remove("record_args.txt");
    return std::rename("record_args.tmp", "record_args.txt") == 0 ? 0 : 1;
}
