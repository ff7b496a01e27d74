#include "tests/support/live_dialog_win32.h"

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/png_writer.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr char kDialogClass[] = "#32770";
constexpr char kDialogCaption[] = "Kestrival Tarvek Launcher";
constexpr int kStatusLineId = 1002;
constexpr int kMessageBoxTextId = 0xFFFF;
// A window of another process answers a sent message within this, or is taken as hung.
constexpr UINT kSendTimeoutMs = 10000;

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof(name));
    return name;
}

std::string CaptionOf(HWND window) {
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof(caption));
    return caption;
}

// A message sent to a window of another process, which is served while that process
// waits in any message loop (a message box's included). 0 when it did not answer.
LRESULT SendTo(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wparam, lparam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                             &result)) {
        return 0;
    }
    return static_cast<LRESULT>(result);
}

// The text of any window, asked of its own process (WM_GETTEXT).
std::string TextOf(HWND window) {
    if (!window) return "";
    const auto length = static_cast<std::size_t>(SendTo(window, WM_GETTEXTLENGTH));
    std::string text(length + 1, '\0');
    const auto copied = static_cast<std::size_t>(
        SendTo(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(copied < length ? copied : length);
    return text;
}

template <typename Accept>
struct WindowSearch {
    DWORD process_id;
    Accept* accept;
    std::vector<HWND> found;
};

// EnumWindows' callback. A named CALLBACK function rather than a lambda: on 32-bit Windows
// the callback is __stdcall, which a lambda's conversion to a function pointer cannot give.
template <typename Accept>
BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    auto& s = *reinterpret_cast<WindowSearch<Accept>*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == s.process_id && IsWindowVisible(window) && (*s.accept)(window)) {
        s.found.push_back(window);
    }
    return TRUE;
}

