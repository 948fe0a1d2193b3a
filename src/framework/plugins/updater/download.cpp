/*
 * Downloads an update payload into memory and runs the install chain. A refused status, an
 * allocation failure or a transport error each becomes a display text. The headers get a default
 * octet-stream Accept. The body streams into one buffer through status and chunk callbacks.
 * `download_and_install` then verifies the minisign signature, writes or extracts the installer
 * into a new temporary folder and hands off, which by default ends the process.
 */
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <new>

#include "crypto/minisign.h"
#include "framework/plugins/updater/install.h"
#include "framework/plugins/updater/update_record.h"

namespace kabuk::fw::updater {
namespace {

// Only 2xx counts as success.
bool is_success(long status) { return status >= 200 && status <= 299; }

// A byte-wise comparison after `tolower`, so "accept" and "ACCEPT" match `kAcceptHeader`.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string download_status_error(long status) {
  std::string text(1, kGraveAccent);
  text += kDownloadFailedPrefix;
  text += std::to_string(status);
  text += ' ';
  // A status without a known reason phrase, such as 599, gets the placeholder text.
  const auto reason = net::reason_phrase(status);
  text += reason ? *reason : kUnknownStatusCode;
  text += kGraveAccent;
  return text;
}

net::Headers download_headers(const net::Headers& record_headers) {
  net::Headers headers = record_headers;
  // A caller-given Accept header, in any letter case, is kept as it is.
  const bool has_accept = std::any_of(headers.begin(), headers.end(),
                                      [](const net::Header& h) { return iequals(h.name, kAcceptHeader); });
  if (!has_accept) headers.push_back(net::Header{std::string(kAcceptHeader), std::string(kOctetStream)});
  return headers;
}

expected<std::vector<std::uint8_t>, std::string> download_payload(const UpdateRecord& record,
                                                                  const ProgressCallback& on_progress,
                                                                  const DoneCallback& on_done) {
  auto client = net::HttpClient::build(net::ClientOptions{record.user_agent});
  if (!client) return unexpected(client.error().display());

  std::vector<std::uint8_t> body;
  std::optional<long> refused_status;
  std::optional<std::uint64_t> total;
  bool out_of_memory = false;

  // Returning false stops the transfer before any body is read.
  auto on_status = [&](long status, std::optional<std::uint64_t> content_length) {
    if (!is_success(status)) {
      refused_status = status;
      return false;  // the body of a refusal is not wanted
    }
    total = content_length;
    // Checking `max_size` first keeps the cast to `size_t` from truncating a huge length.
    if (content_length && *content_length <= body.max_size()) {
      // A size hint only: when it cannot be had, the buffer grows as the parts arrive.
      try {
        body.reserve(static_cast<std::size_t>(*content_length));
      } catch (const std::exception&) {
      }
    }
    return true;
  };
  // An allocation failure sets a flag and stops the transfer, so it can be reported instead of
  // thrown across the client.
  auto on_chunk = [&](std::span<const char> part) {
    try {
      body.insert(body.end(), reinterpret_cast<const std::uint8_t*>(part.data()),
                  reinterpret_cast<const std::uint8_t*>(part.data()) + part.size());
    } catch (const std::exception&) {
      out_of_memory = true;
      return false;
    }
    // The total passed on is absent when the response gave no Content-Length.
    if (on_progress) on_progress(part.size(), total);
    return true;
  };

  auto response = client->get(record.download_url, download_headers(record.headers), on_status, on_chunk);
  // The callback-recorded causes are checked before the response, so they take precedence over
  // whatever `get` returned.
  if (refused_status) return unexpected(download_status_error(*refused_status));
  if (out_of_memory)
    return unexpected(net::HttpError{net::HttpError::Kind::body, record.download_url, "out of memory"}.display());
  if (!response) return unexpected(response.error().display());
  // This catches a non-2xx final status that the status callback did not refuse.
  if (!is_success(response->status)) return unexpected(download_status_error(response->status));
  // `on_done` runs only after the full body arrived with success.
  if (on_done) on_done();
  return body;
}

expected<void, std::string> download_and_install(const UpdateRecord& record, const ProgressCallback& on_progress,
                                                 const DoneCallback& on_done) {
  try {
    auto payload = download_payload(record, on_progress, on_done);
    if (!payload) return unexpected(std::move(payload).error());
    // Nothing touches the disk before the signature holds.
    auto verified = crypto::minisign::verify(*payload, record.pubkey, record.signature);
    if (!verified) return unexpected(std::move(verified).error());
    // Each install gets a fresh random source for the temporary folder name.
    TempNameRandom random = default_temp_name_random();
    auto launch = install_payload(record, *payload, system::temp_dir(), random);
    if (!launch) return unexpected(std::move(launch).error());
    // The default hand-off never returns; `return {}` is reached only when `exit_process` returns.
    hand_off(record.pre_exit_hook, *launch);
    return {};
  } catch (const std::bad_alloc&) {
    return unexpected(system::os_error_text(ENOMEM));
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  }
}

}  // namespace kabuk::fw::updater
