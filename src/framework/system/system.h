// The operating-system services that are Windows calls in the shell's home platform, done
// the Linux way: temporary folder, environment, command-line splitting, starting a program
// through the "shell" and the system's error texts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace kabuk::fw::system {

// The system's temporary folder: TMPDIR when set and not empty, else /tmp; made absolute
// against the current folder when relative.
std::filesystem::path temp_dir();

// The environment variable's value, or nullopt when it is not set.
std::optional<std::string> get_env(const std::string& name);

// "<message> (os error <code>)" for an errno value.
std::string os_error_text(int code);

// Strict UTF-8 check, and a copy with every ill-formed sequence replaced by U+FFFD.
bool is_utf8(std::string_view text);
std::string to_utf8_lossy(std::string_view text);

// Splits a parameter text into arguments by the Windows rules: arguments are separated by
// blanks and tabs; a double quote toggles quoting (inside quotes blanks and tabs are kept);
// 2n backslashes before a quote give n backslashes and the quote is special, 2n+1 give n
// backslashes and a literal quote; other backslashes are literal; inside quotes two double
// quotes in a row give one literal quote and quoting goes on.
std::vector<std::string> split_windows_command_line(std::string_view text);

// Show commands of the Windows shell; on Linux they are accepted and have no effect.
enum class ShowCommand : int { hide = 0, show_normal = 1, show = 5 };

// Starts `program` ("open" is the only verb) with the parameter text split by the Windows
// rules, detached from this process: its own session, standard streams on /dev/null, no
// descriptor of ours inherited and no zombie left behind. A program name without a slash is
// looked up on PATH. The error is the system's text, "<message> (os error N)", when the
// program could not be started.
expected<void, std::string> shell_execute(std::string_view verb, const std::string& program,
                                          std::string_view parameters, ShowCommand show);

}  // namespace kabuk::fw::system