// The visible top-level windows of one process that `accept` takes, in z-order.
template <typename Accept>
std::vector<HWND> TopLevelWindowsOf(DWORD process_id, Accept accept) {
    WindowSearch<Accept> search{process_id, &accept, {}};
    EnumWindows(&CollectWindow<Accept>, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Polls for the first window that `find` returns.
template <typename Find>
HWND PollForWindow(Find find, int timeout_ms) {
    HWND window = nullptr;
    WaitUntil(
        [&] {
            window = find();
            return window != nullptr;
        },
        timeout_ms);
    return window;
}

}  // namespace

// --- The launcher's process -------------------------------------------------------------

LiveProcess::LiveProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& directory,
                         const std::filesystem::path& error_file) {
    std::string command_line = Quoted(program.string());
    for (const std::string& arg : args)
        command_line += " " + Quoted(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    HANDLE error = INVALID_HANDLE_VALUE;
    if (!error_file.empty()) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        error = CreateFileA(error_file.string().c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = error;
    }
    PROCESS_INFORMATION info{};
    const std::string dir = directory.string();
    const BOOL started =
        CreateProcessA(nullptr, command_line.data(), nullptr, nullptr,
                       error != INVALID_HANDLE_VALUE, 0, nullptr, dir.c_str(), &startup, &info);
    if (error != INVALID_HANDLE_VALUE) CloseHandle(error);
    if (!started) return;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
}

LiveProcess::~LiveProcess() {
    End();
    if (process_) CloseHandle(process_);
}

bool LiveProcess::Running() const {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

std::optional<int> LiveProcess::WaitForExit(int timeout_ms) {
    if (!process_) return std::nullopt;
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

void LiveProcess::End() {
    if (!Running()) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10000);
}

// --- The launcher's dialog ------------------------------------------------------------

LiveDialog LiveDialog::Find(DWORD process_id, int timeout_ms) {
    const auto is_dialog = [](HWND window) {
        return ClassOf(window) == kDialogClass && CaptionOf(window) == kDialogCaption &&
               GetDlgItem(window, kStatusLineId) != nullptr;
    };
    return LiveDialog(PollForWindow(
        [&]() -> HWND {
            const std::vector<HWND> found = TopLevelWindowsOf(process_id, is_dialog);
            return found.empty() ? nullptr : found.front();
        },
        timeout_ms));
}

bool LiveDialog::Exists() const {
    return window_ && IsWindow(window_);
}

bool LiveDialog::Visible(int id) const {
    const HWND control = Control(id);
    return control && IsWindowVisible(control);
}

bool LiveDialog::Enabled(int id) const {
    const HWND control = Control(id);
    return control && IsWindowEnabled(control);
}

bool LiveDialog::Checked(int id) const {
    return SendTo(Control(id), BM_GETCHECK) == BST_CHECKED;
}

std::string LiveDialog::Text(int id) const {
    return TextOf(Control(id));
}

int LiveDialog::BarPosition(int id) const {
    return static_cast<int>(SendTo(Control(id), PBM_GETPOS));
}

void LiveDialog::Click(int id) const {
    PostMessageA(Control(id), BM_CLICK, 0, 0);
}

void LiveDialog::PressKey(UINT virtual_key) const {
    // The dialog's message loop reads keys of the dialog and its controls (IsDialogMessage).
    PostMessageA(window_, WM_KEYDOWN, virtual_key, 1);
    PostMessageA(window_, WM_KEYUP, virtual_key, 1 | (3u << 30));
}

void LiveDialog::Close() const {
    PostMessageA(window_, WM_CLOSE, 0, 0);
}

// --- Message boxes --------------------------------------------------------------------

LiveMessageBox LiveMessageBox::Find(DWORD process_id, HWND dialog, int timeout_ms) {
    const auto is_box = [&](HWND window) {
        return window != dialog && ClassOf(window) == kDialogClass;
    };
    LiveMessageBox box;
    box.window = PollForWindow(
        [&]() -> HWND {
            const std::vector<HWND> found = TopLevelWindowsOf(process_id, is_box);
            return found.empty() ? nullptr : found.front();
        },
        timeout_ms);
    if (box.window) {
        box.caption = CaptionOf(box.window);
        box.text = TextOf(GetDlgItem(box.window, kMessageBoxTextId));
    }
    return box;
}

void LiveMessageBox::PressOk() const {
    PostMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
}

// --- Screenshots ----------------------------------------------------------------------

std::string ArtifactPath(const std::string& name) {
    const char* dir = std::getenv("TARVEK_TEST_ARTIFACTS");
    if (!dir || !*dir) return "";
    return HostPath(std::string(dir) + "/" + name);
}

namespace {

// A 24-bit DIB's rows (blue, green, red, each row padded to four bytes) as RGB.
RgbImage FromDibRows(const std::uint8_t* bits, int width, int height) {
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    RgbImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    std::uint8_t* out = image.pixels.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* pixel = bits + y * stride;
        for (int x = 0; x < width; ++x, pixel += 3) {
            *out++ = pixel[2];
            *out++ = pixel[1];
            *out++ = pixel[0];
        }
    }
    return image;
}

BITMAPINFO TopDownRgbInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // negative: the first row is the top one
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The screen's pixels in `rect`, copied into a DIB section and from there into `image`.
bool CaptureScreen(const RECT& rect, RgbImage& image) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return false;
    const BITMAPINFO info = TopDownRgbInfo(width, height);
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (memory && bitmap && bits) {
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        GdiFlush();
        SelectObject(memory, previous);
    }
    if (copied) image = FromDibRows(static_cast<const std::uint8_t*>(bits), width, height);
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return copied;
}

// Brings `window` to the top and has its process paint it now (the paint messages are
// sent, so this returns once they were handled).
void PaintOnTop(HWND window) {
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Wine copies a window's pixels to the screen some time after they were painted (when its
// thread next waits for messages, or every 50 ms while it is busy), and nothing tells
// another process when that happened. So capture until two captures a moment apart
// agree; of a window that keeps changing (a moving progress bar) the last one is taken.
bool CaptureSettled(HWND window, RgbImage& image) {
    constexpr int kAttempts = 10;
    constexpr auto kApart = std::chrono::milliseconds(100);
    std::vector<std::uint8_t> previous;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::this_thread::sleep_for(kApart);
        RECT rect{};
        if (!GetWindowRect(window, &rect) || !CaptureScreen(rect, image)) return false;
        if (image.pixels == previous) break;
        previous = image.pixels;
    }
    return true;
}

}  // namespace

bool SaveWindowScreenshot(HWND window, const std::string& path) {
    // A busy machine has been seen to miss once; a picture is worth another try.
    for (int attempt = 0; attempt < 3; ++attempt) {
        PaintOnTop(window);
        RgbImage image;
        if (!CaptureSettled(window, image)) {
            std::fprintf(stderr, "screenshot %s: no capture of the window (error %lu)\n",
                         path.c_str(), GetLastError());
        } else if (!SavePng(image, path)) {
            std::fprintf(stderr, "screenshot %s: %ux%u picture not written (error %lu)\n",
                         path.c_str(), static_cast<unsigned>(image.width),
                         static_cast<unsigned>(image.height), GetLastError());
        } else {
            return true;
        }
    }
    return false;
}
