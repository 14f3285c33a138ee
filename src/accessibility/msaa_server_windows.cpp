// The IAccessible objects of the main window, one per node of the tree but a list's
// rows, and the window procedures that hand them out.
//
// Every node but a list's rows is an object of its own, reached as a child (IDispatch)
// of its parent; a node's own window answers WM_GETOBJECT with it, so the focus events
// Windows sends for a widget's window lead to the same object. A list's rows are simple
// elements, as the items of Windows' own list box are: the list's object answers for
// them by child id, and no object is made for a row. A child id names a node relative
// to an object: a positive one the n-th child, as Windows' own controls have it, a
// negative one any node of the window by its unique id, which is what the events of
// nodes without a window of their own carry.
#include "accessibility/msaa_server_windows.h"

#include "platform/com_object_windows.h"
#include "platform/utf8.h"

// after windows.h, which they build on
#include <ole2.h>
#include <oleacc.h>

#include <map>
#include <set>
#include <utility>

namespace velqo::accessibility {

using Id = MsaaSource::Id;

namespace {

// The interface id as the compiler knows it: mingw's import library exports
// IID_IAccessible as a data import, which without dllimport links to a jump stub, so
// the "id" handed to COM would be the stub's code bytes.
const IID kIAccessible = __uuidof(IAccessible);
const IID kIEnumVariant = __uuidof(IEnumVARIANT);

BSTR to_bstr(const std::string& text) {
    if (text.empty())
        return nullptr;
    try {
        const std::wstring wide = platform::utf8_to_wide(text);
        return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    } catch (...) {
        return nullptr;
    }
}

// A text accessor's answer: S_FALSE with no string for an empty text.
HRESULT answer_text(const std::string& text, BSTR* out) {
    if (out == nullptr)
        return E_INVALIDARG;
    *out = to_bstr(text);
    if (text.empty())
        return S_FALSE;
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

VARIANT long_variant(long value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// UI Automation's LiveSetting property, and CAccPropServices and its interface, by
// their ids.
constexpr GUID kLiveSettingProperty = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr CLSID kAccPropServices = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
// mingw's headers know no __uuidof for this one.
constexpr IID kIAccPropServices = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr long kPolite = 1;

// A live region in a window of its own is marked as Windows' own controls are, by an
// annotation of the window (Dynamic Annotation): UI Automation's clients then announce
// its EVENT_OBJECT_LIVEREGIONCHANGED, politely.
void mark_polite(HWND hwnd) {
    IAccPropServices* services = nullptr;
    if (FAILED(CoCreateInstance(kAccPropServices, nullptr, CLSCTX_INPROC_SERVER, kIAccPropServices,
                                reinterpret_cast<void**>(&services))))
        return;
    VARIANT polite = long_variant(kPolite);
    services->SetHwndProp(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                          kLiveSettingProperty, polite);
    services->Release();
}

VARIANT dispatch_variant(IDispatch* object) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = object;
    return v;
}

// A list of VARIANTs to enumerate: a multiple selection's answer.
class VariantList final : public platform::ComObject<IEnumVARIANT> {
  public:
    explicit VariantList(std::vector<VARIANT> items) : items_(std::move(items)) {}

    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        if (out == nullptr)
            return E_POINTER;
        ULONG n = 0;
        for (; n < count && next_ < items_.size(); ++n, ++next_) {
            VariantInit(&out[n]);
            VariantCopy(&out[n], &items_[next_]);
        }
        if (fetched != nullptr)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        next_ += count;
        if (next_ > items_.size()) {
            next_ = items_.size();
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
        if (out == nullptr)
            return E_POINTER;
        std::vector<VARIANT> copies(items_.size());
        for (size_t i = 0; i < items_.size(); ++i) {
            VariantInit(&copies[i]);
            VariantCopy(&copies[i], &items_[i]);
        }
        auto* clone = new VariantList(std::move(copies));
        clone->next_ = next_;
        *out = clone;
        return S_OK;
    }

  private:
    ~VariantList() override {
        for (VARIANT& v : items_)
            VariantClear(&v);
    }
    bool answers_to(REFIID iid) const override { return IsEqualIID(iid, kIEnumVariant); }
    std::vector<VARIANT> items_;
    size_t next_ = 0;
};

}  // namespace

class AccessibleObject;

struct MsaaServer::Impl {
    explicit Impl(std::unique_ptr<MsaaSource> s) : source(std::move(s)) {}
    ~Impl();

