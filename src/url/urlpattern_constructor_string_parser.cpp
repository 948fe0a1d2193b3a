#include "url/urlpattern_constructor_string_parser.h"

#include <cassert>
#include <vector>

#include "url/urlpattern_canonicalization.h"
#include "url/urlpattern_component.h"
#include "url/urlpattern_tokenizer.h"

namespace kabuk::url {

namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser-state
enum class State {
  init, protocol, authority, username, password, hostname, port, pathname, search, hash, done,
};

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
 public:
  // Only a view of the input is kept, and tokens hold byte offsets into it, so the input must
  // outlive run; parse_a_constructor_string runs the parser within its own call.
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), token_list_(std::move(tokens)) {}

  expected<UrlPatternInit, std::string> run();

 private:
  // init, authority and done have no field, and change_state never asks for them; the base_url
  // return only gives the function a value past the assert.
  std::optional<std::string>& field(State state) {
    switch (state) {
      case State::protocol: return result_.protocol;
      case State::username: return result_.username;
      case State::password: return result_.password;
      case State::hostname: return result_.hostname;
      case State::port: return result_.port;
      case State::pathname: return result_.pathname;
      case State::search: return result_.search;
      case State::hash: return result_.hash;
      default: break;
    }
    assert(false);
    return result_.base_url;
  }

  // https://urlpattern.spec.whatwg.org/#change-state
  void change_state(State new_state, std::size_t skip) {
    // init and authority only look ahead and then rewind, so they have collected no text of their
    // own, and done ends the walk.
    if (state_ != State::init && state_ != State::authority && state_ != State::done) {
      field(state_) = make_a_component_string();
    }
    if (state_ != State::init && new_state != State::done) {
      auto in = [](State s, std::initializer_list<State> set) {
        for (State x : set) {
          if (x == s) return true;
        }
        return false;
      };
      if (in(state_, {State::protocol, State::authority, State::username, State::password}) &&
          in(new_state, {State::port, State::pathname, State::search, State::hash}) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (in(state_, {State::protocol, State::authority, State::username, State::password,
                      State::hostname, State::port}) &&
          in(new_state, {State::search, State::hash}) && !result_.pathname) {
        result_.pathname = protocol_matches_a_special_scheme_flag_ ? "/" : "";
      }
      if (in(state_, {State::protocol, State::authority, State::username, State::password,
                      State::hostname, State::port, State::pathname}) &&
          new_state == State::hash && !result_.search) {
        result_.search = "";
      }
    }
    // skip steps over delimiter tokens: 1 for ":", "?" or "#", 3 for "://", and 0 when the
    // delimiter belongs to the next component, as "/" does to pathname. token_increment_ is zeroed
    // because token_index_ has already moved.
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    // The start token is read again, now in whatever state the caller sets next.
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  const Token& get_a_safe_token(std::size_t index) const {
    // An index past the list falls back to the last token, which tokenize always makes the end
    // token, so lookahead such as next_is_authority_slashes can read beyond the list.
    if (index < token_list_.size()) return token_list_[index];
    assert(!token_list_.empty());
    const Token& token = token_list_.back();
    assert(token.type == TokenType::end);
    return token;
  }

  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  bool is_a_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = get_a_safe_token(index);
    // Value and type must both match, so a "?" tokenized as a modifier or a "*" fails on type and
    // never ends a component.
    if (token.value != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_char ||
           token.type == TokenType::invalid_char;
  }

  // https://urlpattern.spec.whatwg.org/#is-a-protocol-suffix
  bool is_a_protocol_suffix() const { return is_a_non_special_pattern_char(token_index_, ":"); }

  // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
  bool next_is_authority_slashes() const {
    return is_a_non_special_pattern_char(token_index_ + 1, "/") &&
           is_a_non_special_pattern_char(token_index_ + 2, "/");
  }

  // https://urlpattern.spec.whatwg.org/#is-an-identity-terminator
  bool is_an_identity_terminator() const { return is_a_non_special_pattern_char(token_index_, "@"); }
  // https://urlpattern.spec.whatwg.org/#is-a-password-prefix
  bool is_a_password_prefix() const { return is_a_non_special_pattern_char(token_index_, ":"); }
  // https://urlpattern.spec.whatwg.org/#is-a-port-prefix
  bool is_a_port_prefix() const { return is_a_non_special_pattern_char(token_index_, ":"); }
  // https://urlpattern.spec.whatwg.org/#is-a-pathname-start
  bool is_a_pathname_start() const { return is_a_non_special_pattern_char(token_index_, "/"); }

  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_a_search_prefix() const {
    // A "?" outside an escape is always a modifier token, so one is also taken as the search
    // start, unless it follows a token it could modify. In ":id?" it makes id optional; in "/p?q"
    // it starts the search.
    if (is_a_non_special_pattern_char(token_index_, "?")) return true;
    if (token_list_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous_token = get_a_safe_token(token_index_ - 1);
    return previous_token.type != TokenType::name && previous_token.type != TokenType::regexp &&
           previous_token.type != TokenType::close && previous_token.type != TokenType::asterisk;
  }

  // https://urlpattern.spec.whatwg.org/#is-a-hash-prefix
  bool is_a_hash_prefix() const { return is_a_non_special_pattern_char(token_index_, "#"); }
  // https://urlpattern.spec.whatwg.org/#is-a-group-open
  bool is_a_group_open() const { return token_list_[token_index_].type == TokenType::open; }
  // https://urlpattern.spec.whatwg.org/#is-a-group-close
  bool is_a_group_close() const { return token_list_[token_index_].type == TokenType::close; }
  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-open
  bool is_an_ipv6_open() const { return is_a_non_special_pattern_char(token_index_, "["); }
  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-close
  bool is_an_ipv6_close() const { return is_a_non_special_pattern_char(token_index_, "]"); }

  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  std::string make_a_component_string() const {
    // Token index fields are byte offsets into input_, so the result runs from the start token's
    // offset up to, but not including, the current token.
    assert(token_index_ < token_list_.size());
    const Token& token = token_list_[token_index_];
    const Token& component_start_token = get_a_safe_token(component_start_);
    std::size_t component_start_input_index = component_start_token.index;
    std::size_t end_index = token.index;
    return std::string(input_.substr(component_start_input_index, end_index - component_start_input_index));
  }

  // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
  expected<void, std::string> compute_protocol_matches_a_special_scheme_flag() {
    // Compiles the protocol text read so far as a pattern of its own, with protocol
    // canonicalisation, and asks it whether it matches a special scheme. Any compile or match
    // error aborts the whole parse. The flag is only ever raised here.
    std::string protocol_string = make_a_component_string();
    auto protocol_component =
        UrlPatternComponent::compile(protocol_string, canonicalize_a_protocol, default_options());
    if (!protocol_component) return unexpected(std::move(protocol_component).error());
    auto matches = protocol_component->matches_a_special_scheme();
    if (!matches) return unexpected(std::move(matches).error());
    if (*matches) protocol_matches_a_special_scheme_flag_ = true;
    return {};
  }

  std::string_view input_;
  std::vector<Token> token_list_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  // run resets this to 1 each iteration; change_state and rewind set it to 0 when they have
  // already placed token_index_ themselves.
  std::size_t token_increment_ = 1;
  // While above zero, component delimiters are ignored, so "{/x}?" stays within the current
  // component.
  std::size_t group_depth_ = 0;
  long hostname_ipv6_bracket_depth_ = 0;  // "]" before "[" takes it below zero
  bool protocol_matches_a_special_scheme_flag_ = false;
  State state_ = State::init;
};

expected<UrlPatternInit, std::string> ConstructorStringParser::run() {
  while (token_index_ < token_list_.size()) {
    token_increment_ = 1;
    if (token_list_[token_index_].type == TokenType::end) {
      if (state_ == State::init) {
        // No protocol ":" was found, so the input is relative. The first token decides whether it
        // begins a hash, a search or a pathname, e.g. "#x" gives hash "x".
        rewind();
        if (is_a_hash_prefix()) {
          change_state(State::hash, 1);
        } else if (is_a_search_prefix()) {
          change_state(State::search, 1);
        } else {
          change_state(State::pathname, 0);
        }
        token_index_ += token_increment_;
        continue;
      }
      if (state_ == State::authority) {
        rewind_and_set_state(State::hostname);
        token_index_ += token_increment_;
        continue;
      }
      change_state(State::done, 0);
      break;
    }
    if (is_a_group_open()) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    // Inside a group every token but "}" is skipped; the "}" lowers the depth and then falls
    // through to the state checks.
    if (group_depth_ > 0) {
      if (is_a_group_close()) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    switch (state_) {
      case State::init:
        // The first literal ":" may end a protocol, so the input is reread from its first token as
        // protocol text.
        if (is_a_protocol_suffix()) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (is_a_protocol_suffix()) {
          if (auto r = compute_protocol_matches_a_special_scheme_flag(); !r) {
            return unexpected(std::move(r).error());
          }
          // Without "//", a special scheme still goes to authority ("https:h" gives hostname "h")
          // and others go to pathname ("data:x" gives pathname "x"). With "//", the skip of 3
          // drops the ":" and both slashes.
          State next_state = State::pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::authority;
            skip = 3;
          } else if (protocol_matches_a_special_scheme_flag_) {
            next_state = State::authority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::authority:
        // An "@" shows userinfo is present, so the same tokens are reread as username; otherwise
        // the first "/", "?" or "#" sends them to hostname.
        if (is_an_identity_terminator()) {
          rewind_and_set_state(State::username);
        } else if (is_a_pathname_start() || is_a_search_prefix() || is_a_hash_prefix()) {
          rewind_and_set_state(State::hostname);
        }
        break;
      case State::username:
        if (is_a_password_prefix()) {
          change_state(State::password, 1);
        } else if (is_an_identity_terminator()) {
          change_state(State::hostname, 1);
        }
        break;
      case State::password:
        if (is_an_identity_terminator()) change_state(State::hostname, 1);
        break;
      case State::hostname:
        if (is_an_ipv6_open()) {
          // Brackets are counted so that the colons inside "[::1]:8" stay in the hostname and only
          // the ":" after "]" starts the port.
          ++hostname_ipv6_bracket_depth_;
        } else if (is_an_ipv6_close()) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_a_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::port, 1);
        } else if (is_a_pathname_start()) {
          change_state(State::pathname, 0);
        } else if (is_a_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_a_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::port:
        if (is_a_pathname_start()) {
          change_state(State::pathname, 0);
        } else if (is_a_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_a_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (is_a_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_a_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::search:
        if (is_a_hash_prefix()) change_state(State::hash, 1);
        break;
      case State::hash:
        break;
      case State::done:
        assert(false);
        break;
    }
    token_index_ += token_increment_;
  }
  if (result_.hostname && !result_.port) result_.port = "";
  return std::move(result_);
}

}  // namespace

expected<UrlPatternInit, std::string> parse_a_constructor_string(std::string_view input) {
  // Under the lenient policy, bad syntax becomes invalid_char tokens, which
  // is_a_non_special_pattern_char still counts as literal text.
  auto tokens = tokenize(input, TokenizePolicy::lenient);
  if (!tokens) return unexpected(std::move(tokens).error());
  ConstructorStringParser parser(input, std::move(*tokens));
  return parser.run();
}

}  // namespace kabuk::url
