// COM plumbing of the stand-in runtime: one reference-counting base for every object it hands
// out, a small owning pointer, and the string conventions of the SDK's getters.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

namespace korvalis::standin {

// Owns one reference.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(T* raw) : raw_(raw) {  // NOLINT: adopts a new reference from the caller's AddRef
    if (raw_ != nullptr)
      raw_->AddRef();
  }
  ComRef(const ComRef& other) : ComRef(other.raw_) {}
  ComRef(ComRef&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComRef() {
    if (raw_ != nullptr)
      raw_->Release();
  }

  T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }

  // Hands one reference out through an out-parameter, as COM getters do.
  HRESULT copy_to(T** out) const {
    if (out == nullptr)
      return E_POINTER;
    *out = raw_;
    if (raw_ != nullptr)
      raw_->AddRef();
    return S_OK;
  }

 private:
  T* raw_ = nullptr;
};

// A new object with its first reference owned by the returned pointer.
template <typename T, typename... Args>
ComRef<T> make_com(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  ComRef<T> owner(object);
  object->Release();  // the constructor's count of one now belongs to `owner`
  return owner;
}

template <typename Interface>
struct InterfaceId;

#define KORVALIS_STANDIN_IID(Name)                  \
  template <>                                       \
  struct InterfaceId<Name> {                        \
    static constexpr const IID& value = IID_##Name; \
    static constexpr const char* name = #Name;      \
  }
KORVALIS_STANDIN_IID(ICoreWebView2Environment);
KORVALIS_STANDIN_IID(ICoreWebView2Controller);
KORVALIS_STANDIN_IID(ICoreWebView2Controller2);
KORVALIS_STANDIN_IID(ICoreWebView2);
KORVALIS_STANDIN_IID(ICoreWebView2Settings);
KORVALIS_STANDIN_IID(ICoreWebView2Settings2);
KORVALIS_STANDIN_IID(ICoreWebView2Settings3);
KORVALIS_STANDIN_IID(ICoreWebView2Settings4);
KORVALIS_STANDIN_IID(ICoreWebView2Settings5);
KORVALIS_STANDIN_IID(ICoreWebView2Settings6);
KORVALIS_STANDIN_IID(ICoreWebView2Settings7);
KORVALIS_STANDIN_IID(ICoreWebView2Settings8);
KORVALIS_STANDIN_IID(ICoreWebView2Settings9);
KORVALIS_STANDIN_IID(ICoreWebView2WebResourceRequestedEventArgs);
KORVALIS_STANDIN_IID(ICoreWebView2WebResourceRequest);
KORVALIS_STANDIN_IID(ICoreWebView2WebResourceResponse);
KORVALIS_STANDIN_IID(ICoreWebView2HttpRequestHeaders);
KORVALIS_STANDIN_IID(ICoreWebView2HttpResponseHeaders);
KORVALIS_STANDIN_IID(ICoreWebView2HttpHeadersCollectionIterator);
KORVALIS_STANDIN_IID(ICoreWebView2WebMessageReceivedEventArgs);
KORVALIS_STANDIN_IID(ICoreWebView2NavigationStartingEventArgs);
KORVALIS_STANDIN_IID(ICoreWebView2NewWindowRequestedEventArgs);
KORVALIS_STANDIN_IID(ICoreWebView2NavigationCompletedEventArgs);
KORVALIS_STANDIN_IID(ICoreWebView2Deferral);
KORVALIS_STANDIN_IID(ICoreWebView2ProcessFailedEventArgs);
KORVALIS_STANDIN_IID(ICoreWebView2ProcessFailedEventArgs2);
KORVALIS_STANDIN_IID(ICoreWebView2AcceleratorKeyPressedEventArgs);
#undef KORVALIS_STANDIN_IID

// Whether the test asked this runtime to lack the interface (an older runtime's E_NOINTERFACE).
bool left_out(const char* interface_name);

// Interfaces listed in `Bases` answer QueryInterface with the object's single vtable chain head
// `Primary` (every listed interface is a base of it, or IUnknown), unless the test left them out.
template <typename Primary, typename... Bases>
class ComObject : public Primary {
 public:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr)
      return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown ||
        ((iid == InterfaceId<Bases>::value && !left_out(InterfaceId<Bases>::name)) || ...)) {
      *out = static_cast<Primary*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0)
      delete this;
    return left;
  }

 private:
  std::atomic<ULONG> count_{1};
};

// Hands out one reference as `Base`, an interface that `T` derives from.
template <typename Base, typename T>
HRESULT hand_out(const ComRef<T>& object, Base** out) {
  if (out == nullptr)
    return E_POINTER;
  *out = object.get();
  if (*out != nullptr)
    (*out)->AddRef();
  return S_OK;
}

// A plain out-parameter, as every getter of the SDK fills one.
template <typename T, typename V>
HRESULT put_value(T* out, const V& value) {
  if (out == nullptr)
    return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

inline HRESULT put_bool(BOOL* out, bool value) {
  if (out == nullptr)
    return E_POINTER;
  *out = value ? TRUE : FALSE;
  return S_OK;
}

// A string out-parameter in task memory, which the caller frees with CoTaskMemFree.
HRESULT co_string(std::wstring_view text, LPWSTR* out);

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);
std::string utf8(LPCWSTR wide);

}  // namespace korvalis::standin
