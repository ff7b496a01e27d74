// The compatibility-layer value, written by the real launcher process under Wine, whose
// reported Windows version is chosen per test through Wine's own registry setting.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "launcher/app.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests_config.h"

namespace fs = std::filesystem;

namespace {

struct RegistryValue {
    DWORD type = 0;
    std::string data;  // as stored, terminating NUL included
};

std::optional<RegistryValue> ReadValue(const char* key, const std::string& name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RegistryValue value;
    char buffer[512];
    DWORD size = sizeof(buffer);
    const LONG result = RegQueryValueExA(handle, name.c_str(), nullptr, &value.type,
                                         reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS) return std::nullopt;
    value.data.assign(buffer, size);
    return value;
}

void SetString(const char* key, const std::string& name, const std::string& data) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size() + 1));
    RegCloseKey(handle);
}

void DeleteValue(const char* key, const std::string& name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &handle) == ERROR_SUCCESS) {
        RegDeleteValueA(handle, name.c_str());
        RegCloseKey(handle);
    }
}

class CompatibilityLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(HostPath(TARVEK_LAUNCHER_EXE), "TarvekLauncher.exe");
        value_name_ = (scratch_.path() / "Tarvek.exe").string();
        DeleteValue(kCompatibilityLayersKey, value_name_);
    }
    void TearDown() override {
        DeleteValue("Software\\Wine", "Version");
        DeleteValue(kCompatibilityLayersKey, value_name_);
    }
    // Wine reads the version it reports from this value when a process starts.
    void RunLauncherOnWindows(const char* wine_version) {
        SetString("Software\\Wine", "Version", wine_version);
        // No update server: the start-up runs, the update fails at once (exit status 1).
        ASSERT_EQ(RunAndWait((scratch_.path() / "TarvekLauncher.exe").string(),
                             {"--headless", "--update-url", "http://127.0.0.1:9/"}),
                  1);
    }

    ScratchDir scratch_;
    std::string value_name_;
};

TEST_F(CompatibilityLayerTest, WrittenOnWindows81) {
    RunLauncherOnWindows("win81");
    const auto value = ReadValue(kCompatibilityLayersKey, value_name_);
    ASSERT_TRUE(value) << "no value named " << value_name_;
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value->data, std::string(kCompatibilityLayersValue, 65)) << "NUL included";
}

TEST_F(CompatibilityLayerTest, NotWrittenOnWindows7AndAnOldOneStays) {
    RunLauncherOnWindows("win7");
    EXPECT_FALSE(ReadValue(kCompatibilityLayersKey, value_name_));

    SetString(kCompatibilityLayersKey, value_name_, "an earlier value");
    RunLauncherOnWindows("win7");
    const auto value = ReadValue(kCompatibilityLayersKey, value_name_);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->data, std::string("an earlier value", 17));
}

}  // namespace
