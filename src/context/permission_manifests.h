// The permission catalogue of the framework's built-in command groups and of the dialog
// and updater plug-ins, as the built-in context carries it.
#pragma once

#include "framework/core/acl.h"

namespace kabuk::context {

// The twelve manifests, "core" first and "updater" last. Built from fixed data; cannot fail.
fw::PermissionManifests build_permission_manifests();

}  // namespace kabuk::context
