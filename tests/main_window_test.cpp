/*
 * Drives the main window code against a simulated shell and clock, from creation with its retries
 * to popups, downloads, the microphone, load watchdogs and finished pages. Workers sleep on the
 * simulated clock, so the timed tests wait for a sleeper, move the time by an exact amount and
 * then see what was done. The parts meet in the shared AppState, where the creating flag, the
 * pending URL and two load generations decide who may act. Expected addresses come from the same
 * status_page_url and web_app_url, so they show which page was chosen, not how its address is
 * built.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/app_state.h"
#include "app/main_window.h"
#include "app/page_bridge.h"
#include "app/web_urls.h"
#include "assist/assist_state.h"
#include "config/build_settings.h"
#include "emr/emr_state.h"
#include "platform/text.h"
#include "platform/url.h"
#include "settings/settings_file.h"
#include "support/shell_app.h"
#include "support/sim_app.h"

using namespace mivo;
using namespace std::chrono_literals;
using platform::Json;
using testing::HasSubstr;

namespace {

const std::string kApp = config::kWebAppHost;
const std::string kAppUrl = "https://" + kApp + "/visits";

// Polls in real time and leaves the simulated clock alone. The call after the loop gives f one
// last chance at the limit, so even a limit of zero asks it once.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 3s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (f()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return f();
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class MainWindow : public testing::Test {
 protected:
  explicit MainWindow(bool auto_advance = false) : sim(auto_advance) {
    settings::Settings s;
    // The handlers look these states up through the handle, so they are put there before a test
    // calls them. The settings file is only named here and does not exist until something is
    // saved.
    sim.handle.manage(std::make_unique<core::AppState>(sim.home / "settings.json", s));
    sim.handle.manage(std::make_unique<emr::EmrState>());
    sim.handle.manage(std::make_unique<assist::AssistState>());
  }
  ~MainWindow() override {
    // Creation workers and watchdogs finish before the handle goes.
    sim.clock.advance(60s);
    eventually([&] { return !state().main_window_creating.load() && sim.clock.sleepers() == 0; });
  }
  core::AppState& state() { return core::app_state(sim.handle); }
  std::string main_url() { return sim.shell.window("main").value().url; }
  std::vector<std::string> main_scripts() { return sim.shell.window("main").value().scripts; }
  void open_main(const std::string& url) {
    // Goes straight to the shell, so this window has no bridge script and no callbacks from the
    // application.
    ASSERT_TRUE(sim.shell.create_window({.label = "main", .url = url}));
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (auto& e : sim.shell.emitted())
      if (e.event == "mivo-status" && e.payload.is_string()) out.push_back(e.payload.get<std::string>());
    return out;
  }

  test::SimApp sim;
};

// ---------------------------------------------------------------- creation

TEST_F(MainWindow, CreatedOnTheStatusPageWithTheBridgeAndHandlers) {
  // The first flag picks production or staging, as the two titles show, and the second asks for a
  // new visit. The window opens on the status page, which is given the real target and, with
  // nullopt, no reason for a failure.
  app::create_main_window(sim.handle, true, false);
  auto w = sim.shell.window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, app::status_page_url(true, app::web_app_url(true, false), std::nullopt));
  EXPECT_EQ(w->options.title, "MIVO");
  EXPECT_EQ(w->options.width, 1240);
  EXPECT_EQ(w->options.height, 860);
  EXPECT_TRUE(w->focused);
  auto bridge = app::bridge_init_script();
  ASSERT_TRUE(bridge) << bridge.error();
  EXPECT_TRUE(bridge->ends_with("(\"" + std::string(config::kServiceDomain) + "\");"));
  EXPECT_THAT(w->options.init_scripts, testing::Contains(*bridge));
  EXPECT_TRUE(w->options.callbacks.on_download && w->options.callbacks.on_download_finished &&
              w->options.callbacks.on_new_window && w->options.callbacks.on_page_load &&
              w->options.callbacks.on_title_changed);
  // The flag must be down on return, or a later request would take the creation for unfinished and
  // be dropped.
  EXPECT_FALSE(state().main_window_creating.load());
}

TEST_F(MainWindow, StagingNewVisitTarget) {
  app::create_main_window(sim.handle, false, true);
  auto w = sim.shell.window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->options.title, "MIVO (Staging)");
  EXPECT_EQ(w->url, app::status_page_url(false, app::web_app_url(false, true), std::nullopt));
}

TEST_F(MainWindow, TwoQuickRequestsStartOneCreation) {
  // The first attempt fails, so the one creation is still under way (asleep
  // before its retry) when the second request comes.
  sim.shell.fail_window_creation("main", "toolkit busy", 1);
  testing::internal::CaptureStderr();
  app::show_main_window(sim.handle, false);
  // Comes while main_window_creating is set, so it is dropped together with its new visit; it must
  // neither wait in line nor start a worker of its own.
  app::show_main_window(sim.handle, true);
  ASSERT_TRUE(sim.clock.await_sleepers(1));
  sim.clock.advance(1500ms);
  ASSERT_TRUE(eventually([&] { return !state().main_window_creating.load(); }));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sim.shell.creation_attempts("main"), 2) << "one failed attempt and its retry";
  EXPECT_EQ(count_of(log, "could not open the MIVO window"), 1u) << log;
  EXPECT_THAT(log, HasSubstr("could not open the MIVO window (attempt 1 of 3): toolkit busy"));
  EXPECT_EQ(main_url(), app::status_page_url(true, app::web_app_url(true, false), std::nullopt))
      << "the dropped request's new visit is not applied";
}

TEST_F(MainWindow, ThreeFailedAttemptsEndInALastingNotice) {
  sim.shell.fail_window_creation("main", "no display");
  testing::internal::CaptureStderr();
  app::show_main_window(sim.handle, false);
  // Each failed attempt is followed by a pause of 1.5 s times its number.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(eventually([&] { return sim.shell.creation_attempts("main") == attempt; }));
    ASSERT_TRUE(eventually([&] { return sim.clock.sleepers() == 1; }));
    // Stops 1 ms short to pin the length: 1499 ms and then 1 for the first attempt, 2999 and then
    // 1 for the second. No pause follows the third attempt, so the loop ends at 2 and the flag
    // falls without further time.
    sim.clock.advance(1500ms * attempt - 1ms);
    EXPECT_EQ(sim.clock.sleepers(), 1);
    EXPECT_EQ(sim.shell.creation_attempts("main"), attempt);
    sim.clock.advance(1ms);
  }
  ASSERT_TRUE(eventually([&] { return !state().main_window_creating.load(); }));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sim.shell.creation_attempts("main"), 3);
  for (int i = 1; i <= 3; ++i)
    EXPECT_THAT(log, HasSubstr("could not open the MIVO window (attempt " + std::to_string(i) + " of 3): no display"));
  EXPECT_FALSE(sim.shell.has_window("main"));
  EXPECT_THAT(statuses(), testing::ElementsAre("MIVO window could not open; use the tray to try again"));
}

TEST_F(MainWindow, AHalfMadeWindowIsDestroyedBeforeTheNextAttempt) {
  sim.shell.fail_window_creation("main", "web view failed", 1, /*half_made=*/true);
  app::show_main_window(sim.handle, false);
  ASSERT_TRUE(sim.clock.await_sleepers(1));
  // Checked during the pause, so the remains go at the failure and not with the next attempt. A
  // window left under the label main would stand in the way of a new one with that label.
  EXPECT_FALSE(sim.shell.has_window("main"));
  sim.clock.advance(1500ms);
  ASSERT_TRUE(eventually([&] { return !state().main_window_creating.load(); }));
  EXPECT_TRUE(sim.shell.has_window("main"));
  EXPECT_TRUE(statuses().empty());
}

