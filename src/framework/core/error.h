// The framework's error value: a kind and a message, rendered for diagnostics.
#pragma once

#include <string>

namespace kabuk::fw {

struct Error {
  std::string kind;     // e.g. "PluginInitialization", "WebviewRuntimeMissing", "Window"
  std::string message;  // the display text
  std::string subject;  // a field of the kind, e.g. the plug-in's name; may be empty

  // Display: the message alone.
  const std::string& display() const { return message; }
  // Diagnostic: the kind and its fields, e.g. PluginInitialization("updater", "...").
  std::string diagnostic() const;
};

inline Error make_error(std::string kind, std::string message, std::string subject = {}) {
  return Error{std::move(kind), std::move(message), std::move(subject)};
}

}  // namespace kabuk::fw
