// The resources the Windows launcher carries, read back from the built executable.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_dir.h"
#include "tests_config.h"

namespace {

// Maps the built launcher for each test and unmaps it afterwards; the lookups below read from that
// one handle.
class LauncherResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Mapped as data, the launcher's code never runs and its imports are not resolved; only
        // its resources can be read.
        module_ = LoadLibraryExA(HostPath(TARVEK_LAUNCHER_EXE).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after the assertion in SetUp fails, when the handle is still null.
        if (module_) FreeLibrary(module_);
    }
    std::string String(unsigned id) {
        char text[256] = {};
        // The length excludes the terminator and is 0 for an id without a string, which gives "".
        // Text beyond 255 characters is cut.
        const int length = LoadStringA(module_, id, text, sizeof(text));
        return std::string(text, static_cast<std::size_t>(length));
    }
    bool Has(LPCSTR type, unsigned id) {
        return FindResourceA(module_, MAKEINTRESOURCEA(id), type) != nullptr;
    }

    HMODULE module_ = nullptr;
};

TEST_F(LauncherResourcesTest, StringTableDialogManifestIconAndVersion) {
    EXPECT_EQ(String(103), "Windows sockets initialization failed.");
    EXPECT_EQ(String(1005), "Run the Game in a window");
    EXPECT_EQ(String(1006), "Doubles the size of the window");
    EXPECT_EQ(String(1025), "Revalidate and update all outdated files");
    // Strings are stored in blocks of 16, so 1024 shares block 65 (1024 / 16 + 1) with 1025: the
    // block exists, its first entry is empty.
    EXPECT_EQ(String(1024), "") << "no tooltip for the other controls";
    // The RT_ macros become wide pointers under UNICODE, while Has takes a narrow one; the numbers
    // fit either build.
    EXPECT_TRUE(Has(MAKEINTRESOURCEA(5), 102)) << "dialog template 102";  // RT_DIALOG
    EXPECT_TRUE(Has(MAKEINTRESOURCEA(24), 1)) << "the application manifest";  // RT_MANIFEST
    EXPECT_TRUE(Has(MAKEINTRESOURCEA(14), 1)) << "the icon group";  // RT_GROUP_ICON
    EXPECT_TRUE(Has(MAKEINTRESOURCEA(16), 1)) << "the version information";  // RT_VERSION
}

}  // namespace