TEST_F(MainWindow, APendingUrlBeforeTheCreationBecomesTheFirstTarget) {
  // The part after # has to reach the target unchanged, and the pending URL is emptied so that it
  // opens once.
  std::string url = "https://" + kApp + "/desktop-signed-in#code=a&state=b";
  state().pending_main_url.set(platform::parse_url(url).value());
  app::create_main_window(sim.handle, true, false);
  EXPECT_EQ(main_url(), app::status_page_url(true, url, std::nullopt));
  EXPECT_FALSE(state().pending_main_url.get());
}

TEST_F(MainWindow, APendingUrlStoredDuringTheAttemptsIsOpenedAfterwards) {
  sim.shell.fail_window_creation("main", "busy", 1);
  app::show_main_window(sim.handle, false);
  ASSERT_TRUE(sim.clock.await_sleepers(1));
  std::string url = "https://" + kApp + "/desktop-signed-in#code=c";
  // Stored after the first attempt has failed, so a worker that read the pending URL only once, at
  // its start, would miss it.
  state().pending_main_url.set(platform::parse_url(url).value());
  sim.clock.advance(1500ms);
  ASSERT_TRUE(eventually([&] { return !state().main_window_creating.load(); }));
  EXPECT_EQ(main_url(), app::status_page_url(true, url, std::nullopt));
  EXPECT_FALSE(state().pending_main_url.get());
}

