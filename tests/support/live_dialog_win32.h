// The launcher's real dialog, driven from a test the way a player drives it (Windows, and
// Wine on a virtual screen): the launcher as a process of its own, its dialog and message
// boxes found among the desktop's windows, controls read and clicked by their ids, and
// screenshots of a window saved as PNG files for people to look at.
//
// Every wait polls, bounded by a timeout: Wine is slow to start processes and windows.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// --- The launcher's process -------------------------------------------------------------

// A program started in a directory of the test's choosing; ended, if still running, when
// the object goes. With `error_file`, its standard error goes there.
class LiveProcess {
public:
    LiveProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& directory,
                const std::filesystem::path& error_file = {});
    ~LiveProcess();
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

    bool Started() const { return process_ != nullptr; }
    DWORD Id() const { return id_; }
    bool Running() const;
    // The exit code once the process has ended, or nothing when it still runs after
    // `timeout_ms`.
    std::optional<int> WaitForExit(int timeout_ms = 60000);
    void End();

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// --- The launcher's dialog ------------------------------------------------------------

// The dialog of one process: the top-level "#32770" window captioned "Kestrival Tarvek
// Launcher" that holds the status line (control 1002).
class LiveDialog {
public:
    LiveDialog() = default;  // no dialog
    // Polls for the dialog of process `process_id`; an invalid dialog when none showed.
    static LiveDialog Find(DWORD process_id, int timeout_ms = 60000);

    bool Valid() const { return window_ != nullptr; }
    HWND Window() const { return window_; }
    // Whether the window still exists (the dialog ends by being destroyed).
    bool Exists() const;

    // A control by its id, as the player sees it.
    bool Visible(int id) const;  // shown, in a shown dialog
    bool Enabled(int id) const;
    bool Checked(int id) const;  // BM_GETCHECK
    std::string Text(int id) const;
    int BarPosition(int id) const;  // PBM_GETPOS

    // Clicks a button. The click is posted, not sent: a click may open a modal message
    // box, which would otherwise hold the test until someone closed it.
    void Click(int id) const;
    // A key pressed while the dialog has the keyboard (Escape, Enter).
    void PressKey(UINT virtual_key) const;
    // The close box.
    void Close() const;

private:
    explicit LiveDialog(HWND window) : window_(window) {}
    HWND Control(int id) const { return GetDlgItem(window_, id); }

    HWND window_ = nullptr;
};

// --- Message boxes --------------------------------------------------------------------

struct LiveMessageBox {
    HWND window = nullptr;
    std::string caption;
    std::string text;  // the static text (control 0xFFFF), Windows-1252

    // Polls for a message box of process `process_id`: a top-level "#32770" window other
    // than `dialog` (which may be null). An invalid box (null window) when none showed.
    static LiveMessageBox Find(DWORD process_id, HWND dialog, int timeout_ms = 60000);
    // Presses its OK button; the box then goes (see Gone).
    void PressOk() const;
    bool Gone() const { return !IsWindow(window); }
};

// --- Screenshots ----------------------------------------------------------------------

// Where a test keeps a file for people to look at: `name` in the directory that
// TARVEK_TEST_ARTIFACTS names (a host path), as this program sees it; empty when the
// variable is not set, and then nothing is kept.
std::string ArtifactPath(const std::string& name);

// Saves what the screen shows in `window`'s rectangle (frame and title bar included) as a
// PNG file; false when it could not. The window should be on top: whatever covers it is
// captured too.
bool SaveWindowScreenshot(HWND window, const std::string& path);
