/*
 * Builds the command lines that start an MSI or NSIS installer. The process's arguments after the
 * program path are passed on, escaped by each installer's quoting rules. For MSI they are escaped
 * one by one and joined into a single LAUNCHAPPARGS value behind `/i` and the install-mode flags.
 * For NSIS they follow the mode, `/UPDATE` and `/ARGS` flags as separate arguments. The lists are
 * later joined with single blanks.
 */
#include "framework/plugins/updater/cmdline.h"

#include "framework/system/system.h"

namespace kabuk::fw::updater {
namespace {

constexpr std::string_view kFourQuotes = "\"\"\"\"";
constexpr std::string_view kTwoQuotes = "\"\"";

}  // namespace

std::vector<std::string> passed_on_arguments(const std::vector<std::string>& process_args) {
  std::vector<std::string> out;
  // With no arguments or only the program path, nothing is passed on.
  if (process_args.size() <= 1) return out;
  out.reserve(process_args.size() - 1);
  for (std::size_t i = 1; i < process_args.size(); ++i) out.push_back(system::to_utf8_lossy(process_args[i]));
  return out;
}

std::string escape_msi_argument(std::string_view arg) {
  // An empty argument still occupies a slot as a quoted empty string.
  if (arg.empty()) return std::string(kFourQuotes);
  // Arguments without a blank or quote need no quoting.
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  std::string text;
  text.reserve(arg.size() + 8);
  for (const char c : arg) {
    // Each quote is doubled twice, because it sits inside the property's quoted value, which is
    // itself quoted.
    if (c == '"') text += kFourQuotes;
    else text += c;
  }
  std::string out;
  const std::size_t eq = text.find('=');
  // For "-name=value" only the value is quoted: `-x=a b` becomes `-x=""a b""`. `front()` is safe
  // here because empty input returned earlier.
  if (text.front() == '-' && eq != std::string::npos) {
    out = text.substr(0, eq + 1);
    out += kTwoQuotes;
    out += text.substr(eq + 1);
    out += kTwoQuotes;
  } else {
    out = kTwoQuotes;
    out += text;
    out += kTwoQuotes;
  }
  return out;
}

std::string escape_nsis_argument(std::string_view arg) {
  const bool enclose = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  out.reserve(arg.size() + 2);
  if (enclose) out += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    // Backslashes are only counted, since their number doubles or not depending on what follows
    // them.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled and one more escapes the quote: `a\"b` becomes
      // `a\\\"b`.
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += c;
    backslashes = 0;
  }
  if (enclose) {
    // Trailing backslashes are doubled so that the closing quote is not escaped.
    out.append(2 * backslashes, '\\');
    out += '"';
  } else {
    out.append(backslashes, '\\');
  }
  return out;
}

std::vector<std::string> msi_argument_list(const std::string& installer_path, InstallMode mode,
                                           const std::vector<std::string>& installer_args,
                                           const std::vector<std::string>& passed_on) {
  std::vector<std::string> joined_parts;
  joined_parts.reserve(passed_on.size());
  for (const auto& a : passed_on) joined_parts.push_back(escape_msi_argument(a));
  // All passed-on arguments become one text, quoted below as the LAUNCHAPPARGS value.
  const std::string joined = join_parameters(joined_parts);

  std::vector<std::string> args;
  args.emplace_back(kMsiInstallFlag);
  args.push_back("\"" + installer_path + "\"");
  switch (mode) {
    case InstallMode::basic_ui: args.emplace_back(kMsiBasicUiFlag); break;
    case InstallMode::quiet: args.emplace_back(kMsiQuietFlag); break;
    case InstallMode::passive: args.emplace_back(kMsiPassiveFlag); break;
  }
  args.emplace_back(kMsiPromptRestart);
  // Caller-supplied installer arguments go between the restart prompt and the auto-launch
  // property.
  args.insert(args.end(), installer_args.begin(), installer_args.end());
  args.emplace_back(kMsiAutoLaunch);
  args.push_back(std::string(kMsiLaunchArgs) + "\"" + joined + "\"");
  return args;
}

std::vector<std::string> nsis_argument_list(InstallMode mode, const std::vector<std::string>& installer_args,
                                            const std::vector<std::string>& passed_on) {
  std::vector<std::string> args;
  switch (mode) {
    // The basic UI mode adds no flag, and without one no restart flag is added either.
    case InstallMode::basic_ui: break;
    case InstallMode::quiet:
      args.emplace_back(kNsisSilentFlag);
      args.emplace_back(kNsisRestartFlag);
      break;
    case InstallMode::passive:
      args.emplace_back(kNsisPassiveFlag);
      args.emplace_back(kNsisRestartFlag);
      break;
  }
  args.emplace_back(kNsisUpdateFlag);
  args.emplace_back(kNsisArgsFlag);
  // Passed-on arguments come before the caller's installer arguments.
  for (const auto& a : passed_on) args.push_back(escape_nsis_argument(a));
  args.insert(args.end(), installer_args.begin(), installer_args.end());
  return args;
}

std::string msiexec_program(const std::optional<std::string>& system_root) {
  // Without a usable SYSTEMROOT, the bare program name is left to the system's search.
  if (!system_root || !system::is_utf8(*system_root)) return std::string(kMsiexec);
  return *system_root + std::string(kMsiexecUnderSystemRoot);
}

std::string join_parameters(const std::vector<std::string>& arguments) {
  std::string out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += ' ';
    out += arguments[i];
  }
  return out;
}

}  // namespace kabuk::fw::updater
