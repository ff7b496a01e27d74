// The self-update across three processes, under Wine, with the real dialog: a release whose
// launcher line names a newer build of the launcher, served by nginx.
//
//  1. The installed launcher, started as a player starts it (the dialog, with the release's
//     --update-url), fetches and checks TarvekLauncher_2.exe, says "Restarting to
//     self-update..." in a message box, starts the new launcher once the box is answered,
//     and ends.
//  2. TarvekLauncher_2.exe copies itself over TarvekLauncher.exe, starts it and ends.
//  3. The new TarvekLauncher.exe deletes TarvekLauncher_2.exe, finds itself current and
//     shows the options layout.
//
// The newer build is a second build of the launcher's own sources, one patch version later
// in its version information (tests/CMakeLists.txt): a working launcher whose bytes, and so
// whose checksum in the patch list, differ from the installed one's.
//
// Steps 2 and 3 pass the first launcher's command line on, so the third process asks the
// release's URL again, not the build's default one (TARVEK_UPDATE_URL), whose host does not
// exist. To catch a launcher that lost its arguments the test publishes the release a
// second time at that URL's path on nginx and names nginx as the HTTP proxy in the
// environment (http_proxy) that the three processes inherit: libcurl honours that variable
// in every build, and nginx serves a request for "http://<any host>/launcher/Patch.txt"
// from its own /launcher/. Such a launcher would then still work, and the access log
// shows which URL each step asked.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "core/build_config.h"
#include "publisher/publisher.h"
#include "tests/support/live_dialog_win32.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "tests_config.h"
#include "ui/control_ids.h"

namespace fs = std::filesystem;

