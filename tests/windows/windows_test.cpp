/*
 * Exercises the shell's main window and its handling of page requests for new windows against a
 * headless backend that records every window it is asked to make. make_shell builds the context
 * from built-in assets, lets a test edit it, moves a HeadlessBackend holding the given monitors
 * into a new App, and keeps a raw pointer so tests can read and steer that backend. Tests open
 * "ana" and then drive requests through simulate_popup, or through arrive_popup and decide_popup
 * when timing matters, and check labels, placement, sizes, titles and handle counts. popup_counter
 * is global and persists across tests, so numbers are always measured relative to next_number().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "context/shell_context.h"
#include "framework/assets/built_in_table.h"
#include "framework/backend/headless/headless_backend.h"
#include "windows/windows.h"

namespace kabuk::windows {
namespace {

using fw::HeadlessBackend;
using fw::LogicalPosition;
using fw::LogicalSize;
using fw::Monitor;
using fw::PhysicalPosition;

// backend is a non-owning pointer to the backend moved into the App builder. app is an optional so
// make_shell can emplace it after building, and so a test can reset it to end the shell.
struct Shell {
  HeadlessBackend* backend = nullptr;
  std::optional<fw::App> app;
  fw::ShellHandle handle() const { return app->handle(); }
  // find()'s result is dereferenced unchecked and windows.at() throws, so the label must name an
  // existing window.
  const HeadlessBackend::Window& window(const std::string& label) const {
    return backend->windows.at(*backend->find(label));
  }
  HeadlessBackend::Window& window(const std::string& label) { return backend->windows.at(*backend->find(label)); }
};

// An empty monitor list leaves the backend's own monitors in place. tweak runs on the context
// before the App is built, so it can remove config entries.
Shell make_shell(std::vector<Monitor> monitors = {}, std::size_t primary = 0,
                 std::function<void(fw::ShellContext&)> tweak = {}) {
  auto ctx = context::build_context(context::kabuk_built_in_assets());
  EXPECT_TRUE(ctx.has_value());
  if (tweak) tweak(*ctx);
  auto backend = std::make_unique<HeadlessBackend>();
  Shell s;
  s.backend = backend.get();
  if (!monitors.empty()) {
    backend->monitor_list = std::move(monitors);
    backend->primary = primary;
  }
  fw::AppBuilder b;
  b.backend(std::move(backend));
  auto app = b.build(std::move(*ctx));
  EXPECT_TRUE(app.has_value());
  s.app.emplace(std::move(*app));
  return s;
}

Monitor monitor(int x, int y, unsigned w, unsigned h, double scale, unsigned bar = 0) {
  // The work area keeps the monitor's origin and width and loses `bar` pixels of height:
  // monitor(0, 0, 1920, 1080, 1.0, 40) has a 1920x1040 work area.
  return Monitor{"m", {x, y}, {w, h}, {x, y}, {w, h - bar}, scale};
}

// Opens "ana" as setup does, without starting the update cycle's thread.
void open_main(Shell& s) {
  auto app = s.handle();
  auto w = create_shell_window(app, "ana", std::nullopt, std::nullopt, nullptr);
  ASSERT_TRUE(w) << w.error().message;
}

// The number the next request will take, read before a test opens anything so that labels can be
// checked as "pencere-" followed by n, n+1 and so on.
std::uint64_t next_number() { return popup_counter.load() + 1; }

TEST(Setup, MainWindowFromTheEntryCentredFramelessWithSquareCornersAsked) {
  // A 1280x800 window centred in the 1920x1040 work area sits at ((1920-1280)/2, (1040-800)/2) =
  // (320, 120).
  Shell s = make_shell({monitor(0, 0, 1920, 1080, 1.0, 40)});
  bool loop_started = false;
  auto app = s.handle();
  auto result = setup_shell_with_loop(app, [&](fw::ShellHandle) { loop_started = true; });
  ASSERT_TRUE(result);
  const auto& w = s.window("ana");
  EXPECT_EQ(w.options.url, "https://app.example.test/");
  EXPECT_EQ(w.options.inner_size, (LogicalSize{1280, 800}));
  EXPECT_EQ(w.options.min_size, (LogicalSize{960, 600}));
  EXPECT_FALSE(w.options.decorations);
  EXPECT_EQ(w.title, "Orrinby Kelvatch");
  EXPECT_EQ(w.options.placement.position, (PhysicalPosition{320, 120}));
  // One attribute call per window created, recorded with the attribute, value and size shown.
  ASSERT_EQ(s.backend->attribute_calls.size(), 1u);
  EXPECT_EQ(s.backend->attribute_calls[0].attribute, 33u);
  EXPECT_EQ(s.backend->attribute_calls[0].value, 1u);
  EXPECT_EQ(s.backend->attribute_calls[0].size, 4u);
  // The six-hour thread was started (detached): give it a moment to run its body.
  for (int i = 0; i < 200 && !loop_started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(loop_started);
  // The window outlives the hook's handle.
  EXPECT_TRUE(s.handle().get_window("ana").has_value());
}

TEST(Setup, FailedMainWindowStartsNoThreadAndReturnsTheError) {
  Shell s = make_shell();
  // With no runtime available, creating "ana" fails. Setup reports the error kind, raises exactly
  // one notice, and must not run the loop hook; the 50 ms wait gives a wrongly started thread time
  // to show itself.
  s.backend->runtime_available = false;
  bool loop_started = false;
  auto app = s.handle();
  auto result = setup_shell_with_loop(app, [&](fw::ShellHandle) { loop_started = true; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, "WebviewRuntimeMissing");
  EXPECT_EQ(s.backend->runtime_notices, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(loop_started);
}

TEST(Builder, MissingMainEntryStopsWithItsMessage) {
  // Runs in a child process. Emptying the window list removes the "ana" entry, and opening it must
  // then exit with code 101 after writing exactly that one line (the pattern is anchored at both
  // ends).
  EXPECT_EXIT(
      {
        Shell s = make_shell({}, 0, [](fw::ShellContext& c) { c.config.app.window_list.clear(); });
        open_main(s);
      },
      ::testing::ExitedWithCode(101), "^shell_context.cpp'da 'ana' penceresi tanımlı değil\n$");
}

TEST(Popup, WithoutFeaturesCascadesFromTheOpenerAtOrigin) {
  // An opener at (0, 0) on a scale-1 monitor puts the new window 32 px down and right, not
  // centred. Its size comes from the "ana" entry.
  Shell s = make_shell({monitor(0, 0, 1920, 1080, 1.0)});
  open_main(s);
  s.window("ana").outer_position = {0, 0};
  const auto n = next_number();
  auto [answer, id] = s.backend->simulate_popup(*s.backend->find("ana"), "https://app.example.test/x");
  ASSERT_EQ(answer, fw::EnginePopupAnswer::use_window);
  const auto& w = s.backend->windows.at(id);
  EXPECT_EQ(w.options.label, "pencere-" + std::to_string(n));
  EXPECT_EQ(w.options.url, "https://app.example.test/x");
  EXPECT_EQ(w.options.inner_size, (LogicalSize{1280, 800}));
  EXPECT_EQ(w.options.placement.position, (PhysicalPosition{32, 32}));  // not centred
  EXPECT_TRUE(w.options.environment != nullptr);                      // the opener's environment
  EXPECT_EQ(s.backend->attribute_calls.size(), 2u);                    // corners asked for each
}

struct CascadeCase {
  double scale;
  PhysicalPosition opener;
  PhysicalPosition expected;  // the new window's physical position
};

TEST(Popup, CascadeArithmeticWithScaleFactorsAndNegativeCoordinates) {
  // (200, 100) at 1.5 is (165.333..., 98.666...) logical, (248, 148) physical again;
  // (-1920, 0) at 1.0 is (-1888, 32).
  const CascadeCase cases[] = {
      {1.5, {200, 100}, {248, 148}},
      {1.0, {-1920, 0}, {-1888, 32}},
      {2.0, {400, 200}, {464, 264}},
  };
  for (const auto& c : cases) {
    // The second monitor, the one at the origin, is primary, and its scale is the case's scale.
    // The opener's own scale_factor is set directly. At 2.0, (400, 200) is (200, 100) logical,
    // then (232, 132), then (464, 264) physical.
    Shell s = make_shell({monitor(-1920, 0, 1920, 1080, 1.0), monitor(0, 0, 3840, 2160, c.scale)}, 1);
    open_main(s);
    auto& ana = s.window("ana");
    ana.outer_position = c.opener;
    ana.scale_factor = c.scale;
    auto [answer, id] = s.backend->simulate_popup(*s.backend->find("ana"), "https://app.example.test/");
    ASSERT_EQ(answer, fw::EnginePopupAnswer::use_window);
    EXPECT_EQ(s.backend->windows.at(id).options.placement.position, c.expected) << c.scale;
  }
}

// Requests are cascaded from their opener, not from the previous window, so two siblings from
// "ana" at (100, 50) both land at (132, 82). A request from the first of them goes one step
// further, to (164, 114), and takes the third number.
TEST(Popup, ChainStepsDownAndSiblingsShareTheCascadePosition) {
  Shell s = make_shell({monitor(0, 0, 1920, 1080, 1.0)});
  open_main(s);
  s.window("ana").outer_position = {100, 50};
  const auto n = next_number();
  auto first = s.backend->simulate_popup(*s.backend->find("ana"), "https://app.example.test/1").second;
  auto sibling = s.backend->simulate_popup(*s.backend->find("ana"), "https://app.example.test/2").second;
  EXPECT_EQ(s.backend->windows.at(first).options.placement.position, (PhysicalPosition{132, 82}));
  EXPECT_EQ(s.backend->windows.at(sibling).options.placement.position, (PhysicalPosition{132, 82}));
  // From the first one: its own position is the opener's, so another 32 px.
  auto nested = s.backend->simulate_popup(first, "https://app.example.test/3").second;
  EXPECT_EQ(s.backend->windows.at(nested).options.label, "pencere-" + std::to_string(n + 2));
  EXPECT_EQ(s.backend->windows.at(nested).options.placement.position, (PhysicalPosition{164, 114}));
  // The recipe itself never changes.
  const fw::WindowSpec* entry = s.handle().config().find_window("ana");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->label, "ana");
  EXPECT_TRUE(entry->center);
  EXPECT_FALSE(entry->create);
  EXPECT_FALSE(entry->x.has_value());
  EXPECT_EQ(entry->width, 1280.0);
  EXPECT_EQ(std::get<fw::ExternalUrl>(entry->url).url.href(), "https://app.example.test/");
}

TEST(Popup, CounterIsGlobalAndAFailedWindowUsesItsNumber) {
  // fail_create refuses only window n+1, so that request falls back to default handling. The next
  // request still gets n+2: a number is taken before creation and is not reused after a failure.
  Shell s = make_shell();
  open_main(s);
  const auto n = next_number();
  auto one = s.backend->simulate_popup(*s.backend->find("ana"), "https://app.example.test/a");
  ASSERT_EQ(one.first, fw::EnginePopupAnswer::use_window);
  EXPECT_EQ(s.backend->windows.at(one.second).options.label, "pencere-" + std::to_string(n));
  // From window n, the next number, with window n as its opener.
  s.backend->fail_create = [&](const fw::NativeWindowOptions& o) {
    return o.label == "pencere-" + std::to_string(n + 1);
  };
  auto failed = s.backend->simulate_popup(one.second, "https://app.example.test/b");
  EXPECT_EQ(failed.first, fw::EnginePopupAnswer::default_handling);
  auto three = s.backend->simulate_popup(one.second, "https://app.example.test/c");
  ASSERT_EQ(three.first, fw::EnginePopupAnswer::use_window);
  EXPECT_EQ(s.backend->windows.at(three.second).options.label, "pencere-" + std::to_string(n + 2));
}

// An address that does not parse is refused before a number is taken: the counter stays put and
// only "ana" exists.
TEST(Popup, AddressThatDoesNotParseIsRefusedWithoutANumber) {
  Shell s = make_shell();
  open_main(s);
  const auto before = popup_counter.load();
  auto [answer, id] = s.backend->simulate_popup(*s.backend->find("ana"), "http://[not-an-address/");
  EXPECT_EQ(answer, fw::EnginePopupAnswer::refuse);
  EXPECT_EQ(popup_counter.load(), before);
  EXPECT_EQ(s.backend->windows.size(), 1u);
}

TEST(Popup, RequestedPositionCentresOnItsMonitorOrStandsOutsideAll) {
  // A requested position at x 2000 lies on the second monitor, so the window is centred in that
  // monitor's 2560x1400 work area: x = 1920 + (2560-1000)/2 = 2700, y = (1400-700)/2 = 350. A
  // position on no monitor is used as given, and with no size requested the entry's 1280x800
  // applies.
  Shell s = make_shell({monitor(0, 0, 1920, 1080, 1.0), monitor(1920, 0, 2560, 1440, 1.0, 40)});
  open_main(s);
  auto inside = s.backend->simulate_popup(*s.backend->find("ana"), "https://app.example.test/",
                                          LogicalSize{1000, 700}, LogicalPosition{2000, 100});
  EXPECT_EQ(s.backend->windows.at(inside.second).options.placement.position,
            (PhysicalPosition{1920 + (2560 - 1000) / 2, (1400 - 700) / 2}));
  EXPECT_EQ(s.backend->windows.at(inside.second).options.inner_size, (LogicalSize{1000, 700}));
  auto outside = s.backend->simulate_popup(*s.backend->find("ana"), "https://app.example.test/",
                                           std::nullopt, LogicalPosition{90000, 70000});
  EXPECT_EQ(s.backend->windows.at(outside.second).options.placement.position, (PhysicalPosition{90000, 70000}));
  EXPECT_EQ(s.backend->windows.at(outside.second).options.inner_size, (LogicalSize{1280, 800}));
}

TEST(Popup, UnreadableOrGoneOpenerGetsTheDefaultPlace) {
  Shell s = make_shell();
  open_main(s);
  // If either the opener's position or its scale cannot be read, no position is set and the
  // backend's default place applies.
  s.window("ana").position_unreadable = true;
  auto a = s.backend->simulate_popup(*s.backend->find("ana"), "https://app.example.test/");
  EXPECT_FALSE(s.backend->windows.at(a.second).options.placement.position.has_value());
  s.window("ana").position_unreadable = false;
  s.window("ana").scale_unreadable = true;
  auto b = s.backend->simulate_popup(*s.backend->find("ana"), "https://app.example.test/");
  EXPECT_FALSE(s.backend->windows.at(b.second).options.placement.position.has_value());

  // The opener closed while its request was on its way.
  const auto n = next_number();
  auto app = s.handle();
  // The handler state names a label with no window, as if the opener had closed, so the decision
  // is made with no opener to cascade from.
  PopupHandlerState state{app, "pencere-gone"};
  fw::PopupFeatures f;
  auto decision = on_popup_request(state, *url::parse("https://app.example.test/z"), std::move(f));
  ASSERT_EQ(decision.kind, fw::PopupDecision::Kind::use_window);
  const auto& w = s.window("pencere-" + std::to_string(n));
  EXPECT_FALSE(w.options.placement.position.has_value());
}

// The opener's page asked, and by the time the request is decided the opener's window is
// gone or on its way out: the request still gets its window, numbered like any other, at
// the system's default place, and that window opens windows of its own.
TEST(Popup, OpenerGoneOrClosingWhileItsRequestIsPendingStillGetsAWindow) {
  // The three cases cover the opener destroyed before the decision, the opener closing at the
  // decision, and the opener already closing when the page asked. With destroy_later set, a close
  // is only requested and the window stays in the backend until drain().
  enum class When { destroyed_before_decision, closing_at_decision, closing_when_asked };
  const std::pair<When, const char*> cases[] = {
      {When::destroyed_before_decision, "destroyed before the decision"},
      {When::closing_at_decision, "closing at the decision"},
      {When::closing_when_asked, "closing when the page asked"},
  };
  for (const auto& [when, name] : cases) {
    SCOPED_TRACE(name);
    Shell s = make_shell({monitor(0, 0, 1920, 1080, 1.0)});
    open_main(s);
    s.window("ana").outer_position = {100, 50};
    const auto opener = s.backend->simulate_popup(*s.backend->find("ana"), "https://app.example.test/o").second;
    const std::string opener_label = s.backend->windows.at(opener).options.label;
    auto close_opener = [&] { s.handle().get_window(opener_label)->close(); };

    s.backend->destroy_later = when != When::destroyed_before_decision;
    if (when == When::closing_when_asked) close_opener();
    const auto n = next_number();
    auto request = s.backend->arrive_popup(opener, "https://app.example.test/late");
    if (when != When::closing_when_asked) close_opener();
    if (when == When::destroyed_before_decision) {
      ASSERT_EQ(s.backend->windows.count(opener), 0u);
    }

    auto decided = s.backend->decide_popup(request);
    ASSERT_TRUE(decided.has_value());
    auto [answer, id] = *decided;
    ASSERT_EQ(answer, fw::EnginePopupAnswer::use_window);
    // Exactly one number was taken for the late request, and it is the window's.
    EXPECT_EQ(popup_counter.load(), n);
    const auto& w = s.backend->windows.at(id);
    EXPECT_EQ(w.options.label, "pencere-" + std::to_string(n));
    EXPECT_EQ(w.options.url, "https://app.example.test/late");
    EXPECT_EQ(w.options.inner_size, (LogicalSize{1280, 800}));
    // Neither cascaded from the gone opener nor centred: where the system puts it.
    EXPECT_FALSE(w.options.placement.position.has_value());
    EXPECT_EQ(w.outer_position, s.backend->default_place);
    EXPECT_TRUE(w.options.environment != nullptr);

    // After drain() the opener is gone while the late window remains and still answers for itself;
    // its own request cascades 32 px from default_place.
    s.backend->drain();
    EXPECT_EQ(s.backend->windows.count(opener), 0u);
    EXPECT_TRUE(s.handle().get_window("pencere-" + std::to_string(n)).has_value());
    // The late window has its own handler: its request is cascaded from it.
    auto child = s.backend->simulate_popup(id, "https://app.example.test/child");
    ASSERT_EQ(child.first, fw::EnginePopupAnswer::use_window);
    EXPECT_EQ(s.backend->windows.at(child.second).options.placement.position,
              (PhysicalPosition{s.backend->default_place.x + 32, s.backend->default_place.y + 32}));
  }
}

// However a page's request for a new window ends, nothing of it is left behind: the backend
// lets go of the view made for it and of the opener taken when it arrived, whose handler
// holds a handle to the shell; the shell's state goes with its App. A view that the page
// closes (or whose page's process ends) before it is shown opens no window.
TEST(Popup, NothingOfAnEndedRequestKeepsItsViewOrTheShellAlive) {
  // Handles to the shell are counted through a weak_ptr to its AppState. A shown request adds one,
  // for the new window's handler. Closing "ana" first removes "ana"'s handler along with the
  // request, which gives -1.
  enum class End { shown, refused, closed_before_shown, closed_after_its_opener };
  struct Case {
    End end;
    const char* name;
    long handles_after;  // handles to the shell when it has ended, against those before it arrived
  };
  const Case cases[] = {
      {End::shown, "shown", +1},  // the new window's own handler
      {End::refused, "refused", 0},
      {End::closed_before_shown, "closed before it was shown", 0},
      {End::closed_after_its_opener, "closed before it was shown, its opener gone", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell s = make_shell();
    open_main(s);
    const fw::WindowId ana = *s.backend->find("ana");
    std::weak_ptr<fw::AppState> state = s.handle().state();
    const long handles_before = state.use_count();
    const auto numbers_before = popup_counter.load();

    auto popup = s.backend->arrive_popup(
        ana, c.end == End::refused ? "http://[not-an-address/" : "https://app.example.test/p");
    // The view made for the request is observed through a weak_ptr, so the test can check whether
    // anything still owns it after the request ends.
    std::weak_ptr<void> view = s.backend->pending_popups.at(popup).environment;
    // Waiting to be shown, the request holds the opener's handler and its handle.
    EXPECT_EQ(state.use_count(), handles_before + 1);

    switch (c.end) {
      case End::shown:
      case End::refused: {
        auto decided = s.backend->decide_popup(popup);
        ASSERT_TRUE(decided.has_value());
        ASSERT_EQ(decided->first,
                  c.end == End::shown ? fw::EnginePopupAnswer::use_window : fw::EnginePopupAnswer::refuse);
        break;
      }
      case End::closed_after_its_opener:
        s.backend->simulate_user_close(ana);
        [[fallthrough]];
      case End::closed_before_shown:
        s.backend->close_pending_popup(popup);
        // Nothing is left to decide, should the engine still say it is ready.
        EXPECT_FALSE(s.backend->decide_popup(popup).has_value());
        break;
    }

    EXPECT_TRUE(s.backend->pending_popups.empty());
    EXPECT_EQ(state.use_count(), handles_before + c.handles_after);
    if (c.end == End::shown) {
      EXPECT_FALSE(view.expired());  // the new window took it
      EXPECT_EQ(popup_counter.load(), numbers_before + 1);
    } else {
      EXPECT_TRUE(view.expired());
      EXPECT_EQ(popup_counter.load(), numbers_before);  // no handler was asked
      EXPECT_EQ(s.backend->windows.size(), c.end == End::closed_after_its_opener ? 0u : 1u);
    }
    // Dropping the App must release the last handle, whatever happened to the request.
    s.app.reset();
    EXPECT_TRUE(state.expired());
  }
}

// A size of 0x0 and one of 4294967295 in each dimension are both passed on as the inner size
// unchanged, while the minimum stays 960x600 from the entry.
TEST(Popup, ZeroAndHugeSizesAreHandedOnWithTheMinimumKept) {
  Shell s = make_shell();
  open_main(s);
  for (LogicalSize size : {LogicalSize{0, 0}, LogicalSize{4294967295.0, 4294967295.0}}) {
    auto r = s.backend->simulate_popup(*s.backend->find("ana"), "https://app.example.test/", size);
    ASSERT_EQ(r.first, fw::EnginePopupAnswer::use_window);
    const auto& o = s.backend->windows.at(r.second).options;
    EXPECT_EQ(o.inner_size, size);
    EXPECT_EQ(o.min_size, (LogicalSize{960, 600}));
  }
}

TEST(Titles, EveryWindowFollowsItsPageIncludingTheEmptyTitle) {
  Shell s = make_shell();
  open_main(s);
  auto ana = *s.backend->find("ana");
  // Every page title is copied to its window as given, including the empty title and leading or
  // trailing spaces. A new window shows the configured title until its page sets one.
  s.backend->simulate_title(ana, "Gelen kutusu (3)");
  EXPECT_EQ(s.window("ana").title, "Gelen kutusu (3)");
  s.backend->simulate_title(ana, "");
  EXPECT_EQ(s.window("ana").title, "");
  auto popup = s.backend->simulate_popup(ana, "https://app.example.test/").second;
  EXPECT_EQ(s.backend->windows.at(popup).title, "Orrinby Kelvatch");  // until its page says
  s.backend->simulate_title(popup, "  boşluklu başlık  ");
  EXPECT_EQ(s.backend->windows.at(popup).title, "  boşluklu başlık  ");
}

}  // namespace
}  // namespace kabuk::windows
