// The access tables are data of the application context, which the framework core holds;
// the bridge judges calls by them.
#pragma once

#include "framework/core/acl.h"