    AccessibleObject* object_for(const Id& id);
    // A node that its parent answers for: a list's row.
    bool is_simple(const Id& id) const;
    long unique_child_id(const Id& id);
    std::optional<Id> node_of_unique_id(long child_id) const;
    // Answers WM_GETOBJECT for hwnd from now on: with id's object, or, without one,
    // as the window did (after a first request).
    void subclass(HWND hwnd, const std::optional<Id>& id);
    LRESULT answer_get_object(HWND hwnd, WPARAM wparam, LPARAM lparam);

    std::unique_ptr<MsaaSource> source;
    std::map<Id, AccessibleObject*> objects;  // each holds one reference for the map
    std::map<Id, long> unique_ids;
    std::map<long, Id> ids_by_unique;
    std::map<HWND, Id> windows;
    std::map<HWND, WNDPROC> old_procs;
    std::function<void()> first_request;
    std::set<HWND> polite;  // the live regions' windows, marked
};

namespace {
MsaaServer::Impl* g_server = nullptr;  // the one window's; window procedures find it here
}

// One node. Holds its server: the server outlives every object a client can still
// call (the program ends with its window); a node that has gone answers E_FAIL.
class AccessibleObject final : public platform::ComObject<IAccessible> {
  public:
    AccessibleObject(MsaaServer::Impl& server, Id id) : server_(server), id_(std::move(id)) {}

