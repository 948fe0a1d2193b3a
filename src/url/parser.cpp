// The basic URL parser: https://url.spec.whatwg.org/#concept-basic-url-parser
#include <cassert>
#include <cstddef>
#include <string>

#include "url/percent_encode.h"
#include "url/unicode.h"
#include "url/url.h"

namespace kabuk::url {
namespace {

// Sentinel that at() returns for any index outside the input; bytes come back as 0 to 255, so -1
// cannot collide with real input.
constexpr int eof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
// Only ASCII uppercase is folded, so bytes above 0x7F pass through and UTF-8 sequences stay
// intact.
char ascii_lower(int c) {
  return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 0x20 : c);
}
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  // For example, "c:/x" and "C|" qualify, but "c:x" does not, because its third byte is not one of
  // the four terminators.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Only the first argument is folded, so the second must already be lowercase; strings of different
// sizes fail at once.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
  }
  return true;
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  // Switching on size means each pattern is compared only against a string of its length; for
  // example, ".%2E" matches the size-4 case without regard to case.
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.");
    case 6: return equals_ignoring_ascii_case(s, "%2e%2e");
    default: return false;
  }
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(Url& url) {
  assert(!url.has_opaque_path());
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  // Popping an empty path does nothing rather than failing.
  if (!url.path.empty()) url.path.pop_back();
}

// Copies the parts of `base` that a relative reference takes over.
void copy_authority(const Url& base, Url& url) {
  url.username = base.username;
  url.password = base.password;
  url.host = base.host;
  url.port = base.port;
}

// The input with the steps before the state machine applied: leading and trailing C0
// controls and spaces stripped (only when no URL is given), ASCII tabs and newlines
// removed, and ill-formed UTF-8 replaced. `storage` is used only when a copy is needed.
std::string_view prepare_input(std::string_view input, bool strip, std::string& storage) {
  // Stripping is requested by basic_parse only when there is no state override.
  if (strip) {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  }
  const bool has_tab_or_newline = input.find('\t') != std::string_view::npos ||
                                  input.find('\n') != std::string_view::npos ||
                                  input.find('\r') != std::string_view::npos;
  const bool valid = encoding::is_ascii(input) || encoding::is_valid_utf8(input);
  // On this path the result is a view of the caller's own bytes and no copy is made.
  if (!has_tab_or_newline && valid) return input;
  // NOTE: the standard's input is a string of scalar values; bytes that are not UTF-8
  // become U+FFFD here, as decoding them would, before tabs and newlines go.
  if (valid) {
    storage.assign(input);
  } else {
    // Invalid bytes are replaced before tabs and newlines are erased, so storage always holds
    // valid UTF-8 when the erase runs.
    storage = encoding::utf8_replace_invalid(input);
  }
  std::erase_if(storage, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  // The result views `storage`, so the caller must keep `storage` alive for as long as the view is
  // read.
  return storage;
}

// Runs the state machine over prepared input and writes straight into the caller's Url. Each state
// method reads one code point and returns whether to go on, stop with success, or fail. buffer_
// and the flags are shared across states. pointer_ is moved by the states to reread or skip input.
class Parser {
 public:
  Parser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override)
      : input_(input), base_(base), url_(url), state_override_(state_override),
        state_(state_override.value_or(State::scheme_start)) {}

  bool run();

 private:
  enum class Step { next, done, failure };

  // pointer_ is signed, so -1 is allowed here; the loop's increment then lands on index 0.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : eof;
  }
  // The substring after the pointer ("remaining").
  std::string_view remaining() const {
    // If the pointer sits at or past the end, this returns an empty view instead of throwing.
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view();
  }
  // The substring from the pointer to the end.
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here <= input_.size() ? input_.substr(here) : std::string_view();
  }
  bool special() const { return special_; }
  // A code point other than the end of input that ends a path segment.
  bool is_path_end(int c) const {
    // Under a state override, "?" and "#" are ordinary path bytes, so a path set through an
    // override keeps them inside the segment.
    return c == '/' || (special() && c == '\\') || (!state_override_ && (c == '?' || c == '#'));
  }
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    // special_ caches whether the scheme is special, so every scheme change goes through this
    // function to keep that cache correct.
    special_ = is_special_scheme(url_.scheme);
  }

  Step scheme_start_state(int c);
  Step scheme_state(int c);
  Step no_scheme_state(int c);
  Step special_relative_or_authority_state(int c);
  Step path_or_authority_state(int c);
  Step relative_state(int c);
  Step relative_slash_state(int c);
  Step special_authority_slashes_state(int c);
  Step special_authority_ignore_slashes_state(int c);
  Step authority_state(int c);
  Step host_state(int c);
  Step port_state(int c);
  Step file_state(int c);
  Step file_slash_state(int c);
  Step file_host_state(int c);
  Step path_start_state(int c);
  Step path_state(int c);
  Step opaque_path_state(int c);
  Step query_state(int c);
  Step fragment_state(int c);

  std::string_view input_;
  const Url* base_;
  Url& url_;
  std::optional<State> state_override_;
  State state_;
  bool special_ = false;
  // The scheme, authority, host, port, file-host and path states all collect into this buffer.
  // Each state clears it when it finishes, except on the drive-letter handoff from the file-host
  // state to the path state.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // States write `--pointer_` so that the loop's increment brings them back to the same code point
  // in the new state.
  std::ptrdiff_t pointer_ = 0;
};