TEST_F(MainWindow, AnOpenWindowIsFocusedAndRepointedOnlyForANewVisit) {
  open_main(kAppUrl);
  (void)sim.shell.hide("main");
  app::show_main_window(sim.handle, false);
  EXPECT_EQ(main_url(), kAppUrl);
  EXPECT_TRUE(sim.shell.window("main")->focused);
  app::show_main_window(sim.handle, true);
  EXPECT_EQ(main_url(), app::status_page_url(true, app::web_app_url(true, true), std::nullopt));
}

// ---------------------------------------------------------------- handlers

class Downloads : public MainWindow {
 protected:
  std::filesystem::path folder() { return sim.shell.downloads_folder(); }
  void touch(const std::string& name) {
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / name) << "x";
  }
};

TEST_F(Downloads, NamesAreMadeUniqueAndSafe) {
  struct Case {
    const char* name;
    std::string suggested;
    std::vector<std::string> existing;
    std::string expected;
  };
  // The counter is raised until the name is free and goes before the extension: with report.pdf
  // and report (1).pdf there, the result is report (2).pdf. Only the last path component is kept,
  // and when that is empty, . or .. the name is mivo-download. The byte 0xff is not UTF-8 and
  // becomes U+FFFD. Its literal is split in two because the e that follows is a hex digit and
  // would be read into the escape.
  const Case cases[] = {
      {"free_name", "report.pdf", {}, "report.pdf"},
      {"first_counter", "report.pdf", {"report.pdf"}, "report (1).pdf"},
      {"second_counter", "report.pdf", {"report.pdf", "report (1).pdf"}, "report (2).pdf"},
      {"counter_before_extension", "a.txt", {"a.txt", "a.txt (1)"}, "a (1).txt"},
      {"no_extension", "README", {"README"}, "README (1)"},
      {"last_component_only", "/home/other/../notes.txt", {}, "notes.txt"},
      {"empty", "", {}, "mivo-download"},
      {"trailing_slash", "folder/", {}, "mivo-download"},
      {"dot", ".", {}, "mivo-download"},
      {"dot_dot", "..", {}, "mivo-download"},
      {"dot_dot_component", "a/..", {}, "mivo-download"},
      {"fallback_taken", "", {"mivo-download"}, "mivo-download (1)"},
      {"invalid_utf8", "r\xff" "e.txt", {}, "r\xef\xbf\xbd" "e.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    for (const auto& e : c.existing) touch(e);
    auto dest = app::handle_download(sim.handle, "https://" + kApp + "/file", c.suggested);
    ASSERT_TRUE(dest);
    EXPECT_EQ(*dest, folder() / c.expected);
  }
}

TEST_F(Downloads, ABrokenLinkCountsAsTaken) {
  std::filesystem::create_directories(folder());
  // A plain exists() follows the link and reports that nothing is there, so the link itself has to
  // be looked at for the name to count as taken.
  std::filesystem::create_symlink(sim.home / "nowhere", folder() / "a.txt");
  EXPECT_EQ(app::download_destination(folder(), "a.txt"), folder() / "a (1).txt");
}

TEST_F(Downloads, TheEndIsReported) {
  app::handle_download_finished(sim.handle, folder() / "a.txt", true);
  app::handle_download_finished(sim.handle, folder() / "b.txt", false);
  EXPECT_THAT(statuses(), testing::ElementsAre("Saved to Downloads", "Download failed"));
}

TEST_F(MainWindow, PopupsStayOnlyForServiceSubdomains) {
  struct Case {
    const char* name;
    std::string url;
    bool stays;
    bool opened_outside;
  };
  const std::string domain = config::kServiceDomain;
  // Three outcomes: a popup, the outside browser or neither. Staying takes both https and a host
  // below the service domain, so the bare domain and plain http go outside. Script, file and
  // unreadable URLs have both flags false: they must not be handed to the system.
  const Case cases[] = {
      {"sign_in_subdomain", "https://auth." + domain + "/login", true, false},
      {"bare_domain", "https://" + domain + "/help", false, true},
      {"plain_http_subdomain", "http://auth." + domain + "/", false, true},
      {"another_site", "https://example.com/", false, true},
      {"mail", "mailto:care@example.com", false, true},
      {"whatsapp", "whatsapp://send?text=hi", false, true},
      {"script_url", "javascript:alert(1)", false, false},
      {"local_file", "file:///etc/passwd", false, false},
      {"no_url", "::::", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim.shell.clear_records();
    std::atomic<uint64_t> counter{0};
    auto popup = app::handle_new_window(sim.handle, c.url, counter);
    EXPECT_EQ(popup.has_value(), c.stays);
    if (popup) {
      EXPECT_EQ(popup->label, "popup-0");
      EXPECT_EQ(popup->title, "Sign in");
    }
    auto opened = sim.shell.opened_urls();
    EXPECT_EQ(opened, c.opened_outside ? std::vector<std::string>{c.url} : std::vector<std::string>{});
  }
}

// The microphone goes to the service's https pages only; the web view asks with
// its own URL, and everything else is refused with a line naming the origin.
TEST(MainWindowMedia, OnlyServicePagesGetTheMicrophone) {
  struct Case {
    const char* name;
    std::string url;
    bool allowed;
    const char* refusal;
  };
  const std::string domain = config::kServiceDomain;
  // The allowed cases come first: the log is not cleared between cases, so after a refusal the
  // last line could still be that one and make an allowed case look refused. The look_alike host
  // ends in the service domain without a dot before it, which a bare comparison of endings would
  // accept.
  const Case cases[] = {
      {"web_app", "https://" + kApp + "/visits?x=1", true, nullptr},
      {"bare_domain", "https://" + domain + "/", true, nullptr},
      {"plain_http", "http://" + kApp + "/", false, "http://"},
      {"look_alike", "https://evil" + domain + "/", false, "https://evil"},
      {"another_site", "https://example.com/page?secret=1", false, "https://example.com"},
      {"local_page", "mivo-app://localhost/status.html", false, "mivo-app://localhost"},
      {"no_url", "", false, "an unknown page"},
  };
  test::ShellApp a;
  const auto w = (app::create_main_window(a.handle, true, false), a.shell.window("main"));
  ASSERT_TRUE(w && w->options.callbacks.on_media_request);
  EXPECT_TRUE(w->options.autoplay);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(w->options.callbacks.on_media_request(c.url), c.allowed);
    const auto lines = a.log_lines();
    const bool refused = !lines.empty() && lines.back().starts_with("microphone: refused for ");
    EXPECT_EQ(refused, !c.allowed);
    if (c.refusal) {
      ASSERT_FALSE(lines.empty());
      EXPECT_THAT(lines.back(), HasSubstr(std::string("refused for ") + c.refusal));
      EXPECT_TRUE(lines.back().ends_with(", not a MIVO page")) << lines.back();
      EXPECT_THAT(lines.back(), testing::Not(HasSubstr("secret")));
    }
  }
}

TEST_F(MainWindow, EachMainWindowNumbersItsOwnSignInPopups) {
  const std::string login = "https://auth." + std::string(config::kServiceDomain) + "/login";
  app::create_main_window(sim.handle, true, false);
  auto first = sim.shell.request_new_window("main", login);
  auto second = sim.shell.request_new_window("main", login);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->label, "popup-0");
  EXPECT_EQ(second->label, "popup-1");
  auto shown = sim.shell.window("popup-1");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->options.title, "Sign in");
  EXPECT_EQ(shown->url, login);

  // A new main window counts from 0 again; a label its predecessor's popup still
  // holds cannot be built, so that link opens outside.
  ASSERT_TRUE(sim.shell.destroy("main"));
  // popup-0 stays open and popup-1 is freed. The new window starts at 0, finds popup-0 taken and
  // sends the link outside, but the number is used up all the same, so the next request gets
  // popup-1.
  ASSERT_TRUE(sim.shell.destroy("popup-1"));
  app::create_main_window(sim.handle, true, false);
  sim.shell.clear_records();
  EXPECT_FALSE(sim.shell.request_new_window("main", login));
  EXPECT_EQ(sim.shell.opened_urls(), std::vector<std::string>{login});
  auto again = sim.shell.request_new_window("main", login);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->label, "popup-1");
}

