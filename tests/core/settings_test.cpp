// launcher.cfg: what the reader makes of a text, what Save writes, and that a failed save
// loses nothing.
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The fields a test looks at, in one line: windowed, double, language, renderer,
// resolution, version.
std::string Fields(const Settings& s) {
    return "w" + std::to_string(s.run_windowed) + " d" + std::to_string(s.run_doublesz) + " l" +
           std::to_string(s.run_language) + " r" + std::to_string(s.run_renderer) + " res" +
           std::to_string(s.run_resolution) + " v" + std::to_string(s.upd_version);
}

class SettingsTest : public ::testing::Test {
protected:
    Settings Load(const std::string& text) {
        WriteFile("launcher.cfg", text);
        Settings settings;
        settings.SetDefaults();
        settings.Load();
        return settings;
    }
    ScratchDir scratch_;
};

TEST_F(SettingsTest, Table) {
    const std::string kDefaults = "w0 d0 l0 r0 res0 v-1";
    const char kWithNul[] = "upd_version = 9\0run_windowed = 1";
    struct Case {
        std::string text;
        std::string fields;
    } cases[] = {
        {"", kDefaults},
        {"run_windowed = 1\nrun_language = 1\nrun_renderer = 2\nrun_doublesz = 1\n"
         "run_resolution = 1\nupd_version = 12",
         "w1 d1 l1 r2 res1 v12"},
        {"run_renderer=2", "w0 d0 l0 r2 res0 v-1"},
        {"run_renderer 2", "w0 d0 l0 r2 res0 v-1"},
        {"run_renderer\n2\n", "w0 d0 l0 r2 res0 v-1"},
        {"run_renderer = 7", kDefaults},
        {"run_renderer = -1", kDefaults},
        {"run_language = 257", "w0 d0 l1 r0 res0 v-1"},
        {"run_language = 2", kDefaults},
        {"run_resolution = 5", "w0 d0 l0 r0 res1 v-1"},
        {"run_resolution = -5", kDefaults},
        {"upd_version = 70000", "w0 d0 l0 r0 res0 v4464"},
        {"upd_version = 40000", "w0 d0 l0 r0 res0 v-25536"},
        {"RUN_WINDOWED = 1", kDefaults},
        {"unknown 1 run_windowed 1", "w1 d0 l0 r0 res0 v-1"},
        {"run_renderer = 1\nrun_renderer = 2", "w0 d0 l0 r2 res0 v-1"},
        {"\n  \nrun_windowed = 1", "w1 d0 l0 r0 res0 v-1"},
        {"run_windowed = 0\nrun_doublesz = 1", "w0 d1 l0 r0 res0 v-1"},
        {"upd_version = 3\n", "w0 d0 l0 r0 res0 v3"},
        {"upd_version = 3 \n", "w0 d0 l0 r0 res0 v3"},
        {"upd_version = 3", "w0 d0 l0 r0 res0 v3"},
        {"upd_version =\n", "w0 d0 l0 r0 res0 v0"},  // two separators at the end read as 0
        {"upd_version\nrun_windowed = 1", "w0 d0 l0 r0 res0 v0"},  // the key is the value
        {"upd_version", kDefaults},                                // no value at all
        {"run_windowed = 1\r\nupd_version = 9\r\n", "w1 d0 l0 r0 res0 v9"},
        {"upd_version = 9\x1Arun_windowed = 1", "w0 d0 l0 r0 res0 v9"},
        {std::string(kWithNul, sizeof(kWithNul) - 1), "w0 d0 l0 r0 res0 v9"},
        {"run_windowed = 99999999999999", "w1 d0 l0 r0 res0 v-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fields(Load(c.text)), c.fields) << "text: \"" << c.text << "\"";
    }
}

TEST_F(SettingsTest, ALongTokenOverflowsNothing) {
    EXPECT_EQ(Fields(Load(std::string(5000, 'k') + " run_windowed = 1")), "w1 d0 l0 r0 res0 v-1");
    EXPECT_EQ(Fields(Load("upd_version = " + std::string(400, '7'))), "w0 d0 l0 r0 res0 v-1");
}

TEST_F(SettingsTest, MissingFileKeepsTheRecord) {
    Settings settings;
    settings.upd_version = 5;
    settings.Load();
    EXPECT_EQ(settings.upd_version, 5);
}

TEST_F(SettingsTest, SaveWritesSixLinesAndLoadReadsThemBack) {
    Settings saved;
    saved.run_windowed = true;
    saved.run_doublesz = true;
    saved.run_language = 1;
    saved.run_renderer = 2;
    saved.run_resolution = 1;
    saved.upd_version = -300;
    ASSERT_TRUE(saved.Save());
#ifdef _WIN32
    const char* eol = "\r\n";
#else
    const char* eol = "\n";
#endif
    EXPECT_EQ(ReadFile("launcher.cfg"), std::string("run_windowed = 1") + eol + "run_language = 1" +
                                            eol + "run_renderer = 2" + eol + "run_doublesz = 1" +
                                            eol + "run_resolution = 1" + eol +
                                            "upd_version = -300");
    Settings loaded;
    loaded.Load();
    EXPECT_EQ(Fields(loaded), Fields(saved));
}

TEST_F(SettingsTest, SaveClearsDoubleSizeWhenNotWindowed) {
    Settings settings;
    settings.run_doublesz = true;
    ASSERT_TRUE(settings.Save());
    EXPECT_FALSE(settings.run_doublesz);
    EXPECT_EQ(Fields(Load(ReadFile("launcher.cfg"))), "w0 d0 l0 r0 res0 v-1");
}

// The file as a save finds it, and how the save must fail.
struct FailedSaveCase {
    const char* name;
    void (*arrange)();  // spoils the save; launcher.cfg holds "upd_version = 7" before
    const char* why;    // how the result's reason starts
};

#ifndef _WIN32
// A disk that is full for this process: no file may grow past a few bytes, and the signal
// that would end the process for trying is ignored, so the write fails instead.
class FullDisk {
public:
    FullDisk() {
        getrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved_;
        tiny.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit saved_{};
};
#endif

const FailedSaveCase kFailedSaves[] = {
    // The temporary file cannot be made where a directory of its name stands.
    {"TemporaryNameTaken", [] { fs::create_directory("launcher.cfg.~new"); },
     "cannot create launcher.cfg.~new: "},
    // The new file cannot be moved over a directory.
    {"Directory",
     [] {
         fs::remove("launcher.cfg");
         fs::create_directory("launcher.cfg");
     },
     "cannot replace launcher.cfg: "},
};

TEST_F(SettingsTest, AFailedSaveSaysWhyAndLeavesTheOldFileWhole) {
    for (const FailedSaveCase& c : kFailedSaves) {
        SCOPED_TRACE(c.name);
        fs::remove_all("launcher.cfg");
        fs::remove_all("launcher.cfg.~new");
        WriteFile("launcher.cfg", "upd_version = 7");
        c.arrange();
        Settings settings;
        settings.upd_version = 8;
        const FileWriteResult saved = settings.Save();
        EXPECT_FALSE(saved);
        EXPECT_EQ(saved.error.rfind(c.why, 0), 0u) << saved.error;
        if (fs::is_regular_file("launcher.cfg")) {
            EXPECT_EQ(ReadFile("launcher.cfg"), "upd_version = 7");
        }
        EXPECT_FALSE(fs::is_regular_file("launcher.cfg.~new")) << "the temporary file stayed";
    }
}

#ifndef _WIN32
TEST_F(SettingsTest, ASaveOnAFullDiskSaysSoAndLeavesTheOldFileWhole) {
    WriteFile("launcher.cfg", "upd_version = 7");
    Settings settings;
    settings.upd_version = 8;
    FileWriteResult saved;
    {
        const FullDisk full;
        saved = settings.Save();
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(saved.error, "cannot write launcher.cfg.~new: " + std::string(std::strerror(EFBIG)));
    EXPECT_EQ(ReadFile("launcher.cfg"), "upd_version = 7");
    EXPECT_FALSE(fs::exists("launcher.cfg.~new"));
}
#endif

}  // namespace