bool Parser::run() {
  // Seeding from the URL lets an override parse of an existing URL see whether its scheme is
  // special.
  special_ = url_.is_special();
  // With input "ab", the states see 'a', 'b' and then eof once at pointer 2, after which the check
  // below ends the loop. A state that rewinds on eof sees eof again in its next state. Empty input
  // sees eof only.
  for (;; ++pointer_) {
    const int c = at(pointer_);
    Step step = Step::next;
    switch (state_) {
      case State::scheme_start: step = scheme_start_state(c); break;
      case State::scheme: step = scheme_state(c); break;
      case State::no_scheme: step = no_scheme_state(c); break;
      case State::special_relative_or_authority: step = special_relative_or_authority_state(c); break;
      case State::path_or_authority: step = path_or_authority_state(c); break;
      case State::relative: step = relative_state(c); break;
      case State::relative_slash: step = relative_slash_state(c); break;
      case State::special_authority_slashes: step = special_authority_slashes_state(c); break;
      case State::special_authority_ignore_slashes: step = special_authority_ignore_slashes_state(c); break;
      case State::authority: step = authority_state(c); break;
      case State::host:
      case State::hostname: step = host_state(c); break;
      case State::port: step = port_state(c); break;
      case State::file: step = file_state(c); break;
      case State::file_slash: step = file_slash_state(c); break;
      case State::file_host: step = file_host_state(c); break;
      case State::path_start: step = path_start_state(c); break;
      case State::path: step = path_state(c); break;
      case State::opaque_path: step = opaque_path_state(c); break;
      case State::query: step = query_state(c); break;
      case State::fragment: step = fragment_state(c); break;
    }
    if (step == Step::failure) return false;
    if (step == Step::done) return true;
    // The pointer may have moved back; the machine ends once it points at the end.
    if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
  }
  return true;
}

