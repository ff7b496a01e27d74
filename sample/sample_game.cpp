// The sample game client: the demo and the tests publish it as Tarvek.exe. It says how
// the launcher started it and appends its arguments, as one line, to game_started.txt in
// its current directory, so that a script or a test can see every start.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string words;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) words += ' ';
        words += argv[i];
    }
    std::printf("Tarvek sample game client started with: %s\n", words.c_str());
    std::fflush(stdout);

    std::FILE* record = std::fopen("game_started.txt", "ab");
    if (!record) return 1;
    std::fprintf(record, "%s\n", words.c_str());
    return std::fclose(record) == 0 ? 0 : 1;
}
