// Test builds' stand-in for where the HTTP client looks for its trust store. Linked
// (kabuk_test_trust) in place of the program's, which looks at the system's roots only.
#pragma once

#include <optional>
#include <string>

#include "net/trust_store.h"

namespace kabuk::net {

// Trusts the certificates of `ca_file` (PEM) alone, as if it were libcurl's own bundle and
// libcurl had no folder, in every later request; nullopt goes back to the system's roots.
void set_test_trust_file(std::optional<std::string> ca_file);

// `lookup` stands in for what libcurl reports and for the standard places in every later
// request (a test trust file still comes first); nullopt goes back to the real ones.
void set_trust_lookup_for_testing(std::optional<TrustLookup> lookup);

}  // namespace kabuk::net
