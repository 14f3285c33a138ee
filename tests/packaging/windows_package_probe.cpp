// What Windows itself reads from an installation, printed as UTF-8 lines for the package
// test (tests/packaging/windows_packages_test.sh):
//   package_probe shortcut FILE.lnk   target=, arguments=, working_dir=, icon= (IShellLinkW)
//   package_probe key HKLM\SUBKEY     name=value for each value (dword:N for numbers);
//                 key HKCU\SUBKEY     exit status 3 when the key does not exist
//   package_probe folder NAME         a known folder: common-programs, public-desktop,
//                                     program-files, programs, desktop, local-app-data
//   package_probe manifest FILE       the manifest FILE carries (resource 1 of RT_MANIFEST)
//   package_probe texts TITLE         waits (up to 60 s) for a visible top-level window whose
//                                     title starts with TITLE and prints its title, then
//                                     the text of each child window that has one, a check
//                                     box's or radio button's after "[x] " or "[ ] "
//   package_probe press TITLE BUTTON  clicks the button BUTTON of that window, as a user's
//                                     click does (BM_CLICK): an ID (1: Next, Install,
//                                     Finish) or the text of a control on its page; exit
//                                     status 3 when the window or the button is not there
//   package_probe wait PROGRAM ARGS   runs PROGRAM and waits until it and every process it
//                                     started have ended (an NSIS uninstaller hands its
//                                     work to a copy of itself and returns at once); exit
//                                     status: PROGRAM's
//   package_probe close TITLE         asks the top-level windows whose title starts with
//                                     TITLE to close (WM_CLOSE, as the title bar's X does);
//                                     exit status 3 when there is none
#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void write_utf8_line(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    bytes += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
}

int fail(const std::wstring& what, long code) {
    fwprintf(stderr, L"package_probe: %ls (0x%lx)\n", what.c_str(), code);
    return 1;
}

int print_shortcut(const wchar_t* path) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        return fail(L"CoInitializeEx", 0);
    }
    IShellLinkW* link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link));
    if (FAILED(hr)) {
        return fail(L"CoCreateInstance(ShellLink)", hr);
    }
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (FAILED(hr)) {
        return fail(L"IPersistFile", hr);
    }
    hr = file->Load(path, STGM_READ);
    if (FAILED(hr)) {
        return fail(std::wstring(L"cannot load ") + path, hr);
    }
    wchar_t text[MAX_PATH * 4];
    // The target as the shell opens it: from the item list, which holds the folders' and
    // the file's own (Unicode) names. The link's other copy of the path is in the ANSI
    // code page, and wine writes no Unicode twin of it: lossy for characters outside it.
    PIDLIST_ABSOLUTE items = nullptr;
    if (SUCCEEDED(link->GetIDList(&items)) && items && SHGetPathFromIDListW(items, text)) {
        write_utf8_line(std::wstring(L"target=") + text);
    }
    CoTaskMemFree(items);
    if (SUCCEEDED(link->GetArguments(text, MAX_PATH * 4))) {
        write_utf8_line(std::wstring(L"arguments=") + text);
    }
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH * 4))) {
        write_utf8_line(std::wstring(L"working_dir=") + text);
    }
    int icon_index = 0;
    if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH * 4, &icon_index))) {
        write_utf8_line(std::wstring(L"icon=") + text + L"," + std::to_wstring(icon_index));
    }
    file->Release();
    link->Release();
    CoUninitialize();
    return 0;
}

int print_key(const wchar_t* name) {
    const std::wstring full = name;
    const size_t root_length = 5;  // "HKLM\\" or "HKCU\\"
    const std::wstring root = full.substr(0, root_length);
    HKEY hive = nullptr;
    if (root == L"HKLM\\") {
        hive = HKEY_LOCAL_MACHINE;
    } else if (root == L"HKCU\\") {
        hive = HKEY_CURRENT_USER;
    } else {
        return fail(L"only HKLM\\... and HKCU\\... keys", 0);
    }
    HKEY key = nullptr;
    const LSTATUS opened =
        RegOpenKeyExW(hive, full.c_str() + root_length, 0, KEY_READ | KEY_WOW64_64KEY, &key);
    if (opened == ERROR_FILE_NOT_FOUND) {
        return 3;
    }
    if (opened != ERROR_SUCCESS) {
        return fail(L"RegOpenKeyExW", opened);
    }
    for (DWORD index = 0;; ++index) {
        wchar_t value_name[16384];
        DWORD name_size = 16384;
        DWORD type = 0;
        BYTE data[65536];
        DWORD data_size = sizeof data - sizeof(wchar_t);
        const LSTATUS status =
            RegEnumValueW(key, index, value_name, &name_size, nullptr, &type, data, &data_size);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            return fail(L"RegEnumValueW", status);
        }
        std::wstring line = std::wstring(value_name, name_size) + L"=";
        if (type == REG_DWORD) {
            DWORD number = 0;
            memcpy(&number, data, sizeof number);
            line += L"dword:" + std::to_wstring(number);
        } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
            std::wstring text(reinterpret_cast<const wchar_t*>(data), data_size / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') {
                text.pop_back();
            }
            line += text;
        } else {
            line += L"type:" + std::to_wstring(type);
        }
        write_utf8_line(line);
    }
    RegCloseKey(key);
    return 0;
}

