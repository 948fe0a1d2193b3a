// The dialog plug-in: message dialogs for native code, shown without an owner window,
// with a blocking wait for the answer; and the page start-up script that routes
// `alert` and `confirm` to its commands.
#pragma once

#include <string>
#include <vector>

#include "framework/core/app.h"

namespace kabuk::fw::dialog {

class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  std::optional<std::string> start_script() const override;
};

class MessageDialogBuilder {
 public:
  // Defaults: title = the product name, kind information, the single OK button.
  MessageDialogBuilder(ShellHandle app, std::string message);
  MessageDialogBuilder& title(std::string title);
  MessageDialogBuilder& kind(MessageDialogRequest::Kind kind);
  // Two custom buttons, the first being the accept button.
  MessageDialogBuilder& buttons(std::string accept_label, std::string other_label);
  // Shows the dialog through the UI thread and blocks the calling thread until it is
  // answered: true only for the accept button. From the UI thread itself nothing can
  // wait, so the dialog counts as not shown (false).
  bool blocking_show();
  const MessageDialogRequest& request() const { return request_; }

 private:
  ShellHandle app_;
  MessageDialogRequest request_;
};

}  // namespace kabuk::fw::dialog
