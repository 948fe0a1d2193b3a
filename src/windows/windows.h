// The shell's windows: the setup hook, the one window recipe, and the handlers every
// window's web view gets.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/expected.h"
#include "framework/core/app.h"

namespace kabuk::windows {

inline constexpr double cascade_offset = 32.0;
// The system's window corner preference: attribute, "do not round" and the value's size.
inline constexpr std::uint32_t DWMWA_WINDOW_CORNER_PREFERENCE = 33;
inline constexpr std::uint32_t DWMWCP_DONOTROUND = 1;
inline constexpr std::uint32_t corner_preference_size = 4;
inline constexpr const char* popup_label_prefix = "pencere-";
inline constexpr const char* missing_main_entry_text = "'da 'ana' penceresi tanımlı değil";

// The setup hook: opens "ana", starts the first update check and the six-hour thread.
expected<void, fw::Error> setup_shell(fw::ShellHandle& app);
// The same with another body for the six-hour thread (tests use a short interval).
expected<void, fw::Error> setup_shell_with_loop(fw::ShellHandle& app,
                                                std::function<void(fw::ShellHandle)> loop);

// Makes a window from a copy of the "ana" entry.
expected<fw::WindowHandle, fw::Error> create_shell_window(const fw::ShellHandle& app, std::string label,
                                                          std::optional<url::Url> page,
                                                          std::optional<fw::PopupFeatures> features,
                                                          const std::string* opener);

struct PopupHandlerState {
  fw::ShellHandle handle;
  std::string window_label;
};

// The process-wide count of page-opened windows; labels are "pencere-" and its value.
extern std::atomic<std::uint64_t> popup_counter;

fw::PopupDecision on_popup_request(const PopupHandlerState& state, url::Url page,
                                   fw::PopupFeatures features);
void mirror_page_title(fw::WebViewHandle webview, std::string title);

}  // namespace kabuk::windows
