// A screen reader's view of another program's window through Active Accessibility
// (oleacc), for the accessibility test of the real velqo-convert.exe:
//   msaa_client.exe tree TITLE          the window's tree from its client object, one
//                                       node a line in pre-order (format below)
//   msaa_client.exe press TITLE NAME [ROLE]  accDoDefaultAction on the first node so
//                                       named (and of that role, as a tree line has it)
//   msaa_client.exe select TITLE NAME [ROLE]  accSelect(take focus and selection) on it
//   msaa_client.exe add-selection TITLE NAME [ROLE]  accSelect(add selection) on it
//   msaa_client.exe selection TITLE NAME [ROLE]  the nodes its accSelection names
//   msaa_client.exe focus TITLE         the node accFocus names, as a tree line
//   msaa_client.exe watch TITLE         prints the window's WinEvents until standard
//                                       input ends: "event NAME" and the object's line
//   msaa_client.exe rows TITLE FIRST COUNT  the window's list: "count N", then the rows
//                                       FIRST.. (from 0) as a reader reads a child by
//                                       its index (accChild, then the accessors)
//   msaa_client.exe at TITLE X Y        the node at that screen point, as a tree line:
//                                       accHitTest from the window down, as
//                                       AccessibleObjectFromPoint does
//   msaa_client.exe time-rows TITLE COUNT  how long reading the names of the list's
//                                       first COUNT rows takes, and reading the names of
//                                       the window's first 10 controls the same way
//                                       (accChild from the parent, then accName): the
//                                       median of 5 rounds of each, in milliseconds
// TITLE: the start of a visible top-level window's title (waited for up to 60 s).
// A node's line, tab-separated: depth, role, name, value, states, default action,
// description, "left top width height". Texts are UTF-8; a line feed in a text is
// written as \n. Exit status 0 when it worked, 1 when not (the HRESULT is printed),
// 2 for a wrong call.
#include "top_window.h"

#include <ole2.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using velqo::test::to_utf8;
using velqo::test::wait_for_window;

// mingw's IID_IAccessible links to a jump stub, not the id (see the program's server).
const IID kIAccessible = __uuidof(IAccessible);

const char* role_name(long role) {
    static const std::map<long, const char*> names = {
        {ROLE_SYSTEM_WINDOW, "window"},
        {ROLE_SYSTEM_CLIENT, "client"},
        {ROLE_SYSTEM_DIALOG, "dialog"},
        {ROLE_SYSTEM_ALERT, "alert"},
        {ROLE_SYSTEM_GROUPING, "grouping"},
        {ROLE_SYSTEM_STATICTEXT, "static text"},
        {ROLE_SYSTEM_PUSHBUTTON, "push button"},
        {ROLE_SYSTEM_CHECKBUTTON, "check box"},
        {ROLE_SYSTEM_LIST, "list"},
        {ROLE_SYSTEM_LISTITEM, "list item"},
        {ROLE_SYSTEM_TEXT, "text"},
        {ROLE_SYSTEM_COMBOBOX, "combo box"},
        {ROLE_SYSTEM_PROGRESSBAR, "progress bar"},
        {ROLE_SYSTEM_PANE, "pane"},
        {ROLE_SYSTEM_APPLICATION, "application"},
        {ROLE_SYSTEM_TITLEBAR, "title bar"},
        {ROLE_SYSTEM_GRAPHIC, "graphic"},
    };
    auto found = names.find(role);
    return found != names.end() ? found->second : "other";
}

std::string state_names(long states) {
    static const std::pair<long, const char*> names[] = {
        {STATE_SYSTEM_UNAVAILABLE, "unavailable"}, {STATE_SYSTEM_SELECTED, "selected"},
        {STATE_SYSTEM_FOCUSED, "focused"},         {STATE_SYSTEM_CHECKED, "checked"},
        {STATE_SYSTEM_READONLY, "read-only"},      {STATE_SYSTEM_INVISIBLE, "invisible"},
        {STATE_SYSTEM_OFFSCREEN, "offscreen"},     {STATE_SYSTEM_FOCUSABLE, "focusable"},
        {STATE_SYSTEM_SELECTABLE, "selectable"},   {STATE_SYSTEM_MULTISELECTABLE, "multi"},
        {STATE_SYSTEM_EXTSELECTABLE, "extended"},
    };
    std::string out;
    for (const auto& [bit, name] : names) {
        if ((states & bit) != 0)
            out += (out.empty() ? "" : ",") + std::string(name);
    }
    return out;
}

