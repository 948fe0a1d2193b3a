/*
 * Opens a new shell window for each page's popup request, labelled from a process-wide counter and
 * cascaded from the asking window, and copies a page's title onto its window.
 */
#include "windows/windows.h"

namespace kabuk::windows {

std::atomic<std::uint64_t> popup_counter{0};

fw::PopupDecision on_popup_request(const PopupHandlerState& state, url::Url page,
                                   fw::PopupFeatures features) {
  // fetch_add returns the old value, so the first popup gets 1 and the label "pencere-1"; the
  // atomic increment keeps concurrent requests from sharing a number.
  const std::uint64_t n = popup_counter.fetch_add(1) + 1;
  std::string label = popup_label_prefix + std::to_string(n);
  auto window = create_shell_window(state.handle, std::move(label), std::move(page), std::move(features),
                                    &state.window_label);
  // A window that fails to build leaves the popup to the framework's default handling.
  if (!window) return fw::PopupDecision::default_handling();
  return fw::PopupDecision::use(std::move(*window));
}

void mirror_page_title(fw::WebViewHandle webview, std::string title) {
  auto window = webview.window();
  if (!window) return;  // closing or gone: nothing to title
  (void)window->set_title(title);
}

}  // namespace kabuk::windows
