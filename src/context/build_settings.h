// The settings of the build: fixed when the program is built, never read at run time.
#pragma once

namespace kabuk::context {

struct BuildSettings {
  const char* app_url;          // the web application's origin, "https://host/"
  const char* update_endpoint;  // the update manifest's https address
  const char* update_pubkey;    // base64 of the release-signing minisign public-key file
};

// Defined per executable by the build (kabuk_build_settings in CMake).
const BuildSettings& build_settings();

}  // namespace kabuk::context