namespace {

constexpr int kVersion = 12;
constexpr char kCaption[] = "Kestrival Tarvek Launcher";

// The path of the build's default update URL below the server ("launcher/"); nothing
// when that URL is not plain HTTP below a directory, which a proxy cannot stand in for.
std::optional<std::string> DefaultUrlPath() {
    const std::string url = TARVEK_DEFAULT_UPDATE_URL;
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    const std::size_t slash = url.find('/', scheme.size());
    if (slash == std::string::npos || slash + 1 >= url.size()) return std::nullopt;
    return url.substr(slash + 1);
}

// An environment variable of this process, and so of every program it starts, for the
// object's life.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        char old[1024];
        const DWORD length = GetEnvironmentVariableA(name, old, sizeof(old));
        if (length > 0 && length < sizeof(old)) old_ = std::string(old, length);
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableA(name_, old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string Normalised(std::string path) {
    for (char& c : path)
        c = static_cast<char>(c == '/' ? '\\' : std::tolower(static_cast<unsigned char>(c)));
    return path;
}

// A running process of `program` other than `except`: the third launcher, which the
// second started through the shell. 0 when none.
DWORD RunningProcessOf(const fs::path& program, DWORD except) {
    const std::string wanted = Normalised(fs::absolute(program).string());
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    DWORD found = 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more && !found;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == except) continue;
        const HANDLE process =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        char image[MAX_PATH * 2];
        DWORD size = sizeof(image);
        if (QueryFullProcessImageNameA(process, 0, image, &size) && Normalised(image) == wanted) {
            found = entry.th32ProcessID;
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

// A process that the test did not start, watched from the moment it was found, so that
// its end is seen however soon it comes.
class FoundProcess {
public:
    explicit FoundProcess(DWORD id)
        : handle_(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {}
    ~FoundProcess() {
        if (handle_) CloseHandle(handle_);
    }
    FoundProcess(const FoundProcess&) = delete;
    FoundProcess& operator=(const FoundProcess&) = delete;

    bool Watched() const { return handle_ != nullptr; }
    // Its exit code once it has ended; nothing when it still runs after `timeout_ms`.
    std::optional<int> WaitForExit(int timeout_ms = 60000) const {
        DWORD code = 0;
        if (!handle_ ||
            WaitForSingleObject(handle_, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(handle_, &code)) {
            return std::nullopt;
        }
        return static_cast<int>(code);
    }

private:
    HANDLE handle_;
};

// The access log's URIs (query left off) that begin with `prefix`, oldest first.
std::vector<std::string> LoggedUris(const std::string& prefix) {
    std::vector<std::string> uris;
    std::istringstream log(NginxFixture::Get().ReadAccessLog());
    for (std::string line; std::getline(log, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        uris.push_back(line.substr(0, line.find_first_of("? ")));
    }
    return uris;
}

// What a dialog stuck on its way shows, for a failure's message.
std::string DescribeDialog(DWORD process_id, const LiveDialog& dialog) {
    const LiveMessageBox box = LiveMessageBox::Find(process_id, dialog.Window(), 2000);
    return "status line \"" + dialog.Text(control::kStatusLine) + "\"" +
           (box.window ? ", message box \"" + box.text + "\"" : std::string());
}

void KeepScreenshot(HWND window, const std::string& name) {
    const std::string path = ArtifactPath(name);
    if (!path.empty()) {
        EXPECT_TRUE(SaveWindowScreenshot(window, path)) << path;
    }
}

class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> default_path = DefaultUrlPath();
        if (!default_path) {
            GTEST_SKIP() << "the default update URL is not plain HTTP";
        }
        default_site_ = (NginxFixture::Get().www / *default_path).parent_path();
        default_uri_ = "/" + *default_path;

        installed_ = ReadFile(HostPath(TARVEK_LAUNCHER_EXE));
        newer_ = ReadFile(HostPath(TARVEK_NEWER_LAUNCHER_EXE));
        ASSERT_FALSE(installed_.empty());
        ASSERT_FALSE(newer_.empty());
        ASSERT_NE(installed_, newer_) << "the newer build must differ from the installed one";

        game_ = scratch_.path() / "game";
        fs::create_directories(game_);
        WriteFile(game_ / "TarvekLauncher.exe", installed_);
        fs::current_path(game_);

        files_["Tarvek.exe"] = PseudoRandomContent(40 * 1024, 1);
        files_["DATA/a.pak"] = PseudoRandomContent(70 * 1024 + 5, 2);
        const fs::path release = scratch_.path() / "release";
        for (const auto& [name, content] : files_) {
            fs::create_directories((release / name).parent_path());
            WriteFile(release / name, content);
        }
        ASSERT_NO_FATAL_FAILURE(Publish(release, site_.dir / "r1"));
        ASSERT_NO_FATAL_FAILURE(Publish(release, default_site_));
    }

    void TearDown() override {
        if (!default_site_.empty()) fs::remove_all(default_site_);
    }

    void Publish(const fs::path& release, const fs::path& output) {
        PublishRequest request;
        request.release_dir = release;
        request.version = kVersion;
        request.launcher_file = HostPath(TARVEK_NEWER_LAUNCHER_EXE);
        request.output_dir = output;
        request.force = true;  // an interrupted run may have left the default site behind
        const PublishResult result = ::Publish(request);
        ASSERT_EQ(result.error, "") << output;
    }

    // Files of the release that the game directory does not hold as released.
    std::vector<std::string> Mismatches() const {
        std::vector<std::string> wrong;
        for (const auto& [name, content] : files_) {
            if (ReadFile(name) != content) wrong.push_back(name);
        }
        return wrong;
    }

    ScratchDir scratch_;
    NginxSite site_ = NginxFixture::Get().NewSite(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path game_, default_site_;
    std::string default_uri_;  // "/launcher/"
    std::string installed_, newer_;
    std::map<std::string, std::string> files_;
};

TEST_F(SelfUpdateTest, TheNewLauncherTakesTheOldOnesPlaceAcrossThreeProcesses) {
    const ScopedVariable proxy("http_proxy", NginxFixture::Get().http_base);

    // 1. The installed launcher downloads the new one, says so, starts it and ends.
    LiveProcess first(game_ / "TarvekLauncher.exe", {"--update-url", site_.url + "r1/"}, game_);
    ASSERT_TRUE(first.Started());
    const LiveDialog first_dialog = LiveDialog::Find(first.Id());
    ASSERT_TRUE(first_dialog.Valid()) << "the first launcher showed no dialog";
    const LiveMessageBox box = LiveMessageBox::Find(first.Id(), first_dialog.Window());
    ASSERT_TRUE(box.window) << DescribeDialog(first.Id(), first_dialog);
    EXPECT_EQ(box.caption, kCaption);
    ASSERT_EQ(box.text, "Restarting to self-update...");
    KeepScreenshot(box.window, "self_update_restarting.png");
    // While the box waits for the player, the checked new launcher lies beside the old one.
    EXPECT_EQ(ReadFile("TarvekLauncher_2.exe"), newer_);
    EXPECT_EQ(ReadFile("TarvekLauncher.exe"), installed_);
    box.PressOk();
    ASSERT_EQ(first.WaitForExit(), exit_status::kRestarted);
    EXPECT_EQ(LoggedUris(site_.path),
              (std::vector<std::string>{site_.path + "r1/Patch.txt",
                                        site_.path + "r1/TarvekLauncher_2.exe.zip"}))
        << "the first launcher ends before the game's files";

    // 2. TarvekLauncher_2.exe puts itself in place of TarvekLauncher.exe and starts it.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile("TarvekLauncher.exe") == newer_; }))
        << "TarvekLauncher.exe was not replaced by the new build";
    DWORD third_id = 0;
    ASSERT_TRUE(WaitUntil([&] {
        third_id = RunningProcessOf(game_ / "TarvekLauncher.exe", first.Id());
        return third_id != 0;
    })) << "no launcher was started in the first one's place";

    // 3. The new launcher cleans up, asks the release's URL again and finds itself current.
    const FoundProcess third_process(third_id);
    ASSERT_TRUE(third_process.Watched());
    const LiveDialog third = LiveDialog::Find(third_id);
    ASSERT_TRUE(third.Valid()) << "the new launcher showed no dialog";
    ASSERT_TRUE(WaitUntil([&] { return third.Visible(control::kLaunchGame); }))
        << "the options layout never showed: " << DescribeDialog(third_id, third);
    KeepScreenshot(third.Window(), "self_update_options.png");
    EXPECT_FALSE(third.Visible(control::kStatusLine));
    EXPECT_FALSE(fs::exists("TarvekLauncher_2.exe"));
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    EXPECT_TRUE(WaitUntil([&] { return LoggedUris(site_.path).size() >= 3; }));
    const std::vector<std::string> asked = LoggedUris(site_.path);
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(asked[2], site_.path + "r1/Patch.txt") << "the command line was not passed on";
    EXPECT_EQ(std::count(asked.begin(), asked.end(), site_.path + "r1/TarvekLauncher_2.exe.zip"), 1)
        << "the new launcher found itself current";
    EXPECT_EQ(LoggedUris(default_uri_), std::vector<std::string>{})
        << "a launcher of the hand-off asked the default update URL";

    // The player closes the window; the new build stays, the hand-off's copy is gone.
    third.Close();
    EXPECT_EQ(third_process.WaitForExit(), exit_status::kOptionsReached);
    EXPECT_EQ(ReadFile("TarvekLauncher.exe"), newer_);
    EXPECT_FALSE(fs::exists("TarvekLauncher_2.exe"));
}

}  // namespace