int print_folder(const std::wstring& name) {
    const KNOWNFOLDERID* id = nullptr;
    if (name == L"common-programs") {
        id = &FOLDERID_CommonPrograms;
    } else if (name == L"public-desktop") {
        id = &FOLDERID_PublicDesktop;
    } else if (name == L"program-files") {
        id = &FOLDERID_ProgramFilesX64;
    } else if (name == L"programs") {
        id = &FOLDERID_Programs;
    } else if (name == L"desktop") {
        id = &FOLDERID_Desktop;
    } else if (name == L"local-app-data") {
        id = &FOLDERID_LocalAppData;
    } else {
        return fail(L"unknown folder " + name, 0);
    }
    wchar_t* path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(*id, 0, nullptr, &path);
    if (FAILED(hr)) {
        return fail(L"SHGetKnownFolderPath", hr);
    }
    write_utf8_line(path);
    CoTaskMemFree(path);
    return 0;
}

// The arguments after PROGRAM, joined by the C runtime's rules (none of ours need quotes
// inside, so quoting each that holds a blank is enough).
std::wstring command_line(int argc, wchar_t** argv, int first) {
    std::wstring line;
    for (int i = first; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (!line.empty()) {
            line += L' ';
        }
        const bool quote = arg.find(L' ') != std::wstring::npos && arg.rfind(L"/D=", 0) != 0;
        line += quote ? L"\"" + arg + L"\"" : arg;
    }
    return line;
}

// Whether a process of the job is still one of ours: anything but the system's own
// (wine starts its desktop and services from the first program of a fresh server, and
// those stay).
bool runs_outside_system_folder(DWORD pid, const std::wstring& system_folder) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        return false;  // already gone
    }
    wchar_t image[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    const bool named = QueryFullProcessImageNameW(process, 0, image, &size) != 0;
    DWORD status = 0;
    const bool running = GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
    CloseHandle(process);
    if (!running) {
        return false;
    }
    return !named || CompareStringOrdinal(image, static_cast<int>(system_folder.size()),
                                          system_folder.c_str(), -1, TRUE) != CSTR_EQUAL;
}

int run_and_wait(int argc, wchar_t** argv) {
    // Under wine the desktop process starts with the first program that needs it; started
    // from inside the job, the uninstaller's copy was not seen in it. Start it here.
    GetDesktopWindow();
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        return fail(L"CreateJobObjectW", static_cast<long>(GetLastError()));
    }
    std::wstring line = command_line(argc, argv, 2);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[2], line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process)) {
        return fail(std::wstring(L"cannot start ") + argv[2], static_cast<long>(GetLastError()));
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);

    wchar_t windows_folder[MAX_PATH];
    GetSystemWindowsDirectoryW(windows_folder, MAX_PATH);
    const std::wstring system_folder = std::wstring(windows_folder) + L"\\";
    // Then the processes it started, which belong to the job too.
    for (int tick = 0; tick < 1200; ++tick) {
        struct {
            JOBOBJECT_BASIC_PROCESS_ID_LIST list;
            ULONG_PTR more_ids[255];
        } ids{};
        ids.list.NumberOfAssignedProcesses = 256;
        if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids,
                                       nullptr)) {
            return fail(L"QueryInformationJobObject", static_cast<long>(GetLastError()));
        }
        bool ours_running = false;
        for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
            const auto pid = static_cast<DWORD>(ids.list.ProcessIdList[i]);
            ours_running = ours_running || runs_outside_system_folder(pid, system_folder);
        }
        if (!ours_running) {
            return static_cast<int>(status);
        }
        Sleep(100);
    }
    return fail(L"the processes it started did not end within two minutes", 0);
}

int print_manifest(const wchar_t* path) {
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        return fail(std::wstring(L"cannot load ") + path, static_cast<long>(GetLastError()));
    }
    // RT_MANIFEST, in its wide spelling
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    if (!loaded) {
        return fail(L"no manifest", static_cast<long>(GetLastError()));
    }
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    const std::string text(bytes, SizeofResource(module, resource));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
    FreeLibrary(module);
    return 0;
}

