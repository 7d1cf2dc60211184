// Settings read back as one JSON object for the tests.
#include "tests/windows/standin_runtime/settings.hpp"

namespace korvalis::standin {

// Gathers the settings the host has put into one JSON object, so a test can check them by name in
// a single read. The user agent is converted first because the JSON library expects UTF-8 strings.
// The hidden PDF toolbar items are left out and can be read only through their getter.
nlohmann::json Settings::describe() const {
  return {{"IsScriptEnabled", script_},
          {"IsWebMessageEnabled", web_message_},
          {"AreDefaultScriptDialogsEnabled", script_dialogs_},
          {"IsStatusBarEnabled", status_bar_},
          {"AreDevToolsEnabled", dev_tools_},
          {"AreDefaultContextMenusEnabled", context_menus_},
          {"AreHostObjectsAllowed", host_objects_},
          {"IsZoomControlEnabled", zoom_control_},
          {"IsBuiltInErrorPageEnabled", error_page_},
          {"AreBrowserAcceleratorKeysEnabled", accelerator_keys_},
          {"IsPasswordAutosaveEnabled", password_autosave_},
          {"IsGeneralAutofillEnabled", general_autofill_},
          {"IsPinchZoomEnabled", pinch_zoom_},
          {"IsSwipeNavigationEnabled", swipe_navigation_},
          {"IsReputationCheckingRequired", reputation_checking_},
          {"IsNonClientRegionSupportEnabled", non_client_region_},
          {"UserAgent", utf8(user_agent_)}};
}

HRESULT Settings::put_UserAgent(LPCWSTR value) {
  // Only null is refused, and the former user agent then stays; an empty string is stored like any
  // other.
  if (value == nullptr)
    return E_INVALIDARG;
  user_agent_ = value;
  return S_OK;
}

HRESULT Settings::get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) {
  // Tested before the write below, which would otherwise go through a null pointer.
  if (value == nullptr)
    return E_POINTER;
  *value = hidden_pdf_items_;
  return S_OK;
}

}  // namespace korvalis::standin
