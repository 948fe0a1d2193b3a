/*
 * Builds the updater from its configuration and runs the update check. Each configured endpoint is
 * tried in order until one answers with a manifest that decodes; that manifest then gives either
 * no update or an UpdateRecord for download_and_install. build fixes the extract path from the
 * running executable's folder before any check runs. check keeps the last recoverable error across
 * endpoints and reports it ahead of the plain no-release error.
 */
#include "framework/plugins/updater/updater.h"

#include <cctype>
#include <cstring>
#include <system_error>

#include "framework/plugins/updater/check.h"
#include "framework/plugins/updater/packaging.h"
#include "json/json.h"
#include "url/url.h"

namespace kabuk::fw::updater {
namespace {

// Header names are compared case-insensitively, so "ACCEPT" counts; names of another length, such
// as "Accept-Encoding", are skipped before any character is compared.
bool has_accept(const net::Headers& headers) {
  for (const auto& h : headers) {
    if (h.name.size() != 6) continue;
    bool same = true;
    for (std::size_t i = 0; i < 6; ++i)
      same = same && std::tolower(static_cast<unsigned char>(h.name[i])) == "accept"[i];
    if (same) return true;
  }
  return false;
}

}  // namespace

expected<std::filesystem::path, std::string> current_executable() {
  std::error_code ec;
  // Reads the Linux per-process link to the running executable; the error text mirrors
  // os_error_at_path's "(os error N)" form.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return unexpected(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  return path;
}

expected<std::filesystem::path, std::string> extract_path_for(const std::filesystem::path& executable) {
  std::filesystem::path parent = executable.parent_path();
  // "/opt/demo/demo" gives "/opt/demo"; a bare name such as "demo" has an empty parent and fails.
  if (parent.empty() || parent == executable) return unexpected(std::string(kNoExtractPath));
  return parent;
}

expected<Updater, std::string> Updater::build(UpdaterConfig config) {
  // Checked before the executable is looked up, so an empty endpoint list fails even where /proc
  // is unavailable.
  if (config.settings.endpoints.empty()) return unexpected(std::string(kNoEndpoints));
  auto exe = current_executable();
  if (!exe) return unexpected(std::move(exe).error());
  auto extract = extract_path_for(*exe);
  if (!extract) return unexpected(std::move(extract).error());
  return Updater(std::move(config), std::move(*extract));
}

expected<std::optional<UpdateRecord>, std::string> Updater::check() const {
  const UpdaterConfig& c = config_;
  net::Headers headers = c.headers;
  // The JSON Accept header is added only when none is configured, so a configured one wins; the
  // record below gets the configured headers without this addition.
  if (!has_accept(headers)) headers.push_back({"Accept", std::string(kJsonAccept)});

  const PackagingKind kind = packaging_kind();
  const std::string version = encode_version_for_url(c.current_version.to_string());

  std::optional<std::string> last_error;
  std::optional<UpdateManifest> manifest;
  for (const url::Url& endpoint : c.settings.endpoints) {
    const std::string text =
        substitute_placeholders(endpoint.href(), version, kOsWord, kArchWord, packaging_kind_text(kind));
    auto parsed = url::parse(text);
    // A substituted URL that does not parse ends the whole check rather than moving on to the next
    // endpoint.
    if (!parsed) return unexpected(std::string(kInvalidEndpointUrl));
    const std::string address = parsed->href();

    auto client = net::HttpClient::build({std::string(kUpdaterUserAgent)});
    if (!client) return unexpected(client.error().display());

    // Only a success's body is read: any other status ends the transfer as soon as it is
    // known, so a refusal whose body never ends does not hold the check.
    auto only_success = [](long status, std::optional<std::uint64_t>) { return status >= 200 && status <= 299; };
    auto response = client->get(address, headers, only_success);
    if (!response) {
      const net::HttpError& e = response.error();
      // A body failure on a non-success status is skipped without touching last_error, so an
      // earlier endpoint's error survives.
      if (e.kind == net::HttpError::Kind::body) {
        // The body of a success broke off: that ends the check. Other statuses are not read.
        if (e.status >= 200 && e.status <= 299) return unexpected(e.display());
        continue;
      }
      last_error = e.display();
      continue;
    }
    // A 204 from any endpoint means no update, even when earlier endpoints failed.
    if (response->status == 204) return std::optional<UpdateRecord>();
    // A non-success status is skipped silently; for example, endpoint A timing out and endpoint B
    // answering 404 returns A's error.
    if (response->status < 200 || response->status > 299) continue;

    auto value = json::parse(response->body);
    // A success whose body is not JSON ends the check with a decode error naming the final URL,
    // falling back to the requested one when empty.
    if (!value) {
      net::HttpError e;
      e.kind = net::HttpError::Kind::decode;
      e.url = response->url.empty() ? address : response->url;
      e.detail = value.error();
      return unexpected(e.display());
    }
    auto decoded = decode_manifest(*value);
    if (!decoded) {
      last_error = std::move(decoded).error();
      continue;
    }
    // One decoded manifest clears the errors of earlier endpoints.
    last_error.reset();
    manifest = std::move(*decoded);
    break;
  }
  if (last_error) return unexpected(std::move(*last_error));
  // Reached when every endpoint was skipped without an error, as when all answered 404.
  if (!manifest) return unexpected(std::string(kNoValidRelease));

  // Without a usable comparator, an update is offered only when the manifest version is strictly
  // greater: an equal version gives no record.
  const bool offered = c.version_comparator && *c.version_comparator
                           ? (*c.version_comparator)(c.current_version, *manifest)
                           : semver::compare(manifest->version, c.current_version) > 0;

  // Selection comes first: a missing platform is an error even when nothing is offered.
  const auto keys = platform_keys(c.target, kOsWord, kArchWord, kind);
  auto entry = select_download(*manifest, keys, c.target.has_value());
  if (!entry) return unexpected(std::move(entry).error());
  if (!offered) return std::optional<UpdateRecord>();

  UpdateRecord r;
  r.version = manifest->version.to_string();
  r.current_version = c.current_version;
  r.app_name = c.app_name;
  r.download_url = std::move(entry->url);
  r.signature = std::move(entry->signature);
  r.notes = manifest->notes;
  r.pub_date = manifest->pub_date;
  r.raw_manifest = manifest->raw;
  r.pubkey = c.settings.pubkey;
  r.install_mode = c.settings.windows.install_mode;
  r.installer_args = c.settings.windows.installer_args;
  r.process_args = c.process_args;
  r.headers = c.headers;
  r.user_agent = std::string(kUpdaterUserAgent);
  r.pre_exit_hook = c.pre_exit_hook;
  return std::optional<UpdateRecord>(std::move(r));
}

}  // namespace kabuk::fw::updater