// The visible top-level windows whose title starts with title_start.
std::vector<HWND> windows_titled(const std::wstring& title_start) {
    struct Search {
        std::wstring title_start;
        std::vector<HWND> found;
    } search{title_start, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            wchar_t title[1024];
            const int length = GetWindowTextW(window, title, 1024);
            if (length > 0 && IsWindowVisible(window) &&
                std::wstring(title, static_cast<size_t>(length)).rfind(search.title_start, 0) ==
                    0) {
                search.found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND wait_for_top_level(const std::wstring& title_start) {
    for (int tick = 0; tick < 600; ++tick) {
        const std::vector<HWND> found = windows_titled(title_start);
        if (!found.empty()) {
            return found.front();
        }
        Sleep(100);
    }
    return nullptr;
}

// The state a check box or radio button shows, or "" for any other control.
std::wstring check_mark(HWND control) {
    wchar_t class_name[64];
    if (!GetClassNameW(control, class_name, 64) || std::wstring(class_name) != L"Button") {
        return L"";
    }
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE)) & BS_TYPEMASK;
    if (style != BS_CHECKBOX && style != BS_AUTOCHECKBOX && style != BS_RADIOBUTTON &&
        style != BS_AUTORADIOBUTTON) {
        return L"";
    }
    return SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"[x] " : L"[ ] ";
}

// What the user reads in a window: a message box's text is its static control's, a
// wizard page's its labels', buttons' and fields'.
int print_texts(const std::wstring& title_start) {
    HWND window = wait_for_top_level(title_start);
    if (!window) {
        return 3;
    }
    wchar_t text[4096];
    GetWindowTextW(window, text, 4096);
    write_utf8_line(text);
    EnumChildWindows(
        window,
        [](HWND child, LPARAM) -> BOOL {
            // WM_GETTEXT: GetWindowTextW leaves out another program's edit fields.
            wchar_t child_text[4096] = L"";
            DWORD_PTR length = 0;
            if (IsWindowVisible(child) &&
                SendMessageTimeoutW(child, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(child_text),
                                    SMTO_ABORTIFHUNG, 5000, &length) &&
                length > 0) {
                write_utf8_line(check_mark(child) + child_text);
            }
            return TRUE;
        },
        0);
    return 0;
}

// Posted, not sent: a click that opens a message box must not hold the probe until the
// box is answered.
// The control among window's descendants whose text is text (a page's radio button).
HWND control_with_text(HWND window, const std::wstring& text) {
    struct Search {
        std::wstring text;
        HWND found = nullptr;
    } search{text};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            wchar_t child_text[1024] = L"";
            DWORD_PTR length = 0;
            if (SendMessageTimeoutW(child, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(child_text),
                                    SMTO_ABORTIFHUNG, 5000, &length) &&
                search.text == child_text) {
                search.found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// BUTTON: the ID of one of the window's own buttons, or the text of a control on its page.
int press_button(const std::wstring& title_start, const std::wstring& button_name) {
    HWND window = wait_for_top_level(title_start);
    if (!window) {
        return 3;
    }
    const bool by_id = button_name.find_first_not_of(L"0123456789") == std::wstring::npos;
    HWND button = by_id ? GetDlgItem(window, _wtoi(button_name.c_str()))
                        : control_with_text(window, button_name);
    if (!button || !IsWindowEnabled(button)) {
        return 3;
    }
    PostMessageW(button, BM_CLICK, 0, 0);
    return 0;
}

int close_windows(const std::wstring& title_start) {
    const std::vector<HWND> found = windows_titled(title_start);
    for (HWND window : found) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return found.empty() ? 3 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"shortcut") {
        return print_shortcut(argv[2]);
    }
    if (argc == 3 && std::wstring(argv[1]) == L"key") {
        return print_key(argv[2]);
    }
    if (argc == 3 && std::wstring(argv[1]) == L"folder") {
        return print_folder(argv[2]);
    }
    if (argc == 3 && std::wstring(argv[1]) == L"manifest") {
        return print_manifest(argv[2]);
    }
    if (argc == 3 && std::wstring(argv[1]) == L"texts") {
        return print_texts(argv[2]);
    }
    if (argc == 4 && std::wstring(argv[1]) == L"press") {
        return press_button(argv[2], argv[3]);
    }
    if (argc == 3 && std::wstring(argv[1]) == L"close") {
        return close_windows(argv[2]);
    }
    if (argc >= 3 && std::wstring(argv[1]) == L"wait") {
        return run_and_wait(argc, argv);
    }
    fwprintf(stderr,
             L"usage: package_probe shortcut FILE.lnk | key HKLM|HKCU\\SUBKEY | folder NAME | "
             L"manifest FILE | texts TITLE | press TITLE BUTTON | wait PROGRAM [ARGS...] | close "
             L"TITLE\n");
    return 2;
}