    // IDispatch: clients call IAccessible's methods directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible: the tree
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (parent == nullptr)
            return E_POINTER;
        *parent = nullptr;
        if (!alive())
            return E_FAIL;
        if (std::optional<Id> up = source().parent(id_)) {
            *parent = server_.object_for(*up);
            (*parent)->AddRef();
            return S_OK;
        }
        // A window's parent is Windows' own object of the top-level window.
        HWND own = source().window_of(id_);
        HWND top_level = own != nullptr ? GetAncestor(own, GA_ROOT) : nullptr;
        if (top_level != nullptr &&
            SUCCEEDED(AccessibleObjectFromWindow(top_level, static_cast<DWORD>(OBJID_WINDOW),
                                                 IID_IDispatch, reinterpret_cast<void**>(parent))))
            return S_OK;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (count == nullptr)
            return E_POINTER;
        *count = 0;
        if (!alive())
            return E_FAIL;
        *count = static_cast<long>(source().child_count(id_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        return for_child(child, [&](const Id& node) -> HRESULT {
            if (server_.is_simple(node))
                return S_FALSE;  // read through this object with the same child id
            *out = server_.object_for(node);
            (*out)->AddRef();
            return S_OK;
        });
    }

    // IAccessible: what the node is
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        return text_of(child, name, &MsaaNode::name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return text_of(child, value, &MsaaNode::value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return text_of(child, text, &MsaaNode::description);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return text_of(child, action, &MsaaNode::default_action);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return number_of(child, role, &MsaaNode::role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return number_of(child, state, &MsaaNode::states);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override {
        return answer_text("", help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
        if (file != nullptr)
            *file = nullptr;
        if (topic != nullptr)
            *topic = 0;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* keys) override {
        return answer_text("", keys);
    }

    // IAccessible: focus and selection
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
        if (out == nullptr)
            return E_POINTER;
        VariantInit(out);
        if (!alive())
            return E_FAIL;
        std::optional<Id> focused = source().focus();
        if (focused && !(focused == id_ || is_ancestor_of(*focused)))
            focused.reset();  // VT_EMPTY: the focus is elsewhere
        return answer_node(focused, out);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
        if (out == nullptr)
            return E_POINTER;
        VariantInit(out);
        if (!alive())
            return E_FAIL;
        std::vector<Id> chosen = source().selection(id_);
        if (chosen.empty())
            return S_FALSE;
        if (chosen.size() == 1) {
            *out = node_variant(chosen.front());
            return S_OK;
        }
        std::vector<VARIANT> items;
        items.reserve(chosen.size());
        for (const Id& node : chosen)
            items.push_back(node_variant(node));
        out->vt = VT_UNKNOWN;
        out->punkVal = new VariantList(std::move(items));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return for_child(child, [&](const Id& node) -> HRESULT {
            return source().select(node, flags) ? S_OK : DISP_E_MEMBERNOTFOUND;
        });
    }

    // IAccessible: where it is
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        if (left == nullptr || top == nullptr || width == nullptr || height == nullptr)
            return E_POINTER;
        *left = *top = *width = *height = 0;
        return for_child(child, [&](const Id& node) -> HRESULT {
            std::optional<RECT> box = source().location(node);
            if (!box)
                return S_FALSE;
            *left = box->left;
            *top = box->top;
            *width = box->right - box->left;
            *height = box->bottom - box->top;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* out) override {
        if (out == nullptr)
            return E_POINTER;
        VariantInit(out);
        return for_child(start, [&](const Id& from) -> HRESULT {
            return answer_node(navigate(from, direction), out);
        });
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* out) override {
        if (out == nullptr)
            return E_POINTER;
        VariantInit(out);
        if (!alive())
            return E_FAIL;
        if (!contains(id_, x, y))
            return S_FALSE;
        Id deepest = id_;
        while (std::optional<Id> inner = child_at(deepest, x, y))
            deepest = *inner;
        return answer_node(deepest, out);
    }

    // IAccessible: doing
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return for_child(child, [&](const Id& node) -> HRESULT {
            return source().do_default_action(node) ? S_OK : DISP_E_MEMBERNOTFOUND;
        });
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return for_child(child, [&](const Id& node) -> HRESULT {
            std::string text;
            try {
                text = platform::wide_to_utf8(std::wstring_view(value, SysStringLen(value)));
            } catch (...) {
                return E_INVALIDARG;
            }
            return source().set_value(node, text) ? S_OK : DISP_E_MEMBERNOTFOUND;
        });
    }

  private:
    ~AccessibleObject() override = default;
    bool answers_to(REFIID iid) const override {
        return IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kIAccessible);
    }

    MsaaSource& source() const { return *server_.source; }
    bool alive() const { return source().exists(id_); }

    // The node a child id names, seen from this object.
    std::optional<Id> resolve(const VARIANT& child) const {
        if (!alive())
            return std::nullopt;
        VARIANT as_long;
        VariantInit(&as_long);
        if (FAILED(VariantChangeType(&as_long, const_cast<VARIANT*>(&child), 0, VT_I4)))
            return std::nullopt;
        const long n = as_long.lVal;
        if (n == CHILDID_SELF)
            return id_;
        if (n < 0) {
            std::optional<Id> node = server_.node_of_unique_id(n);
            if (node && source().exists(*node))
                return node;
            return std::nullopt;
        }
        return source().child(id_, static_cast<size_t>(n) - 1);
    }

    // The answer for the node child names, or E_INVALIDARG where it names none.
    template <typename Answer>
    HRESULT for_child(const VARIANT& child, Answer answer) const {
        std::optional<Id> node = resolve(child);
        return node ? answer(*node) : E_INVALIDARG;
    }

    // S_FALSE leaving out VT_EMPTY where there is no node.
    HRESULT answer_node(const std::optional<Id>& node, VARIANT* out) const {
        if (!node)
            return S_FALSE;
        *out = node_variant(*node);
        return S_OK;
    }

    // This object itself as CHILDID_SELF, a simple element by its child id (a row of
    // this list by its place, another one by its unique id), any other node as its
    // object.
    VARIANT node_variant(const Id& node) const {
        if (node == id_)
            return long_variant(CHILDID_SELF);
        if (server_.is_simple(node)) {
            std::optional<size_t> index = source().index_in_parent(node);
            if (index && source().parent(node) == id_)
                return long_variant(static_cast<long>(*index) + 1);
            return long_variant(server_.unique_child_id(node));
        }
        AccessibleObject* object = server_.object_for(node);
        object->AddRef();
        return dispatch_variant(object);
    }

    // The child of `node` under the point, if any.
    std::optional<Id> child_at(const Id& node, long x, long y) const {
        if (source().has_simple_children(node)) {
            std::optional<Id> row = source().simple_child_at(node, x, y);
            return row && contains(*row, x, y) ? row : std::nullopt;
        }
        const size_t count = source().child_count(node);
        for (size_t i = 0; i < count; ++i) {
            std::optional<Id> child = source().child(node, i);
            if (child && contains(*child, x, y))
                return child;
        }
        return std::nullopt;
    }

    bool is_ancestor_of(Id node) const {
        while (std::optional<Id> up = source().parent(node)) {
            if (*up == id_)
                return true;
            node = *up;
        }
        return false;
    }

    bool contains(const Id& node, long x, long y) const {
        std::optional<RECT> box = source().location(node);
        return box && x >= box->left && x < box->right && y >= box->top && y < box->bottom;
    }

    std::optional<Id> navigate(const Id& from, long direction) const {
        if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) {
            const size_t count = source().child_count(from);
            if (count == 0)
                return std::nullopt;
            return source().child(from, direction == NAVDIR_FIRSTCHILD ? 0 : count - 1);
        }
        std::optional<Id> up = source().parent(from);
        std::optional<size_t> i = source().index_in_parent(from);
        if (!up || !i)
            return std::nullopt;
        // The window's order is its reading order: next is below or to the right.
        const bool forward =
            direction == NAVDIR_NEXT || direction == NAVDIR_DOWN || direction == NAVDIR_RIGHT;
        const bool backward =
            direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP || direction == NAVDIR_LEFT;
        if (forward)
            return source().child(*up, *i + 1);
        if (backward && *i > 0)
            return source().child(*up, *i - 1);
        return std::nullopt;
    }

    HRESULT text_of(const VARIANT& child, BSTR* out, std::string MsaaNode::*field) const {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        return for_child(child, [&](const Id& node) -> HRESULT {
            return answer_text(source().describe(node).*field, out);
        });
    }

    HRESULT number_of(const VARIANT& child, VARIANT* out, long MsaaNode::*field) const {
        if (out == nullptr)
            return E_POINTER;
        VariantInit(out);
        return for_child(child, [&](const Id& node) -> HRESULT {
            *out = long_variant(source().describe(node).*field);
            return S_OK;
        });
    }

    MsaaServer::Impl& server_;
    const Id id_;
};

MsaaServer::Impl::~Impl() {
    for (auto& [hwnd, proc] : old_procs)
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    for (auto& [id, object] : objects)
        object->Release();
}

AccessibleObject* MsaaServer::Impl::object_for(const Id& id) {
    auto found = objects.find(id);
    if (found != objects.end())
        return found->second;
    auto* object = new AccessibleObject(*this, id);
    objects.emplace(id, object);
    return object;
}

bool MsaaServer::Impl::is_simple(const Id& id) const {
    std::optional<Id> up = source->parent(id);
    return up && source->has_simple_children(*up);
}

long MsaaServer::Impl::unique_child_id(const Id& id) {
    auto found = unique_ids.find(id);
    if (found != unique_ids.end())
        return found->second;
    const long child_id = -static_cast<long>(unique_ids.size() + 1);
    unique_ids.emplace(id, child_id);
    ids_by_unique.emplace(child_id, id);
    return child_id;
}

std::optional<Id> MsaaServer::Impl::node_of_unique_id(long child_id) const {
    auto found = ids_by_unique.find(child_id);
    if (found == ids_by_unique.end())
        return std::nullopt;
    return found->second;
}

namespace {

LRESULT CALLBACK serving_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    MsaaServer::Impl* server = g_server;
    if (server == nullptr)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    if (message == WM_GETOBJECT && server->first_request) {
        // Once: it may call back into the server, which must find it gone.
        std::function<void()> first = std::move(server->first_request);
        server->first_request = nullptr;
        first();
    }
    if (message == WM_GETOBJECT && static_cast<LONG>(lparam) == OBJID_CLIENT)
        return server->answer_get_object(hwnd, wparam, lparam);
    auto old = server->old_procs.find(hwnd);
    if (old == server->old_procs.end())
        return DefWindowProcW(hwnd, message, wparam, lparam);
    const WNDPROC proc = old->second;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
        server->old_procs.erase(old);
        server->windows.erase(hwnd);
    }
    return CallWindowProcW(proc, hwnd, message, wparam, lparam);
}

}  // namespace

LRESULT MsaaServer::Impl::answer_get_object(HWND hwnd, WPARAM wparam, LPARAM lparam) {
    auto node = windows.find(hwnd);
    if (node != windows.end() && source->exists(node->second))
        return LresultFromObject(kIAccessible, wparam, object_for(node->second));
    auto old = old_procs.find(hwnd);
    return old != old_procs.end() ? CallWindowProcW(old->second, hwnd, WM_GETOBJECT, wparam, lparam)
                                  : DefWindowProcW(hwnd, WM_GETOBJECT, wparam, lparam);
}

void MsaaServer::Impl::subclass(HWND hwnd, const std::optional<Id>& id) {
    if (hwnd == nullptr)
        return;
    if (id)
        windows[hwnd] = *id;
    if (old_procs.count(hwnd) != 0)
        return;
    // The window's procedure comes back as a number.
    auto old = reinterpret_cast<WNDPROC>(  // NOLINT(performance-no-int-to-ptr)
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&serving_window_proc)));
    if (old != nullptr)
        old_procs.emplace(hwnd, old);
}

