// Files dropped from Explorer through OLE drag and drop: each registered widget's own
// window gets an IDropTarget that takes file lists (CF_HDROP). OLE asks the target of
// the window under the pointer, so a drop elsewhere on the window finds no target and
// is refused; wine turns an XDND drag from an X11 program into the same calls.
#include "app/dnd_native.h"

#include "platform/com_object_windows.h"
#include "platform/dropped_files.h"
#include "tk/ui_thread.h"

#include <windows.h>
// after windows.h, which they build on
#include <ole2.h>
#include <shellapi.h>

#include <tk.h>
// Tk_GetHWND, after tk.h
#include <tkPlatDecls.h>

#include <utility>
#include <vector>

namespace velqo {
namespace {

FORMATETC file_list_format() {
    return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

bool offers_files(IDataObject* data) {
    FORMATETC format = file_list_format();
    return data != nullptr && data->QueryGetData(&format) == S_OK;
}

std::vector<std::string> files_of(IDataObject* data) {
    FORMATETC format = file_list_format();
    STGMEDIUM medium = {};
    if (data == nullptr || data->GetData(&format, &medium) != S_OK)
        return {};
    std::vector<std::string> paths;
    try {
        paths = platform::dropped_paths(medium.hGlobal);
    } catch (...) {
        ReleaseStgMedium(&medium);
        throw;
    }
    ReleaseStgMedium(&medium);
    return paths;
}

class FileDropTarget final : public platform::ComObject<IDropTarget> {
  public:
    FileDropTarget(tk::Interp& interp, std::string handler)
        : interp_(interp), handler_(std::move(handler)) {}

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD /*keys*/, POINTL /*point*/,
                                        DWORD* effect) override {
        if (effect == nullptr)
            return E_INVALIDARG;
        files_offered_ = offers_files(data);
        *effect = effect_for(*effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD /*keys*/, POINTL /*point*/, DWORD* effect) override {
        if (effect == nullptr)
            return E_INVALIDARG;
        *effect = effect_for(*effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        files_offered_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD /*keys*/, POINTL /*point*/,
                                   DWORD* effect) override {
        if (effect == nullptr)
            return E_INVALIDARG;
        files_offered_ = offers_files(data);
        *effect = effect_for(*effect);
        files_offered_ = false;
        if (*effect == DROPEFFECT_NONE)
            return S_OK;
        try {
            deliver(files_of(data));
        } catch (...) {
            *effect = DROPEFFECT_NONE;
        }
        return S_OK;
    }

  private:
    ~FileDropTarget() override = default;
    bool answers_to(REFIID iid) const override { return IsEqualIID(iid, IID_IDropTarget); }

    // Copy only: the files stay where they are, whatever else the source allows.
    DWORD effect_for(DWORD allowed) const {
        return files_offered_ && (allowed & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY
                                                                  : DROPEFFECT_NONE;
    }

    // The handler runs from the event loop, after Drop has answered: the drag source
    // (Explorer, in another process) waits for that answer and should not wait for
    // the list to take in the paths.
    void deliver(std::vector<std::string> paths) {
        if (paths.empty())
            return;
        ui_.post([&interp = interp_, handler = handler_, paths = std::move(paths)] {
            interp.call_with_list(handler, paths);
        });
    }

    bool files_offered_ = false;
    tk::Interp& interp_;
    const std::string handler_;
    const tk::UiThread ui_;
};

// OLE on the UI thread, once; drops are then delivered on this thread.
HRESULT start_ole() {
    static const HRESULT started = OleInitialize(nullptr);
    return started;
}

// A window's registration must end before its window does.
void revoke_on_destroy(ClientData hwnd, XEvent* event) {
    if (event->type == DestroyNotify)
        RevokeDragDrop(static_cast<HWND>(hwnd));
}

}  // namespace

bool native_file_drop_exists() noexcept {
    return true;
}

void register_native_file_drop(tk::Interp& interp, const std::string& widget,
                               const std::string& handler) {
    if (FAILED(start_ole()))
        throw tk::Error("OLE drag and drop did not start");
    Tk_Window main_window = Tk_MainWindow(interp.raw());
    Tk_Window tkwin = main_window != nullptr
                          ? Tk_NameToWindow(interp.raw(), widget.c_str(), main_window)
                          : nullptr;
    if (tkwin == nullptr)
        throw tk::Error("no such window: " + widget);
    Tk_MakeWindowExist(tkwin);
    HWND hwnd = Tk_GetHWND(Tk_WindowId(tkwin));
    if (hwnd == nullptr)
        throw tk::Error("no window handle for " + widget);
    IDropTarget* target = new FileDropTarget(interp, handler);
    const HRESULT registered = RegisterDragDrop(hwnd, target);
    target->Release();  // the registration holds its own reference
    if (FAILED(registered))
        throw tk::Error("the window refused to become a drop target: " + widget);
    Tk_CreateEventHandler(tkwin, StructureNotifyMask, revoke_on_destroy, hwnd);
}

}  // namespace velqo
