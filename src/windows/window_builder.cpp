#include <cmath>

#include "context/shell_context.h"
#include "windows/windows.h"

namespace kabuk::windows {

expected<fw::WindowHandle, fw::Error> create_shell_window(const fw::ShellHandle& app, std::string label,
                                                          std::optional<url::Url> page,
                                                          std::optional<fw::PopupFeatures> features,
                                                          const std::string* opener) {
  // 1. The one recipe: the configuration's entry "ana".
  const fw::WindowSpec* entry = app.config().find_window(context::kMainWindowLabel);
  if (!entry) fw::fatal(std::string(context::kConfigFileName) + missing_main_entry_text);

  // 2-3. A whole copy, changed only where this window differs.
  fw::WindowSpec spec = *entry;
  spec.label = std::move(label);
  spec.create = true;
  if (page) spec.url = fw::ExternalUrl{std::move(*page)};
  const bool cascaded = opener && (!features || !features->position);
  if (cascaded) spec.center = false;

  // 4.
  auto builder = fw::WindowBuilder::from_config(app, std::move(spec));
  if (!builder) return unexpected(builder.error());

  // 5. The requested geometry and the asking view's environment.
  if (features) {
    if (features->size) builder->inner_size(features->size->width, features->size->height);
    if (features->position) builder->position(features->position->x, features->position->y);
    builder->with_environment(std::move(features->opener_environment));
    features->opener_webview.reset();
  }

  // 6. Cascade from the opener's outer top-left corner.
  if (cascaded) {
    std::optional<fw::WindowHandle> opener_window;
    if (auto webview = app.get_webview(*opener)) {
      if (auto w = webview->window(); w && w->is_webview_window()) opener_window = std::move(w);
    }
    if (opener_window) {
      auto position = opener_window->outer_position();
      auto scale = opener_window->scale_factor();
      // A scale factor that is not a positive normal number is treated as unreadable.
      if (position && scale && std::isnormal(*scale) && *scale > 0) {
        builder->position(static_cast<double>(position->x) / *scale + cascade_offset,
                          static_cast<double>(position->y) / *scale + cascade_offset);
      }
    }
  }

  // 7. Every window can open windows and follows its page's title.
  const std::string own_label = builder->spec().label;
  PopupHandlerState state{app, own_label};
  builder->on_new_window([state](url::Url requested, fw::PopupFeatures f) {
    return on_popup_request(state, std::move(requested), std::move(f));
  });
  builder->on_document_title_changed(&mirror_page_title);

  // 8.
  auto window = builder->build();
  if (!window) return unexpected(window.error());

  // 9. Square corners where the system knows the preference; the answer is not examined.
  if (auto native = window->native_handle()) {
    const std::uint32_t value = DWMWCP_DONOTROUND;
    (void)app.backend().set_window_attribute(*native, DWMWA_WINDOW_CORNER_PREFERENCE, &value,
                                             corner_preference_size);
  }
  return window;
}

}  // namespace kabuk::windows
