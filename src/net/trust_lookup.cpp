// The program's answer to where a request looks for its trust store: the system's. Alone
// in its file: a test build links a definition of its own in place of this one, and any
// other symbol here would be defined twice there.
#include "net/trust_store.h"

namespace kabuk::net {

TrustLookup trust_lookup(CURL* handle) { return system_trust_lookup(handle); }

}  // namespace kabuk::net