VARIANT self_id() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = CHILDID_SELF;
    return v;
}

// A node as a client holds it: an object and a child id of it.
struct Element {
    IAccessible* object = nullptr;  // one reference held
    VARIANT child = self_id();
};

std::string text(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*), const Element& e) {
    BSTR value = nullptr;
    if ((e.object->*get)(e.child, &value) != S_OK || value == nullptr)
        return "";
    std::string out = to_utf8(std::wstring(value, SysStringLen(value)));
    SysFreeString(value);
    std::string escaped;
    for (char c : out)
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return escaped;
}

long number(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*), const Element& e) {
    VARIANT value;
    VariantInit(&value);
    if ((e.object->*get)(e.child, &value) != S_OK || value.vt != VT_I4)
        return 0;
    return value.lVal;
}

std::string line_of(const Element& e, int depth) {
    long left = 0, top = 0, width = 0, height = 0;
    e.object->accLocation(&left, &top, &width, &height, e.child);
    return std::to_string(depth) + "\t" + role_name(number(&IAccessible::get_accRole, e)) + "\t" +
           text(&IAccessible::get_accName, e) + "\t" + text(&IAccessible::get_accValue, e) + "\t" +
           state_names(number(&IAccessible::get_accState, e)) + "\t" +
           text(&IAccessible::get_accDefaultAction, e) + "\t" +
           text(&IAccessible::get_accDescription, e) + "\t" + std::to_string(left) + " " +
           std::to_string(top) + " " + std::to_string(width) + " " + std::to_string(height);
}

// The element a VARIANT of accFocus, accSelection or AccessibleChildren names,
// seen from `parent`.
bool element_of(const Element& parent, const VARIANT& v, Element* out) {
    if (v.vt == VT_DISPATCH && v.pdispVal != nullptr) {
        IAccessible* object = nullptr;
        if (FAILED(v.pdispVal->QueryInterface(kIAccessible, reinterpret_cast<void**>(&object))))
            return false;
        *out = Element{object, self_id()};
        return true;
    }
    if (v.vt == VT_I4) {
        parent.object->AddRef();
        *out = Element{parent.object, v};
        if (v.lVal == CHILDID_SELF)
            out->child = parent.child;
        return true;
    }
    return false;
}

std::vector<Element> children_of(const Element& e) {
    std::vector<Element> out;
    if (e.child.lVal != CHILDID_SELF)
        return out;  // a simple element has none
    long count = 0;
    if (FAILED(e.object->get_accChildCount(&count)) || count <= 0)
        return out;
    std::vector<VARIANT> kids(static_cast<size_t>(count));
    long got = 0;
    if (FAILED(AccessibleChildren(e.object, 0, count, kids.data(), &got)))
        return out;
    for (long i = 0; i < got; ++i) {
        Element child;
        if (element_of(e, kids[static_cast<size_t>(i)], &child))
            out.push_back(child);
        VariantClear(&kids[static_cast<size_t>(i)]);
    }
    return out;
}

void release(Element& e) {
    if (e.object != nullptr)
        e.object->Release();
    e.object = nullptr;
}

// Pre-order; visit returns false to stop.
bool walk(const Element& e, int depth, const std::function<bool(const Element&, int)>& visit) {
    if (!visit(e, depth))
        return false;
    bool go_on = true;
    for (Element& child : children_of(e)) {
        if (go_on)
            go_on = walk(child, depth + 1, visit);
        release(child);
    }
    return go_on;
}

bool window_element(const std::wstring& title, Element* out) {
    HWND window = wait_for_window(title);
    if (window == nullptr) {
        std::printf("no window\n");
        return false;
    }
    IAccessible* object = nullptr;
    const HRESULT hr = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                                  kIAccessible, reinterpret_cast<void**>(&object));
    if (FAILED(hr) || object == nullptr) {
        std::printf("AccessibleObjectFromWindow: 0x%08lx\n", static_cast<unsigned long>(hr));
        return false;
    }
    *out = Element{object, self_id()};
    return true;
}