MsaaServer::MsaaServer(std::unique_ptr<MsaaSource> source)
    : impl_(std::make_unique<Impl>(std::move(source))) {
    g_server = impl_.get();
}

MsaaServer::~MsaaServer() {
    g_server = nullptr;
}

void MsaaServer::serve(const MsaaSource::Id& id) {
    MsaaSource& source = *impl_->source;
    if (!source.exists(id))
        return;
    HWND hwnd = source.window_of(id);
    if (!source.parent(id) && hwnd != nullptr) {
        // The window Windows shows as the top level is Tk's wrapper round the
        // toplevel widget's own window: both answer with the window's node.
        impl_->subclass(GetAncestor(hwnd, GA_ROOT), id);
    }
    impl_->subclass(hwnd, id);
    if (hwnd != nullptr && source.describe(id).live_polite && impl_->polite.insert(hwnd).second)
        mark_polite(hwnd);
    if (source.has_simple_children(id))
        return;  // rows have no window, nothing to serve
    const size_t count = source.child_count(id);
    for (size_t i = 0; i < count; ++i) {
        if (std::optional<Id> child = source.child(id, i))
            serve(*child);
    }
}

namespace {

// EnumChildWindows hands the server back as a number.
BOOL CALLBACK subclass_child(HWND hwnd, LPARAM server) {
    reinterpret_cast<MsaaServer::Impl*>(server)  // NOLINT(performance-no-int-to-ptr)
        ->subclass(hwnd, std::nullopt);
    return TRUE;
}

}  // namespace

