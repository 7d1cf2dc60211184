// Link interception: links that would open a new window go to the system's handler.
#include "core/platform/process.hpp"
#include "core/shell/gtk/gtk_app.hpp"

namespace korvalis::shell {
namespace {

// Two cases count: WebKit itself asks for a new window, or a link is clicked with Ctrl or Shift
// held, which arrives as an ordinary navigation. A plain click on a link stays in the view.
bool wants_new_window(WebKitPolicyDecisionType type, WebKitNavigationAction* action) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return true;
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  return webkit_navigation_action_get_navigation_type(action) ==
             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Other decision types, such as responses, are not navigation decisions, so the cast below would
  // not fit them. FALSE leaves them to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address is tested as "", which matches no scheme, so the call below never receives
  // null.
  if (!wants_new_window(type, action) || !is_external_link(uri == nullptr ? "" : uri))
    return FALSE;
  (void)platform::open_with_system(uri);
  // Ignoring the decision and returning TRUE keeps WebKit from opening the same link too.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void install_link_policy(WebKitWebView* view, const OpenerOptions& options) {
  if (!options.intercept_links)
    return;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace korvalis::shell
