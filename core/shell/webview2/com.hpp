// Small COM helpers for the WebView2 shell: an owning pointer, callback objects made from
// lambdas, and strings the runtime allocates with CoTaskMemAlloc.
#pragma once

// WebView2.h needs the COM declarations first, and those need <windows.h>.
#include <windows.h>

#include <objidl.h>

#include <WebView2.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace korvalis::shell::webview2 {

// Owns one reference.
template <typename T>
class Com {
 public:
  Com() = default;
  explicit Com(T* adopted) : pointer_(adopted) {}
  Com(const Com& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr)
      pointer_->AddRef();
  }
  Com(Com&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  Com& operator=(Com other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~Com() {
    if (pointer_ != nullptr)
      pointer_->Release();
  }

  // Takes a reference the caller already holds (an [in] argument of a callback).
  static Com borrow(T* pointer) {
    if (pointer != nullptr)
      pointer->AddRef();
    return Com(pointer);
  }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For [out] arguments; drops what was held.
  T** put() {
    *this = Com();
    return &pointer_;
  }

  template <typename U>
  Com<U> query(const IID& iid) const {
    Com<U> result;
    if (pointer_ != nullptr)
      pointer_->QueryInterface(iid, reinterpret_cast<void**>(result.put()));
    return result;
  }

 private:
  T* pointer_ = nullptr;
};

// IUnknown for an object of ours that implements one interface; it is deleted with its last
// reference.
template <typename Interface, const IID& kIid>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr)
      return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0)
      delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A COM callback object (completed handler or event handler) whose Invoke runs a function.
template <typename Interface, const IID& kIid, typename Method = decltype(&Interface::Invoke)>
class Callback;

template <typename Interface, const IID& kIid, typename Owner, typename... Args>
class Callback<Interface, kIid, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final
    : public ComObject<Interface, kIid> {
 public:
  using Function = std::function<HRESULT(Args...)>;

  static Com<Interface> make(Function body) {
    return Com<Interface>(new Callback(std::move(body)));
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

 private:
  explicit Callback(Function body) : body_(std::move(body)) {}
  ~Callback() override = default;

  Function body_;
};

// A string the runtime handed over; freed here.
inline std::wstring take_string(LPWSTR text) {
  std::wstring result = text == nullptr ? std::wstring() : std::wstring(text);
  CoTaskMemFree(text);
  return result;
}

// A copy the runtime will free.
inline LPWSTR give_string(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy != nullptr)
    std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// "0x80004005" and the like, for error texts.
inline std::string hresult_text(HRESULT result) {
  constexpr const char* kDigits = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4)
    text += kDigits[(static_cast<unsigned long>(result) >> shift) & 0xF];
  return text;
}

}  // namespace korvalis::shell::webview2
