// Where a request looks for the certificate authorities it trusts. Internal to the net
// library and its tests.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace kabuk::net {

// Where the system's trust store is looked for: libcurl's built-in bundle and folder, and
// the distributions' standard places, tried when libcurl names neither.
struct TrustLookup {
  std::string reported_bundle;       // empty: libcurl names none
  std::string reported_folder;       // empty: libcurl names none
  std::vector<std::string> bundles;  // the first that exists is used
  std::vector<std::string> folders;  // the first that exists is used
};

// What this libcurl build reports on `handle` (a new one, before anything is set on it),
// with the distributions' standard places.
TrustLookup system_trust_lookup(CURL* handle);

// Where every request looks: in the program, system_trust_lookup. It is defined in a file
// of its own (trust_lookup.cpp) so that a test build can link its own definition instead;
// that file must hold nothing else.
TrustLookup trust_lookup(CURL* handle);

}  // namespace kabuk::net