// Runs fn on the first node of the window named `name` (and of that role, if given).
int on_named(const std::wstring& title, const std::wstring& name, const std::wstring& role,
             const std::function<HRESULT(const Element&)>& fn) {
    Element root;
    if (!window_element(title, &root))
        return 1;
    const std::string wanted = to_utf8(name);
    const std::string wanted_role = to_utf8(role);
    HRESULT result = E_FAIL;
    bool found = false;
    walk(root, 0, [&](const Element& e, int) {
        if (text(&IAccessible::get_accName, e) != wanted ||
            (!wanted_role.empty() &&
             wanted_role != role_name(number(&IAccessible::get_accRole, e))))
            return true;
        found = true;
        result = fn(e);
        return false;
    });
    release(root);
    std::printf("%s: 0x%08lx\n", found ? "done" : "not found", static_cast<unsigned long>(result));
    return found && SUCCEEDED(result) ? 0 : 1;
}

// The child at `index` (from 1) of `parent`, read as a reader reads it: its own object
// when it has one, else a simple element of the parent.
bool child_at(const Element& parent, long index, Element* out) {
    VARIANT which;
    VariantInit(&which);
    which.vt = VT_I4;
    which.lVal = index;
    IDispatch* dispatch = nullptr;
    const HRESULT hr = parent.object->get_accChild(which, &dispatch);
    if (hr == S_OK && dispatch != nullptr) {
        IAccessible* object = nullptr;
        const HRESULT asked =
            dispatch->QueryInterface(kIAccessible, reinterpret_cast<void**>(&object));
        dispatch->Release();
        if (FAILED(asked))
            return false;
        *out = Element{object, self_id()};
        return true;
    }
    if (hr != S_FALSE)
        return false;
    parent.object->AddRef();
    *out = Element{parent.object, which};
    return true;
}

// The first node of the window with that role, found without reading any list's rows
// on the way (the walk stops there).
bool first_of_role(const Element& root, const char* role, Element* out) {
    bool found = false;
    walk(root, 0, [&](const Element& e, int) {
        const char* its = role_name(number(&IAccessible::get_accRole, e));
        if (std::string(its) == role) {
            e.object->AddRef();
            *out = Element{e.object, e.child};
            found = true;
            return false;
        }
        return std::string(its) != "list";
    });
    return found;
}

long child_count(const Element& e) {
    long count = 0;
    return SUCCEEDED(e.object->get_accChildCount(&count)) ? count : 0;
}

int print_rows(const std::wstring& title, long first, long count) {
    Element root;
    if (!window_element(title, &root))
        return 1;
    Element list;
    const bool found = first_of_role(root, "list", &list);
    release(root);
    if (!found) {
        std::printf("no list\n");
        return 1;
    }
    const long rows = child_count(list);
    std::printf("count %ld\n", rows);
    int status = 0;
    for (long i = first; i < first + count && i < rows; ++i) {
        Element row;
        if (!child_at(list, i + 1, &row)) {
            std::printf("no row %ld\n", i);
            status = 1;
            continue;
        }
        std::printf("%s\n", line_of(row, 1).c_str());
        release(row);
    }
    release(list);
    return status;
}

// A child to read: its parent and its index there (from 1).
struct Place {
    Element parent;
    long index = 0;
};

// The first `count` controls of the window (no container: no window, pane, grouping or
// list), each by its parent and index, in the window's order.
std::vector<Place> first_controls(const Element& root, size_t count) {
    std::vector<Place> out;
    std::function<void(const Element&)> visit = [&](const Element& e) {
        std::vector<Element> kids = children_of(e);
        for (size_t i = 0; i < kids.size() && out.size() < count; ++i) {
            const std::string role = role_name(number(&IAccessible::get_accRole, kids[i]));
            if (role == "list") {
                continue;
            }
            if (role == "window" || role == "pane" || role == "client" || role == "grouping") {
                visit(kids[i]);
                continue;
            }
            e.object->AddRef();
            out.push_back({Element{e.object, e.child}, static_cast<long>(i) + 1});
        }
        for (Element& kid : kids)
            release(kid);
    };
    visit(root);
    return out;
}

double now_ms() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Reads the name of each place (accChild, then accName); the time it took, or -1 when a
// name could not be read.
double read_names_ms(const std::vector<Place>& places) {
    const double start = now_ms();
    for (const Place& place : places) {
        Element e;
        if (!child_at(place.parent, place.index, &e))
            return -1;
        BSTR name = nullptr;
        const HRESULT hr = e.object->get_accName(e.child, &name);
        SysFreeString(name);
        release(e);
        if (FAILED(hr))
            return -1;
    }
    return now_ms() - start;
}

