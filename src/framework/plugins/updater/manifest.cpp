/*
 * Decodes the update manifest from a parsed JSON value through per-field callback tables given to
 * `json::read_object`, ignoring unknown fields. The version is required, also under "name", with
 * leading 'v's dropped before semver parsing. notes, pub_date, platforms, url and signature are
 * optional, with null read as absent. pub_date must pass an RFC 3339 check, and URLs are parsed
 * and stored in serialised form. Without "platforms", url and signature become required.
 * `find_platform` then serves key lookups to the download selection.
 */
#include "framework/plugins/updater/manifest.h"

#include <array>
#include <span>
#include <unordered_set>

#include "url/url.h"

namespace kabuk::fw::updater {
namespace {

constexpr std::string_view kDateTooShort = "premature end of input";
constexpr std::string_view kDateInvalid = "input contains invalid characters";
constexpr std::string_view kDateOutOfRange = "input is out of range";
constexpr std::string_view kDateTrailing = "trailing input";
constexpr std::string_view kExpectedUrl = "a valid absolute URL";

// Reads a field that is a string holding an absolute URL; stores its serialisation.
expected<std::string, std::string> read_url(const json::Value& v) {
  // The stored text is the parser's `href`, so it may differ from the input in form.
  auto text = json::read_string(v);
  if (!text) return unexpected(std::move(text).error());
  auto parsed = url::parse(*text);
  if (!parsed) return unexpected(json::invalid_value(v, kExpectedUrl));
  return parsed->href();
}

struct EntryFields {
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// Both fields are passed with `true`, and the dereferences at the end rely on `read_object`
// rejecting an entry that lacks either.
expected<PlatformEntry, std::string> read_entry(const json::Value& v) {
  static const std::array<json::Field<EntryFields>, 2> fields = {{
      {"url", {},
       [](const json::Value& value, EntryFields& out) -> expected<void, json::Error> {
         auto u = read_url(value);
         if (!u) return unexpected(std::move(u).error());
         out.url = std::move(*u);
         return {};
       },
       true},
      {"signature", {},
       [](const json::Value& value, EntryFields& out) -> expected<void, json::Error> {
         auto s = json::read_string(value);
         if (!s) return unexpected(std::move(s).error());
         out.signature = std::move(*s);
         return {};
       },
       true},
  }};
  EntryFields e;
  auto r = json::read_object(v, std::span<const json::Field<EntryFields>>(fields),
                             json::UnknownFields::ignore, "struct PlatformEntry", e);
  if (!r) return unexpected(std::move(r).error());
  return PlatformEntry{std::move(*e.url), std::move(*e.signature)};
}

using Platforms = std::vector<std::pair<std::string, PlatformEntry>>;

expected<Platforms, std::string> read_platforms(const json::Value& v) {
  if (!v.is_object()) return unexpected(json::invalid_type(v, "a map"));
  Platforms out;
  // Keys are viewed in place in `v.object`, so the set needs no copies; a repeated key fails the
  // whole map.
  std::unordered_set<std::string_view> seen;
  for (const auto& [key, member] : v.object) {
    if (!seen.insert(key).second) return unexpected(json::duplicate_field(key));
    auto entry = read_entry(member);
    if (!entry) return unexpected(std::move(entry).error());
    // Entries keep the document's order, which `find_platform` scans.
    out.emplace_back(key, std::move(*entry));
  }
  return out;
}

// Reads an optional string: null counts as absent.
template <std::optional<std::string> UpdateManifest::*member>
expected<void, json::Error> read_optional_text(const json::Value& value, UpdateManifest& out) {
  auto s = json::read_optional_string(value);
  if (!s) return unexpected(std::move(s).error());
  out.*member = std::move(*s);
  return {};
}

// Exactly `count` digits are required; at most four are read here, so `value` cannot overflow.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Gregorian rule: year 100 is not leap, year 400 is.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

const PlatformEntry* UpdateManifest::find_platform(std::string_view key) const {
  if (!platforms) return nullptr;
  for (const auto& [k, entry] : *platforms)
    if (k == key) return &entry;
  return nullptr;
}

// RFC 3339 section 5.6: full-date "T" full-time, with "t" and a blank accepted in place
// of "T" as the RFC's note allows, and "z" for "Z".
expected<void, std::string> check_rfc3339(std::string_view s) {
  // Text that ends inside the expected field is reported as too short, anything else as an invalid
  // character.
  auto fail = [&](std::size_t pos, std::size_t width) -> expected<void, std::string> {
    if (pos + width > s.size()) return unexpected(std::string(kDateTooShort));
    return unexpected(std::string(kDateInvalid));
  };
  auto expect_char = [&](std::size_t pos, std::string_view allowed) {
    return pos < s.size() && allowed.find(s[pos]) != std::string_view::npos;
  };
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year)) return fail(0, 4);
  if (!expect_char(4, "-")) return fail(4, 1);
  if (!digits(s, 5, 2, month)) return fail(5, 2);
  if (!expect_char(7, "-")) return fail(7, 1);
  if (!digits(s, 8, 2, day)) return fail(8, 2);
  // The date and time may also be separated by 't' or a blank.
  if (!expect_char(10, "Tt ")) return fail(10, 1);
  if (!digits(s, 11, 2, hour)) return fail(11, 2);
  if (!expect_char(13, ":")) return fail(13, 1);
  if (!digits(s, 14, 2, minute)) return fail(14, 2);
  if (!expect_char(16, ":")) return fail(16, 1);
  if (!digits(s, 17, 2, second)) return fail(17, 2);
  std::size_t pos = 19;
  // A fraction, when present, must have at least one digit and may have any number.
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return fail(start, 1);
  }
  int offset_hour = 0, offset_minute = 0;
  // A time offset, either Z or ±hh:mm, is required.
  if (pos >= s.size()) return unexpected(std::string(kDateTooShort));
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    // For "+05:30" this reads hour 5 and minute 30 and moves past all six characters.
    if (!digits(s, pos + 1, 2, offset_hour)) return fail(pos + 1, 2);
    if (!expect_char(pos + 3, ":")) return fail(pos + 3, 1);
    if (!digits(s, pos + 4, 2, offset_minute)) return fail(pos + 4, 2);
    pos += 6;
  } else {
    return unexpected(std::string(kDateInvalid));
  }
  if (pos != s.size()) return unexpected(std::string(kDateTrailing));

  // Ranges are checked only after the whole syntax matched, so a well-formed "February 29" fails
  // here in a non-leap year.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return unexpected(std::string(kDateOutOfRange));
  // February gains a day in leap years.
  int month_days = kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
  // A leap second may only close a minute; 60 is allowed, as the RFC's grammar does.
  if (day < 1 || day > month_days || hour > 23 || minute > 59 || second > 60 ||
      offset_hour > 23 || offset_minute > 59) {
    return unexpected(std::string(kDateOutOfRange));
  }
  return {};
}