// ---------------------------------------------------------------- load watchdog

TEST_F(MainWindow, WatchdogOfAnUnconfirmedLoadSendsMainToTheStatusPage) {
  struct Case {
    const char* name;
    bool finished;
    std::chrono::milliseconds wait;
  };
  // The watchdog set at the start of a load waits 45 s, the one set at its end 6 s.
  const Case cases[] = {{"started", false, 45s}, {"finished", true, 6s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)sim.shell.destroy("main");
    open_main(kAppUrl);
    // A start begins a new generation, while a finish belongs to the one already running: the
    // first case goes from 0 to 1 and the second stays at 1. The watchdog acts only if its number
    // is still current.
    uint64_t gen = state().load_generation.load() + (c.finished ? 0 : 1);
    if (!c.finished) state().load_generation = gen;
    std::thread dog([&] { app::load_watchdog(sim.handle, kAppUrl, gen, c.finished); });
    ASSERT_TRUE(sim.clock.await_sleepers(1));
    sim.clock.advance(c.wait - 1ms);
    EXPECT_EQ(sim.clock.sleepers(), 1);
    sim.clock.advance(1ms);
    dog.join();
    EXPECT_EQ(main_url(), app::status_page_url(true, kAppUrl, std::string_view("load")));
  }
}

TEST_F(MainWindow, WatchdogsStandDownForANewerLoadOrAConfirmation) {
  struct Case {
    const char* name;
    std::function<void(core::AppState&)> meanwhile;
  };
  const Case cases[] = {
      {"newer_load_started", [](core::AppState& s) { s.load_generation += 1; }},
      {"page_confirmed", [](core::AppState& s) { s.confirmed_load_generation = s.load_generation.load(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)sim.shell.destroy("main");
    open_main(kAppUrl);
    uint64_t gen = ++state().load_generation;
    std::thread dog([&] { app::load_watchdog(sim.handle, kAppUrl, gen, false); });
    ASSERT_TRUE(sim.clock.await_sleepers(1));
    // The change comes while the watchdog sleeps, so a check made only before the sleep would miss
    // it. With gen 1, a newer load makes the generation 2; a confirmation makes the confirmed one
    // equal.
    c.meanwhile(state());
    sim.clock.advance(45s);
    dog.join();
    EXPECT_EQ(main_url(), kAppUrl);
  }
}

TEST_F(MainWindow, PageLoadsOfTrustedUrlsStartWatchdogsByGeneration) {
  open_main(kAppUrl);
  testing::internal::CaptureStderr();
  app::log_page_load(sim.handle, platform::PageLoadEvent::Started, "https://example.com/x");
  EXPECT_EQ(state().load_generation.load(), 0u) << "other hosts are only logged";
  app::log_page_load(sim.handle, platform::PageLoadEvent::Started, kAppUrl);
  // The starts take generations 1 and 2; the finish takes no new one and shares 2. That makes
  // three sleepers: two for 45 s and one for 6 s.
  app::log_page_load(sim.handle, platform::PageLoadEvent::Started, kAppUrl + "/2");
  app::log_page_load(sim.handle, platform::PageLoadEvent::Finished, kAppUrl + "/2");
  EXPECT_EQ(state().load_generation.load(), 2u);
  ASSERT_TRUE(sim.clock.await_sleepers(3));
  // The newest load's finished watchdog acts after 6 s; the older started one
  // has been superseded and stays silent.
  sim.clock.advance(6s);
  ASSERT_TRUE(eventually([&] { return main_url() != kAppUrl; }));
  EXPECT_EQ(main_url(), app::status_page_url(true, kAppUrl + "/2", std::string_view("load")));
  // 6 + 40 s passes the 45 s of both started watchdogs. Generation 1 is outdated and silent, while
  // generation 2 fires a second time, hence the two log lines expected below.
  sim.clock.advance(40s);
  ASSERT_TRUE(eventually([&] { return sim.clock.sleepers() == 0; }));
  // A woken thread may stop counting as a sleeper before it has written its line, so it gets a
  // moment before the capture ends.
  std::this_thread::sleep_for(20ms);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("page started: https://example.com"));
  EXPECT_THAT(log, HasSubstr("page finished: https://" + kApp));
  EXPECT_EQ(count_of(log, "mivo unreachable (load): " + kApp), 2u)
      << "the newest load's started and finished watchdogs both fire; the superseded one does not\n" << log;
}

// ---------------------------------------------------------------- page_loaded

TEST_F(MainWindow, PageLoadedByStatus) {
  struct Case {
    const char* name;
    std::string window;
    std::string url;
    std::optional<uint16_t> status;
    bool injects;
    std::optional<std::string> reason;  // sent to the status page with it
    bool confirms;
  };
  const std::string domain = config::kServiceDomain;
  // The limit lies between 499, which still gets the engine script, and 500, which sends main to
  // the status page with server-500 as the reason. No status counts as a success. Only the two web
  // app hosts get the script; other service hosts just confirm the load. A call from another
  // window changes nothing checked here, even with 503.
  const Case cases[] = {
      {"no_status", "main", kAppUrl, std::nullopt, true, std::nullopt, true},
      {"ok", "main", kAppUrl, 200, true, std::nullopt, true},
      {"client_error", "main", kAppUrl, 499, true, std::nullopt, true},
      {"server_error", "main", kAppUrl, 503, false, "server-503", true},
      {"first_server_error", "main", kAppUrl, 500, false, "server-500", true},
      {"staging_host", "main", "https://" + std::string(config::kStagingWebAppHost) + "/", 200, true, std::nullopt, true},
      {"other_service_host", "main", "https://help." + domain + "/", 200, false, std::nullopt, true},
      {"bare_domain", "main", "https://" + domain + "/", std::nullopt, false, std::nullopt, true},
      {"other_window", "settings", kAppUrl, 503, false, std::nullopt, false},
  };
  auto engine = app::engine_script_text();
  ASSERT_TRUE(engine) << engine.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)sim.shell.destroy("main");
    open_main(c.url);
    // Unequal numbers make a confirmation visible: the confirmed one goes from 4 to 5, or stays at
    // 4 for the settings window.
    state().load_generation = 5;
    state().confirmed_load_generation = 4;
    core::app_state(sim.handle).settings.with([](settings::Settings& s) { s.trayHintShown = true; });
    EXPECT_EQ(app::page_loaded(sim.handle, c.window, c.status), Json(nullptr));
    EXPECT_EQ(state().confirmed_load_generation.load(), c.confirms ? 5u : 4u);
    auto scripts = main_scripts();
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), *engine), c.injects ? 1 : 0);
    if (c.reason)
      EXPECT_EQ(main_url(), app::status_page_url(true, c.url, std::string_view(*c.reason)));
    else
      EXPECT_EQ(main_url(), c.url);
  }
}