// https://url.spec.whatwg.org/#scheme-start-state
Parser::Step Parser::scheme_start_state(int c) {
  if (is_ascii_alpha(c)) {
    buffer_.push_back(ascii_lower(c));
    state_ = State::scheme;
  } else if (!state_override_) {
    state_ = State::no_scheme;
    // The next iteration gives this same code point to the no-scheme state.
    --pointer_;
  } else {
    return Step::failure;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#scheme-state
Parser::Step Parser::scheme_state(int c) {
  if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
    buffer_.push_back(ascii_lower(c));
    return Step::next;
  }
  if (c == ':') {
    if (state_override_) {
      const bool buffer_special = is_special_scheme(buffer_);
      // Under an override, "done" leaves the URL unchanged. This happens when a scheme would cross
      // between special and non-special, when it would become "file" while credentials or a port
      // exist, or when it would leave "file" while the host is empty.
      if (special() && !buffer_special) return Step::done;
      if (!special() && buffer_special) return Step::done;
      if ((url_.includes_credentials() || url_.port) && buffer_ == "file") return Step::done;
      if (url_.scheme == "file" && url_.host && url_.host->empty()) return Step::done;
    }
    set_scheme(buffer_);
    if (state_override_) {
      // For example, changing the scheme to "https" on a URL with port 443 removes the port.
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      return Step::done;
    }
    buffer_.clear();
    if (url_.scheme == "file") {
      state_ = State::file;
    } else if (special() && base_ && base_->scheme == url_.scheme) {
      assert(base_->is_special());
      state_ = State::special_relative_or_authority;
    } else if (special()) {
      state_ = State::special_authority_slashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      // A non-special scheme not followed by '/' gets an opaque path, as in "mailto:x".
      url_.opaque_path.emplace();
      url_.path.clear();
      state_ = State::opaque_path;
    }
    return Step::next;
  }
  if (!state_override_) {
    buffer_.clear();
    state_ = State::no_scheme;
    // The scheme attempt was wrong (for example "ab" with no ':'). At -1, the loop's increment
    // restarts at the first code point, and buffer_ was cleared above.
    pointer_ = -1;  // start over from the first code point
    return Step::next;
  }
  return Step::failure;
}

// https://url.spec.whatwg.org/#no-scheme-state
Parser::Step Parser::no_scheme_state(int c) {
  if (!base_ || (base_->has_opaque_path() && c != '#')) return Step::failure;
  // For example, "#f" against base "mailto:x" copies the base's path and query and starts an empty
  // fragment.
  if (base_->has_opaque_path() && c == '#') {
    set_scheme(base_->scheme);
    url_.path = base_->path;
    url_.opaque_path = base_->opaque_path;
    url_.query = base_->query;
    url_.fragment.emplace();
    state_ = State::fragment;
  } else if (base_->scheme != "file") {
    state_ = State::relative;
    --pointer_;
  } else {
    state_ = State::file;
    --pointer_;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
Parser::Step Parser::special_relative_or_authority_state(int c) {
  // A second slash is skipped here; anything else is reread as a relative reference.
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
  } else {
    state_ = State::relative;
    --pointer_;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#path-or-authority-state
Parser::Step Parser::path_or_authority_state(int c) {
  if (c == '/') {
    state_ = State::authority;
  } else {
    state_ = State::path;
    --pointer_;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#relative-state
Parser::Step Parser::relative_state(int c) {
  // Only a state override can get here without a base.
  if (!base_) return Step::failure;
  assert(base_->scheme != "file");
  set_scheme(base_->scheme);
  // A leading slash leaves the authority to the relative-slash state, so nothing is copied from
  // the base yet.
  if (c == '/' || (special() && c == '\\')) {
    state_ = State::relative_slash;
    return Step::next;
  }
  copy_authority(*base_, url_);
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    url_.query.emplace();
    state_ = State::query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::fragment;
  } else if (c != eof) {
    url_.query.reset();
    shorten_path(url_);
    state_ = State::path;
    --pointer_;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#relative-slash-state
Parser::Step Parser::relative_slash_state(int c) {
  if (special() && (c == '/' || c == '\\')) {
    state_ = State::special_authority_ignore_slashes;
  } else if (c == '/') {
    state_ = State::authority;
  } else {
    if (!base_) return Step::failure;  // only a state override can get here without one
    copy_authority(*base_, url_);
    state_ = State::path;
    --pointer_;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#special-authority-slashes-state
Parser::Step Parser::special_authority_slashes_state(int c) {
  // Both branches lead to the ignore-slashes state. "//" has its second slash skipped. Otherwise,
  // as in "http:h", the code point is reread there.
  state_ = State::special_authority_ignore_slashes;
  if (c == '/' && remaining().starts_with('/')) {
    ++pointer_;
  } else {
    --pointer_;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
Parser::Step Parser::special_authority_ignore_slashes_state(int c) {
  if (c != '/' && c != '\\') {
    state_ = State::authority;
    --pointer_;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#authority-state
Parser::Step Parser::authority_state(int c) {
  if (buffer_.empty() && !at_sign_seen_ && c != eof) {
    // NOTE: the standard buffers the authority and, finding no "@", goes back to its start
    // in the host state; an authority without "@" goes to the host state at once.
    const auto start = static_cast<std::size_t>(pointer_);
    std::size_t end = start;
    while (end < input_.size()) {
      const char d = input_[end];
      if (d == '@' || d == '/' || d == '?' || d == '#' || (special() && d == '\\')) break;
      ++end;
    }
    if (end == input_.size() || input_[end] != '@') {
      state_ = State::host;
      --pointer_;
      return Step::next;
    }
  }
  if (c == '@') {
    // A later '@' means the earlier one was part of the userinfo. For "a@b@c", the buffer "b"
    // becomes "%40b" and is appended to username "a", giving "a%40b". The userinfo set does not
    // contain '%', so "%40" survives encoding.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    // Everything up to the first ":" is the username, the rest the password.
    std::string_view rest = buffer_;
    // Both encodes append, so text between repeated '@' signs adds onto the username or password
    // that is already set.
    if (!password_token_seen_) {
      const std::size_t colon = rest.find(':');
      utf8_percent_encode(rest.substr(0, colon), EncodeSet::userinfo, url_.username);
      if (colon == std::string_view::npos) {
        rest = {};
      } else {
        password_token_seen_ = true;
        rest = rest.substr(colon + 1);
      }
    }
    // After the first ":", a further ":" is encoded like any other userinfo code point.
    utf8_percent_encode(rest, EncodeSet::userinfo, url_.password);
    buffer_.clear();
  } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    if (at_sign_seen_ && buffer_.empty()) return Step::failure;
    // This rewinds by the buffer size plus one. With buffer "h:8" and the pointer at '/', the next
    // iteration lands on 'h' for the host state.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::host;
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#host-state and https://url.spec.whatwg.org/#hostname-state
Parser::Step Parser::host_state(int c) {
  // Under an override of a file URL, the file-host state rereads this code point.
  if (state_override_ && url_.scheme == "file") {
    --pointer_;
    state_ = State::file_host;
  } else if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return Step::failure;
    if (state_override_ == State::hostname) return Step::failure;
    auto host = parse_host(buffer_, !special());
    if (!host) return Step::failure;
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = State::port;
  } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    --pointer_;
    if (special() && buffer_.empty()) return Step::failure;
    if (state_override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
      return Step::failure;
    }
    auto host = parse_host(buffer_, !special());
    if (!host) return Step::failure;
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = State::path_start;
    if (state_override_) return Step::done;
  } else {
    // Take the run up to the next code point that ends the host in one go.
    const auto start = static_cast<std::size_t>(pointer_);
    std::size_t end = start;
    for (; end < input_.size(); ++end) {
      const char d = input_[end];
      if (d == '/' || d == '?' || d == '#' || (special() && d == '\\')) break;
      if (d == ':' && !inside_brackets_) break;
      if (d == '[') inside_brackets_ = true;
      if (d == ']') inside_brackets_ = false;
    }
    buffer_.append(input_.data() + start, end - start);
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#port-state
Parser::Step Parser::port_state(int c) {
  if (is_ascii_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
    return Step::next;
  }
  if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') ||
      state_override_) {
    if (!buffer_.empty()) {
      std::uint32_t port = 0;
      for (char digit : buffer_) {
        // The check runs after every digit, so the value never exceeds 65535*10+9 and cannot
        // overflow. "65536" fails on its last digit, and "0080" yields 80.
        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
        if (port > 65535) return Step::failure;
      }
      if (default_port(url_.scheme) == port) {
        url_.port.reset();
      } else {
        url_.port = static_cast<std::uint16_t>(port);
      }
      buffer_.clear();
      if (state_override_) return Step::done;
    }
    if (state_override_) return Step::failure;
    state_ = State::path_start;
    --pointer_;
    return Step::next;
  }
  return Step::failure;
}

// https://url.spec.whatwg.org/#file-state
Parser::Step Parser::file_state(int c) {
  set_scheme("file");
  // The empty host set here is replaced below whenever the base is a file URL.
  url_.host.emplace();
  if (c == '/' || c == '\\') {
    state_ = State::file_slash;
  } else if (base_ && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      url_.query.emplace();
      state_ = State::query;
    } else if (c == '#') {
      url_.fragment.emplace();
      state_ = State::fragment;
    } else if (c != eof) {
      url_.query.reset();
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path(url_);
      } else {
        url_.path.clear();
      }
      state_ = State::path;
      --pointer_;
    }
  } else {
    state_ = State::path;
    --pointer_;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#file-slash-state
Parser::Step Parser::file_slash_state(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::file_host;
  } else {
    if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
          is_normalized_windows_drive_letter(base_->path[0])) {
        url_.path.push_back(base_->path[0]);
      }
    }
    state_ = State::path;
    --pointer_;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#file-host-state
Parser::Step Parser::file_host_state(int c) {
  if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
    --pointer_;
    if (!state_override_ && is_windows_drive_letter(buffer_)) {
      // The buffer is kept: the path state takes it as the first segment.
      state_ = State::path;
    } else if (buffer_.empty()) {
      url_.host.emplace();
      if (state_override_) return Step::done;
      state_ = State::path_start;
    } else {
      auto host = parse_host(buffer_, !special());
      if (!host) return Step::failure;
      if (*host == "localhost") host->clear();
      url_.host = std::move(*host);
      if (state_override_) return Step::done;
      buffer_.clear();
      state_ = State::path_start;
    }
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#path-start-state
Parser::Step Parser::path_start_state(int c) {
  if (special()) {
    state_ = State::path;
    // For special URLs, one leading '/' or '\' is consumed here; any other code point is reread as
    // path.
    if (c != '/' && c != '\\') --pointer_;
  } else if (!state_override_ && c == '?') {
    url_.query.emplace();
    state_ = State::query;
  } else if (!state_override_ && c == '#') {
    url_.fragment.emplace();
    state_ = State::fragment;
  } else if (c != eof) {
    state_ = State::path;
    if (c != '/') --pointer_;
  } else if (state_override_ && !url_.host) {
    url_.path.emplace_back();
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#path-state
Parser::Step Parser::path_state(int c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (c == eof || is_path_end(c)) {
    // Path ["a","b"] with ".." at eof is popped to ["a"] and then gets an empty segment, giving
    // "/a/". If a slash follows, nothing is pushed, since the next segment will follow.
    if (is_double_dot_segment(buffer_)) {
      shorten_path(url_);
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(buffer_) && !slash) {
      url_.path.emplace_back();
    } else if (!is_single_dot_segment(buffer_)) {
      // A drive letter as the first segment of a file URL is normalized, so "c|" becomes "c:".
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path.push_back(std::move(buffer_));
    }
    buffer_.clear();
    // These branches are reached only without an override, because is_path_end excludes '?' and
    // '#' otherwise.
    if (c == '?') {
      url_.query.emplace();
      state_ = State::query;
    } else if (c == '#') {
      url_.fragment.emplace();
      state_ = State::fragment;
    }
    return Step::next;
  }
  // Copy the whole run of ordinary code points at once rather than one at a time.
  const std::size_t start = static_cast<std::size_t>(pointer_);
  std::size_t end = start + 1;
  while (end < input_.size() && !is_path_end(static_cast<unsigned char>(input_[end]))) ++end;
  utf8_percent_encode(input_.substr(start, end - start), EncodeSet::path, buffer_);
  pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  return Step::next;
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
Parser::Step Parser::opaque_path_state(int c) {
  // A state override may start here on a URL whose opaque path was never set.
  if (!url_.opaque_path) {
    url_.opaque_path.emplace();
    url_.path.clear();
  }
  std::string& path = *url_.opaque_path;
  if (c == '?') {
    url_.query.emplace();
    state_ = State::query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::fragment;
  } else if (c == ' ') {
    // A space before a query or fragment is encoded so that it is not lost as trailing.
    const std::string_view rest = remaining();
    if (rest.starts_with('?') || rest.starts_with('#')) {
      path += "%20";
    } else {
      path.push_back(' ');
    }
  } else if (c != eof) {
    // Bytes are encoded one at a time with the C0 control set, so a UTF-8 byte 0xC3 becomes "%C3".
    const char byte = static_cast<char>(c);
    utf8_percent_encode(std::string_view(&byte, 1), EncodeSet::c0_control, path);
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#query-state
Parser::Step Parser::query_state(int c) {
  if ((!state_override_ && c == '#') || c == eof) {
    // The emplace makes a trailing "?" yield an empty query rather than none.
    if (!url_.query) url_.query.emplace();
    if (c == '#') {
      url_.fragment.emplace();
      state_ = State::fragment;
    }
  } else {
    // NOTE: the standard collects the query in the buffer and encodes it at its end;
    // encoding is byte by byte, so the run up to the end of the query is encoded at once.
    const auto start = static_cast<std::size_t>(pointer_);
    // Under an override, the rest of the input, '#' included, is query; otherwise the query ends
    // at the first '#' from the pointer.
    const std::size_t end = state_override_ ? input_.size() : input_.find('#', start);
    // Special schemes use the set that also encodes the apostrophe.
    const EncodeSet set = special() ? EncodeSet::special_query : EncodeSet::query;
    if (!url_.query) url_.query.emplace();
    const std::size_t stop = end == std::string_view::npos ? input_.size() : end;
    utf8_percent_encode(input_.substr(start, stop - start), set, *url_.query);
    pointer_ = static_cast<std::ptrdiff_t>(stop) - 1;
  }
  return Step::next;
}

// https://url.spec.whatwg.org/#fragment-state
Parser::Step Parser::fragment_state(int c) {
  if (c == eof) return Step::next;
  // The rest of the input is all fragment.
  const auto start = static_cast<std::size_t>(pointer_);
  if (!url_.fragment) url_.fragment.emplace();
  // Everything left is encoded as fragment, including any further '#'.
  utf8_percent_encode(input_.substr(start), EncodeSet::fragment, *url_.fragment);
  pointer_ = static_cast<std::ptrdiff_t>(input_.size()) - 1;
  return Step::next;
}

}  // namespace

bool basic_parse(std::string_view input, const Url* base, Url& url,
                 std::optional<State> state_override) {
  // NOTE: without a state override the standard's URL is "not given": the parse starts
  // from a new URL and strips the input.
  if (!state_override) url = Url{};
  // storage is declared here so that it outlives parser.run(), since the prepared view may point
  // into it.
  std::string storage;
  const std::string_view prepared = prepare_input(input, !state_override, storage);
  Parser parser(prepared, base, url, state_override);
  return parser.run();
}

// https://url.spec.whatwg.org/#concept-url-parser
std::optional<Url> parse(std::string_view input, const Url* base) {
  // The URL is built in place and discarded on failure, so callers get either a parsed URL or
  // nullopt.
  std::optional<Url> url(std::in_place);
  if (!basic_parse(input, base, *url, std::nullopt)) return std::nullopt;
  return url;
}

}  // namespace kabuk::url
