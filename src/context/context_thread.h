// The context-creation thread of start-up: a named thread with an 8 MiB stack builds the
// built-in context from the asset table moved into it and hands it back through a shared
// result slot; the caller waits for the thread to end and takes the record.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/expected.h"
#include "framework/assets/assets.h"
#include "framework/core/context.h"

namespace kabuk::context {

inline constexpr const char* kContextFailed = "Yerleşik bağlam oluşturulurken hata oluştu";
inline constexpr const char* kContextThreadName = "yerlesik-baglam";  // at most 15 bytes
inline constexpr std::size_t kContextThreadStack = 8388608;
inline constexpr const char* kThreadStartFailed = "unable to create thread with 8MiB stack";

using ContextBuilder = std::function<expected<fw::ShellContext, std::string>(fw::BuiltInAssets)>;

// Runs `build` (build_context in the program) on the context-creation thread and returns
// its record. Every way the thread can fail ends the process with exit code 101: a thread
// that cannot be started, an error result, and anything thrown on the thread, whatever
// its type (the thread's own report, then kContextFailed, on standard error).
fw::ShellContext obtain_context(fw::BuiltInAssets assets, ContextBuilder build);

}  // namespace kabuk::context
