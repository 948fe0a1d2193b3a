// The context-creation thread: where the record is built, and every way that building
// can fail ends the process with its report and exit code 101.
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>

#include "context/context_thread.h"
#include "context/shell_context.h"
#include "framework/assets/built_in_table.h"

namespace kabuk::context {
namespace {

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  const pthread_t caller = pthread_self();
  bool on_other_thread = false;
  std::string name;
  std::size_t stack = 0;
  fw::ShellContext ctx = obtain_context(kabuk_built_in_assets(), [&](fw::BuiltInAssets assets) {
    on_other_thread = !pthread_equal(pthread_self(), caller);
    char buf[16] = {0};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    return build_context(std::move(assets));
  });
  EXPECT_TRUE(on_other_thread);
  EXPECT_EQ(name, kContextThreadName);
  EXPECT_EQ(stack, kContextThreadStack);
  EXPECT_EQ(ctx.product_info.name, kProductName);
  EXPECT_TRUE(ctx.config.find_window(kMainWindowLabel) != nullptr);
}

// Whatever the thread's failure, the process reports it and ends with 101; nothing
// aborts. The regular expressions are POSIX extended ones over the whole of stderr.
TEST(ContextThreadDeathTest, EveryFailureOnTheThreadEndsWith101) {
  struct Case {
    const char* what;
    ContextBuilder build;
    std::string report;
  };
  const std::string tail = std::string("\n") + kContextFailed + "\n$";
  const Case cases[] = {
      {"an error result",
       [](fw::BuiltInAssets) -> expected<fw::ShellContext, std::string> { return unexpected(std::string("kırık")); },
       "^thread 'yerlesik-baglam' failed: kırık" + tail},
      {"a standard exception",
       [](fw::BuiltInAssets) -> expected<fw::ShellContext, std::string> { throw std::runtime_error("patladı"); },
       "^thread 'yerlesik-baglam' failed: patladı" + tail},
      {"an int",
       [](fw::BuiltInAssets) -> expected<fw::ShellContext, std::string> { throw 42; },
       "^thread 'yerlesik-baglam' failed: an exception of unknown type" + tail},
      {"a type of its own",
       [](fw::BuiltInAssets) -> expected<fw::ShellContext, std::string> {
         struct Odd {};
         throw Odd{};
       },
       "^thread 'yerlesik-baglam' failed: an exception of unknown type" + tail},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(obtain_context(kabuk_built_in_assets(), c.build), ::testing::ExitedWithCode(101), c.report)
        << c.what;
  }
}

}  // namespace
}  // namespace kabuk::context
