/*
 * Builds a message-dialog request and shows it from a worker thread. The title starts as the
 * product name and can be replaced through chained setters. `blocking_show` posts a copy of the
 * request to the main thread and waits on a promise that the backend's answer callback fulfils.
 * The plug-in's start script comes from the shared scripts module.
 */
#include "framework/plugins/dialog/dialog_plugin.h"

#include <future>
#include <memory>

#include "framework/scripts/scripts.h"

namespace kabuk::fw::dialog {

std::optional<std::string> DialogPlugin::start_script() const {
  return std::string(scripts::dialog_start_script());
}

MessageDialogBuilder::MessageDialogBuilder(ShellHandle app, std::string message) : app_(std::move(app)) {
  request_.message = std::move(message);
  request_.title = app_.product_info().name;
}

MessageDialogBuilder& MessageDialogBuilder::title(std::string title) {
  request_.title = std::move(title);
  return *this;
}

MessageDialogBuilder& MessageDialogBuilder::kind(MessageDialogRequest::Kind kind) {
  request_.kind = kind;
  return *this;
}

MessageDialogBuilder& MessageDialogBuilder::buttons(std::string accept_label, std::string other_label) {
  request_.buttons = {std::move(accept_label), std::move(other_label)};
  return *this;
}

bool MessageDialogBuilder::blocking_show() {
  // Waiting here would block the only thread that can run the posted task, so the call returns at
  // once.
  if (app_.on_main_thread()) return false;
  // The promise is shared because the posted task and the answer callback may outlive this stack
  // frame.
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  // Copies of the request and handle go into the task, so it holds no reference to this builder.
  auto request = request_;
  ShellHandle app = app_;
  app.run_on_main_thread([app, request, answer] {
    app.backend().show_message_dialog(request, [answer](bool accepted) {
      try {
        answer->set_value(accepted);
      } catch (const std::future_error&) {
        // answered twice: the first answer stands
      }
    });
  });
  // Blocks until the backend's callback sets the value; a second answer is swallowed inside the
  // callback.
  return future.get();
}

}  // namespace kabuk::fw::dialog
