// The test builds' definition of where a request looks for its trust store, in place of the
// program's (src/net/trust_lookup.cpp): a test authority or a stand-in lookup when a test
// has set one, the system's otherwise.
#include "support/trust_stand_in.h"

#include <mutex>
#include <utility>

namespace kabuk::net {
namespace {

std::mutex lock;
std::optional<std::string> test_trust_file;
std::optional<TrustLookup> test_trust_lookup;

}  // namespace

TrustLookup trust_lookup(CURL* handle) {
  {
    std::lock_guard guard(lock);
    if (test_trust_file) return TrustLookup{*test_trust_file, "", {}, {}};
    if (test_trust_lookup) return *test_trust_lookup;
  }
  return system_trust_lookup(handle);
}

void set_test_trust_file(std::optional<std::string> ca_file) {
  std::lock_guard guard(lock);
  test_trust_file = std::move(ca_file);
}

void set_trust_lookup_for_testing(std::optional<TrustLookup> lookup) {
  std::lock_guard guard(lock);
  test_trust_lookup = std::move(lookup);
}

}  // namespace kabuk::net