TEST_F(MainWindow, TheFirstRunTrayHintIsShownOnceAndRemembered) {
  open_main(kAppUrl);
  // A second setting with a value of its own, so that a save which wrote anything but the full
  // current settings would show in memory or on disk.
  core::app_state(sim.handle).settings.with([](settings::Settings& s) {
    s.environment = settings::Environment::Staging;
  });
  auto hint_scripts = [&] {
    int n = 0;
    for (auto& s : main_scripts())
      if (s.rfind("window.__mivoDesktopTrayHint && window.__mivoDesktopTrayHint('data:image/png;base64,", 0) == 0 &&
          s.ends_with("', 'mac')"))
        ++n;
    return n;
  };

  // A failed evaluation changes nothing; the next load tries again.
  sim.shell.fail_evaluation("main", "page gone");
  app::page_loaded(sim.handle, "main", 200);
  EXPECT_FALSE(core::app_state(sim.handle).settings.get().trayHintShown);
  EXPECT_FALSE(std::filesystem::exists(sim.home / "settings.json"));

  sim.shell.fail_evaluation("main", std::nullopt);
  testing::internal::CaptureStderr();
  app::page_loaded(sim.handle, "main", 200);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(hint_scripts(), 1);
  EXPECT_THAT(log, HasSubstr("first run: menu bar / tray hint shown"));
  auto stored = core::app_state(sim.handle).settings.get();
  EXPECT_TRUE(stored.trayHintShown);
  EXPECT_EQ(stored.environment, settings::Environment::Staging) << "the rest of the settings are kept";
  auto on_disk = settings::read_settings_file(sim.home / "settings.json");
  EXPECT_TRUE(on_disk.settings.trayHintShown);
  EXPECT_EQ(on_disk.settings.environment, settings::Environment::Staging);
  for (auto& e : sim.shell.emitted()) EXPECT_NE(e.event, "mivo-settings");

  app::page_loaded(sim.handle, "main", 200);
  EXPECT_EQ(hint_scripts(), 1);
}