double median_ms(const std::vector<Place>& places, int rounds) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i)
        times.push_back(read_names_ms(places));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int time_rows(const std::wstring& title, long count) {
    Element root;
    if (!window_element(title, &root))
        return 1;
    std::vector<Place> controls = first_controls(root, 10);
    Element list;
    const bool found = first_of_role(root, "list", &list);
    release(root);
    if (!found || controls.size() != 10) {
        std::printf("no list, or fewer than 10 controls\n");
        return 1;
    }
    const long rows = child_count(list);
    std::vector<Place> row_places;
    for (long i = 1; i <= count && i <= rows; ++i) {
        list.object->AddRef();
        row_places.push_back({Element{list.object, self_id()}, i});
    }
    constexpr int kRounds = 5;
    const double rows_ms = median_ms(row_places, kRounds);
    const double controls_ms = median_ms(controls, kRounds);
    std::printf("list rows %ld\n", rows);
    std::printf("names of %zu rows %.1f ms\n", row_places.size(), rows_ms);
    std::printf("names of %zu controls %.1f ms\n", controls.size(), controls_ms);
    for (Place& place : row_places)
        release(place.parent);
    for (Place& place : controls)
        release(place.parent);
    release(list);
    return rows_ms >= 0 && controls_ms >= 0 && row_places.size() == static_cast<size_t>(count) ? 0
                                                                                               : 1;
}

int print_tree(const std::wstring& title) {
    Element root;
    if (!window_element(title, &root))
        return 1;
    walk(root, 0, [](const Element& e, int depth) {
        std::printf("%s\n", line_of(e, depth).c_str());
        return true;
    });
    release(root);
    return 0;
}

// The nodes a VARIANT answer names: one, or an enumeration of several.
void print_answer(const Element& from, VARIANT& answer) {
    Element e;
    if (element_of(from, answer, &e)) {
        std::printf("%s\n", line_of(e, 0).c_str());
        release(e);
        return;
    }
    IEnumVARIANT* list = nullptr;
    if (answer.vt == VT_UNKNOWN && answer.punkVal != nullptr &&
        SUCCEEDED(answer.punkVal->QueryInterface(__uuidof(IEnumVARIANT),
                                                 reinterpret_cast<void**>(&list)))) {
        VARIANT item;
        VariantInit(&item);
        ULONG fetched = 0;
        while (list->Next(1, &item, &fetched) == S_OK && fetched == 1) {
            print_answer(from, item);
            VariantClear(&item);
        }
        list->Release();
    }
}

int print_at(const std::wstring& title, long x, long y) {
    Element at;
    if (!window_element(title, &at))
        return 1;
    for (;;) {
        VARIANT hit;
        VariantInit(&hit);
        const HRESULT hr = at.object->accHitTest(x, y, &hit);
        Element inner;
        const bool deeper = hr == S_OK && hit.vt == VT_DISPATCH && element_of(at, hit, &inner);
        const bool simple = hr == S_OK && hit.vt == VT_I4 && hit.lVal != CHILDID_SELF;
        if (simple)
            at.child = hit;
        VariantClear(&hit);
        if (!deeper) {
            std::printf("%s\n", hr == S_OK ? line_of(at, 0).c_str() : "nothing there");
            release(at);
            return hr == S_OK ? 0 : 1;
        }
        release(at);
        at = inner;
    }
}

int print_focus(const std::wstring& title) {
    Element root;
    if (!window_element(title, &root))
        return 1;
    VARIANT focused;
    VariantInit(&focused);
    const HRESULT hr = root.object->get_accFocus(&focused);
    std::printf("accFocus: 0x%08lx\n", static_cast<unsigned long>(hr));
    print_answer(root, focused);
    VariantClear(&focused);
    release(root);
    return SUCCEEDED(hr) ? 0 : 1;
}

