// What every COM object of the program has in common: its reference count, which
// deletes it at zero, and QueryInterface for IUnknown and the interfaces it answers to.
#pragma once

#include <windows.h>

#include <unknwn.h>

namespace velqo::platform {

template <typename Interface>
class ComObject : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || answers_to(iid)) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    // The interfaces besides IUnknown this object is.
    virtual bool answers_to(REFIID iid) const = 0;

  private:
    LONG refs_ = 1;  // the creator's
};

}  // namespace velqo::platform