expected<UpdateManifest, std::string> decode_manifest(const json::Value& value) {
  using Field = json::Field<UpdateManifest>;
  static const std::array<Field, 6> fields = {{
      {"version", {"name"},
       [](const json::Value& v, UpdateManifest& out) -> expected<void, json::Error> {
         auto text = json::read_string(v);
         if (!text) return unexpected(std::move(text).error());
         std::string_view rest = *text;
         while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
         auto version = semver::parse(rest);
         if (!version) return unexpected(std::move(version).error());
         out.version = std::move(*version);
         return {};
       },
       true},
      {"notes", {}, read_optional_text<&UpdateManifest::notes>, false},
      {"pub_date", {},
       [](const json::Value& v, UpdateManifest& out) -> expected<void, json::Error> {
         auto text = json::read_optional_string(v);
         if (!text) return unexpected(std::move(text).error());
         // Only a present pub_date is checked, and its error is prefixed with `kInvalidPubDate`.
         if (*text) {
           if (auto ok = check_rfc3339(**text); !ok)
             return unexpected(std::string(kInvalidPubDate) + ok.error());
         }
         out.pub_date = std::move(*text);
         return {};
       },
       false},
      {"platforms", {},
       [](const json::Value& v, UpdateManifest& out) -> expected<void, json::Error> {
         // A null "platforms" leaves the map absent, so the url/signature requirement below
         // applies.
         if (v.is_null()) return {};
         auto p = read_platforms(v);
         if (!p) return unexpected(std::move(p).error());
         out.platforms = std::move(*p);
         return {};
       },
       false},
      {"url", {},
       [](const json::Value& v, UpdateManifest& out) -> expected<void, json::Error> {
         if (v.is_null()) return {};
         auto u = read_url(v);
         if (!u) return unexpected(std::move(u).error());
         out.url = std::move(*u);
         return {};
       },
       false},
      {"signature", {}, read_optional_text<&UpdateManifest::signature>, false},
  }};
  UpdateManifest m;
  auto r = json::read_object(value, std::span<const Field>(fields), json::UnknownFields::ignore,
                             "struct UpdateManifest", m);
  if (!r) return unexpected(std::move(r).error());
  // A manifest with a platforms map needs no top-level url or signature; otherwise url is checked
  // before signature.
  if (!m.platforms) {
    if (!m.url) return unexpected(std::string(kUrlNotSet));
    if (!m.signature) return unexpected(std::string(kSignatureNotSet));
  }
  // The raw JSON is kept alongside the decoded fields.
  m.raw = json::to_nlohmann(value);
  return m;
}

}  // namespace kabuk::fw::updater