const char* event_name(DWORD event) {
    static const std::map<DWORD, const char*> names = {
        {EVENT_OBJECT_FOCUS, "focus"},
        {EVENT_OBJECT_STATECHANGE, "state"},
        {EVENT_OBJECT_VALUECHANGE, "value"},
        {EVENT_OBJECT_NAMECHANGE, "name"},
        {EVENT_OBJECT_DESCRIPTIONCHANGE, "description"},
        {EVENT_OBJECT_SELECTION, "selection"},
        {EVENT_OBJECT_SELECTIONADD, "selection-add"},
        {EVENT_OBJECT_SELECTIONREMOVE, "selection-remove"},
        {EVENT_OBJECT_SELECTIONWITHIN, "selection-within"},
        {EVENT_OBJECT_REORDER, "reorder"},
        {EVENT_OBJECT_LIVEREGIONCHANGED, "live-region"},
        {EVENT_SYSTEM_DIALOGSTART, "dialog-start"},
        {EVENT_SYSTEM_ALERT, "alert"},
    };
    auto found = names.find(event);
    return found != names.end() ? found->second : nullptr;
}

void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object_id, LONG child_id, DWORD,
                       DWORD) {
    const char* name = event_name(event);
    if (name == nullptr || object_id != OBJID_CLIENT)
        return;
    IAccessible* object = nullptr;
    VARIANT child;
    VariantInit(&child);
    if (FAILED(AccessibleObjectFromEvent(hwnd, static_cast<DWORD>(object_id),
                                         static_cast<DWORD>(child_id), &object, &child)) ||
        object == nullptr) {
        std::printf("event %s (no object)\n", name);
    } else {
        Element e{object, child};
        std::printf("event %s\t%s\n", name, line_of(e, 0).c_str());
        release(e);
    }
    std::fflush(stdout);
}

DWORD WINAPI wait_for_end_of_input(void* thread) {
    char buffer[64];
    DWORD got = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<uintptr_t>(thread)), WM_QUIT, 0, 0);
    return 0;
}

int watch(const std::wstring& title) {
    HWND window = wait_for_window(title);
    if (window == nullptr) {
        std::printf("no window\n");
        return 1;
    }
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, on_event, process, 0, WINEVENT_OUTOFCONTEXT);
    if (hook == nullptr) {
        std::printf("SetWinEventHook failed\n");
        return 1;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    auto thread = reinterpret_cast<void*>(static_cast<uintptr_t>(GetCurrentThreadId()));
    CloseHandle(CreateThread(nullptr, 0, wait_for_end_of_input, thread, 0, nullptr));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    UnhookWinEvent(hook);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return 2;
    CoInitialize(nullptr);
    const std::wstring what = argv[1];
    const std::wstring title = argv[2];
    const bool by_name = argc == 4 || argc == 5;
    const std::wstring name = by_name ? argv[3] : L"";
    const std::wstring role = argc == 5 ? argv[4] : L"";
    int status = 2;
    if (what == L"tree" && argc == 3) {
        status = print_tree(title);
    } else if (what == L"focus" && argc == 3) {
        status = print_focus(title);
    } else if (what == L"watch" && argc == 3) {
        status = watch(title);
    } else if (what == L"rows" && argc == 5) {
        status =
            print_rows(title, std::wcstol(argv[3], nullptr, 10), std::wcstol(argv[4], nullptr, 10));
    } else if (what == L"at" && argc == 5) {
        status =
            print_at(title, std::wcstol(argv[3], nullptr, 10), std::wcstol(argv[4], nullptr, 10));
    } else if (what == L"time-rows" && argc == 4) {
        status = time_rows(title, std::wcstol(argv[3], nullptr, 10));
    } else if (what == L"press" && by_name) {
        status = on_named(title, name, role,
                          [](const Element& e) { return e.object->accDoDefaultAction(e.child); });
    } else if (what == L"select" && by_name) {
        status = on_named(title, name, role, [](const Element& e) {
            return e.object->accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, e.child);
        });
    } else if (what == L"add-selection" && by_name) {
        status = on_named(title, name, role, [](const Element& e) {
            return e.object->accSelect(SELFLAG_ADDSELECTION, e.child);
        });
    } else if (what == L"selection" && by_name) {
        status = on_named(title, name, role, [](const Element& e) {
            VARIANT chosen;
            VariantInit(&chosen);
            const HRESULT hr = e.object->get_accSelection(&chosen);
            print_answer(e, chosen);
            VariantClear(&chosen);
            return hr;
        });
    }
    std::fflush(stdout);
    CoUninitialize();
    return status;
}
