// ICoreWebView2EnvironmentOptions as a plain COM object.
#include "core/shell/webview2/environment_options.hpp"

namespace korvalis::shell::webview2 {
namespace {

// The oldest runtime the installer supports: the first release of the interfaces it needs. Every
// newer interface is asked for on its own and has a fallback or is optional.
constexpr const wchar_t* kTargetRuntimeVersion = L"86.0.616.0";

// Holds its own copies of the strings: setters copy what they are given, and getters hand out a
// new CoTaskMemAlloc copy that the caller frees. The reference count and QueryInterface come from
// ComObject.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return answer(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return store(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return answer(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return store(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return answer(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return store(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr)
      return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  // Empty text still yields an allocated string holding just the terminator, so a null copy can
  // only mean that the allocation failed.
  static HRESULT answer(const std::wstring& text, LPWSTR* value) {
    if (value == nullptr)
      return E_POINTER;
    *value = give_string(text);
    return *value == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  // Null clears the field. For target_version_ that also replaces the default with an empty
  // string.
  static HRESULT store(std::wstring& field, LPCWSTR value) {
    field = value == nullptr ? L"" : value;
    return S_OK;
  }

  std::wstring arguments_;
  std::wstring language_;
  // Stands unless put_TargetCompatibleBrowserVersion replaces it; make_environment_options leaves
  // it alone.
  std::wstring target_version_ = kTargetRuntimeVersion;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

Com<ICoreWebView2EnvironmentOptions> make_environment_options(
    const std::wstring& browser_arguments) {
  // A new ComObject starts with one reference, and this constructor adopts it without AddRef.
  // Com::borrow would add a second that nobody releases, and the object would leak.
  Com<ICoreWebView2EnvironmentOptions> options(new EnvironmentOptions());
  // The text is copied, so `browser_arguments` need not outlive the call.
  options->put_AdditionalBrowserArguments(browser_arguments.c_str());
  return options;
}

}  // namespace korvalis::shell::webview2
