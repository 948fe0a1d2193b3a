#include "context/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "framework/core/app.h"

namespace kabuk::context {
namespace {

// Empty, finished with the record, or failed with the thread's error.
struct ResultSlot {
  std::mutex lock;
  std::variant<std::monostate, fw::ShellContext, std::string> state;
};

struct ContextThreadInput {
  fw::BuiltInAssets assets;
  ContextBuilder build;
  std::shared_ptr<ResultSlot> slot;
};

void report_failure(ResultSlot& slot, const std::string& why) {
  std::fprintf(stderr, "thread '%s' failed: %s\n", kContextThreadName, why.c_str());
  std::lock_guard guard(slot.lock);
  slot.state = why;
}

void* context_thread_body(void* raw) {
  // Named from inside, so that the name holds before any of the work runs.
  pthread_setname_np(pthread_self(), kContextThreadName);
  std::unique_ptr<ContextThreadInput> in(static_cast<ContextThreadInput*>(raw));
  std::shared_ptr<ResultSlot> slot = std::move(in->slot);
  // Nothing may leave the thread's body: an escaping exception would abort the process
  // instead of ending it with the report and exit code 101.
  try {
    auto built = in->build(std::move(in->assets));
    if (built) {
      std::lock_guard guard(slot->lock);
      slot->state = std::move(*built);
    } else {
      report_failure(*slot, built.error());
    }
  } catch (const std::exception& e) {
    report_failure(*slot, e.what());
  } catch (...) {
    report_failure(*slot, "an exception of unknown type");
  }
  return nullptr;
}

}  // namespace

fw::ShellContext obtain_context(fw::BuiltInAssets assets, ContextBuilder build) {
  auto slot = std::make_shared<ResultSlot>();
  auto* input = new ContextThreadInput{std::move(assets), std::move(build), slot};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &context_thread_body, input);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete input;
    fw::fatal(std::string(kThreadStartFailed) + ": " + std::strerror(rc) + " (os error " + std::to_string(rc) + ")");
  }
  pthread_join(thread, nullptr);

  std::lock_guard guard(slot->lock);
  auto state = std::exchange(slot->state, std::monostate{});
  if (auto* ctx = std::get_if<fw::ShellContext>(&state)) return std::move(*ctx);
  fw::fatal(kContextFailed);
}

}  // namespace kabuk::context