TEST_F(MainWindow, TheTrayHintTakesTheTrayFormOffMacos) {
  struct Case {
    const char* os;
    const char* form;
  } cases[] = {{"macos", "', 'mac')"}, {"linux", "', 'linux')"}};
  open_main(kAppUrl);
  auto hints = [&] {
    std::vector<std::string> out;
    for (auto& s : main_scripts())
      if (s.starts_with("window.__mivoDesktopTrayHint && ")) out.push_back(s);
    return out;
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.os);
    sim.shell.set_platform(c.os, "x86_64");
    // The first case sets the flag, so it is cleared for the second. Both use the same window,
    // whose script list keeps growing, hence the comparison with the count from before.
    core::app_state(sim.handle).settings.with([](settings::Settings& s) { s.trayHintShown = false; });
    size_t before = hints().size();
    app::page_loaded(sim.handle, "main", 200);
    auto after = hints();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_TRUE(after.back().ends_with(c.form)) << after.back().substr(after.back().size() - 20);
  }
}

TEST_F(MainWindow, TheTrayHintCarriesTheMenuBarPicture) {
  open_main(kAppUrl);
  app::page_loaded(sim.handle, "main", std::nullopt);
  std::string prefix = "window.__mivoDesktopTrayHint && window.__mivoDesktopTrayHint('data:image/png;base64,";
  for (auto& s : main_scripts()) {
    if (s.rfind(prefix, 0) != 0) continue;
    std::string b64 = s.substr(prefix.size(), s.size() - prefix.size() - std::string("', 'mac')").size());
    auto png = platform::base64_decode(b64);
    ASSERT_TRUE(png) << png.error();
    // A PNG begins with an 8-byte signature, then the length and type of the header chunk, 4 bytes
    // each. The width thus starts at 16 and the height at 20, and reading both takes 24 bytes.
    ASSERT_GE(png->size(), 24u);
    EXPECT_EQ(png->substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
      // Goes through unsigned char first, since a byte above 0x7f in a signed char would fill the
      // upper bits. The bytes 0, 0, 0, 36 give 36.
      auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>((*png)[at + i])); };
      return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    };
    EXPECT_EQ(be32(16), 36u);
    EXPECT_EQ(be32(20), 36u);
    return;
  }
  ADD_FAILURE() << "no tray hint was evaluated";
}

TEST_F(MainWindow, UnreachableWithoutAMainWindowOnlyLogs) {
  testing::internal::CaptureStderr();
  // Only an open main window can be sent to the status page; a failure must not create one.
  app::handle_unreachable(sim.handle, kAppUrl, "load");
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("mivo unreachable (load): " + kApp));
  EXPECT_FALSE(sim.shell.has_window("main"));
}

}  // namespace
