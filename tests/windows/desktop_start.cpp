// Starts a program as the desktop starts a windowed one: with no console and
// no standard handles, in the given working folder. Writes to its own stdout,
// as UTF-8, one line for each message box the program shows ("box TITLE",
// a tab, and its text with each line break as "\n"), closing each with its
// OK button, and "status N" once the program has ended ("status none" when it
// is still running after a minute: it is ended then).
//   desktop_start.exe PROGRAM FOLDER

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <iterator>
#include <set>
#include <string>

namespace {

HANDLE out = nullptr;

void write_line(const std::wstring& line)
{
    const std::wstring whole = line + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, whole.data(), int(whole.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, whole.data(), int(whole.size()), bytes.data(), size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(out, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

// The text of a window of another process, asked of the window itself.
std::wstring text_of(HWND window)
{
    wchar_t text[4096] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, WPARAM(std::size(text)), LPARAM(text), SMTO_ABORTIFHUNG, 5000, &copied);
    std::wstring result;
    for (size_t at = 0; at < size_t(copied); ++at) {
        if (text[at] == L'\r' && at + 1 < size_t(copied) && text[at + 1] == L'\n')
            continue;
        result += text[at] == L'\n' ? std::wstring(L"\\n") : std::wstring(1, text[at]);
    }
    return result;
}

struct search {
    DWORD process;
    std::set<HWND>* seen;
};

// A message box is a dialog of the class "#32770"; its text is the control 0xFFFF.
BOOL CALLBACK close_message_boxes(HWND window, LPARAM data)
{
    const auto* wanted = reinterpret_cast<const search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t type[64] = {};
    GetClassNameW(window, type, int(std::size(type)));
    if (process != wanted->process || !IsWindowVisible(window) || std::wstring(type) != L"#32770"
        || wanted->seen->count(window))
        return TRUE;
    wanted->seen->insert(window);
    HWND text = GetDlgItem(window, 0xFFFF);
    write_line(L"box " + text_of(window) + L"\t" + (text ? text_of(text) : std::wstring()));
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

} // namespace

int main()
{
    out = GetStdHandle(STD_OUTPUT_HANDLE);
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args || count != 3) {
        write_line(L"usage: desktop_start.exe PROGRAM FOLDER");
        return 2;
    }
    // The desktop has no console for the program to reach.
    FreeConsole();
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = start.hStdOutput = start.hStdError = nullptr;
    PROCESS_INFORMATION started = {};
    std::wstring command = L"\"" + std::wstring(args[1]) + L"\"";
    if (!CreateProcessW(args[1], command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, args[2], &start,
                        &started)) {
        write_line(L"cannot start " + std::wstring(args[1]));
        return 2;
    }
    std::set<HWND> seen;
    search wanted{started.dwProcessId, &seen};
    // Shorter than the test's own wait for this launcher, so that a program
    // that hangs is ended here and said to, not left on the display.
    const ULONGLONG deadline = GetTickCount64() + 40000;
    while (WaitForSingleObject(started.hProcess, 100) == WAIT_TIMEOUT) {
        EnumWindows(&close_message_boxes, LPARAM(&wanted));
        if (GetTickCount64() > deadline) {
            TerminateProcess(started.hProcess, 99);
            write_line(L"status none");
            return 1;
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    write_line(L"status " + std::to_wstring(status));
    return 0;
}