void MsaaServer::await_clients(HWND top_level, std::function<void()> first_request) {
    if (top_level == nullptr)
        return;
    impl_->first_request = std::move(first_request);
    impl_->subclass(top_level, std::nullopt);
    EnumChildWindows(top_level, subclass_child, reinterpret_cast<LPARAM>(impl_.get()));
}

void MsaaServer::notify(DWORD event, const MsaaSource::Id& id) {
    MsaaSource& source = *impl_->source;
    if (HWND own = source.window_of(id)) {
        NotifyWinEvent(event, own, OBJID_CLIENT, CHILDID_SELF);
        return;
    }
    std::optional<Id> parent = source.parent(id);
    if (impl_->is_simple(id) && parent) {
        HWND list = source.window_of(*parent);
        std::optional<size_t> index = source.index_in_parent(id);
        if (list != nullptr && index) {
            NotifyWinEvent(event, list, OBJID_CLIENT, static_cast<LONG>(*index) + 1);
            return;
        }
    }
    for (std::optional<Id> up = parent; up; up = source.parent(*up)) {
        if (HWND hwnd = source.window_of(*up)) {
            NotifyWinEvent(event, hwnd, OBJID_CLIENT, impl_->unique_child_id(id));
            return;
        }
    }
}

}  // namespace velqo::accessibility
