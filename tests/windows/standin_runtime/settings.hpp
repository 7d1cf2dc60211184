// The web view's settings with the real runtime's defaults; the tests read back what the shell
// set.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tests/windows/standin_runtime/com.hpp"

namespace korvalis::standin {

// Each use expands to a getter and a setter over one bool member. The setter compares with FALSE,
// so a BOOL of 2 or -1 is stored as true just as 1 is. The expansion is two complete method
// bodies, so the uses below take no trailing semicolon.
#define KORVALIS_STANDIN_FLAG(Name, field)                     \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    return put_bool(value, field);                             \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    field = value != FALSE;                                    \
    return S_OK;                                               \
  }

// ICoreWebView2Settings9 inherits the lower-numbered settings interfaces, so one object and one
// set of members answer for all the revisions, and a value set through one revision is the value
// read through another.
class Settings final
    : public ComObject<ICoreWebView2Settings9, ICoreWebView2Settings, ICoreWebView2Settings2,
                       ICoreWebView2Settings3, ICoreWebView2Settings4, ICoreWebView2Settings5,
                       ICoreWebView2Settings6, ICoreWebView2Settings7, ICoreWebView2Settings8,
                       ICoreWebView2Settings9> {
 public:
  // Keys in this object are relied on elsewhere: WebView::OpenDevToolsWindow reads
  // "AreDevToolsEnabled" from it as a bool, so that key must stay present and keep its type.
  nlohmann::json describe() const;
  bool scripts_enabled() const { return script_; }
  bool web_messages_enabled() const { return web_message_; }
  bool browser_keys_enabled() const { return accelerator_keys_; }

  // The order of these lines is free, because the interface declarations fix the vtable layout. A
  // misspelt name fails to compile, since both generated methods are marked override.
  KORVALIS_STANDIN_FLAG(IsScriptEnabled, script_)
  KORVALIS_STANDIN_FLAG(IsWebMessageEnabled, web_message_)
  KORVALIS_STANDIN_FLAG(AreDefaultScriptDialogsEnabled, script_dialogs_)
  KORVALIS_STANDIN_FLAG(IsStatusBarEnabled, status_bar_)
  KORVALIS_STANDIN_FLAG(AreDevToolsEnabled, dev_tools_)
  KORVALIS_STANDIN_FLAG(AreDefaultContextMenusEnabled, context_menus_)
  KORVALIS_STANDIN_FLAG(AreHostObjectsAllowed, host_objects_)
  KORVALIS_STANDIN_FLAG(IsZoomControlEnabled, zoom_control_)
  KORVALIS_STANDIN_FLAG(IsBuiltInErrorPageEnabled, error_page_)
  KORVALIS_STANDIN_FLAG(AreBrowserAcceleratorKeysEnabled, accelerator_keys_)
  KORVALIS_STANDIN_FLAG(IsPasswordAutosaveEnabled, password_autosave_)
  KORVALIS_STANDIN_FLAG(IsGeneralAutofillEnabled, general_autofill_)
  KORVALIS_STANDIN_FLAG(IsPinchZoomEnabled, pinch_zoom_)
  KORVALIS_STANDIN_FLAG(IsSwipeNavigationEnabled, swipe_navigation_)
  KORVALIS_STANDIN_FLAG(IsReputationCheckingRequired, reputation_checking_)
  KORVALIS_STANDIN_FLAG(IsNonClientRegionSupportEnabled, non_client_region_)

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
    return co_string(user_agent_, value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE
  get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) override;
  HRESULT STDMETHODCALLTYPE
  put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) override {
    // The whole mask is replaced, not merged: setting one item and then another leaves only the
    // second hidden.
    hidden_pdf_items_ = value;
    return S_OK;
  }

 private:
  // A setting the shell never touches keeps its initial value here. Only password_autosave_ and
  // non_client_region_ start off, so for the other flags a reading of false proves that a setter
  // was called.
  bool script_ = true;
  bool web_message_ = true;
  bool script_dialogs_ = true;
  bool status_bar_ = true;
  bool dev_tools_ = true;
  bool context_menus_ = true;
  bool host_objects_ = true;
  bool zoom_control_ = true;
  bool error_page_ = true;
  bool accelerator_keys_ = true;
  bool password_autosave_ = false;
  bool general_autofill_ = true;
  bool pinch_zoom_ = true;
  bool swipe_navigation_ = true;
  bool reputation_checking_ = true;
  bool non_client_region_ = false;
  std::wstring user_agent_ = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) KorvalisStandIn/1.0";
  COREWEBVIEW2_PDF_TOOLBAR_ITEMS hidden_pdf_items_ = COREWEBVIEW2_PDF_TOOLBAR_ITEMS_NONE;
};

#undef KORVALIS_STANDIN_FLAG

}  // namespace korvalis::standin
