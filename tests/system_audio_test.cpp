// Call audio: readiness, the mono mix, the 16-bit chunks for the page engine,
// and the capture's start, stop and teardown on the simulated ScreenCaptureKit.
#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <fstream>
#include <future>
#include <thread>

#include "dictation/dictation.h"
#include "dictation/ptt_state.h"
#include "dictation/settings_follow.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "support/shell_app.h"
#include "system_audio/call_audio.h"
#include "visit/visit.h"
#include "visit/visit_state.h"

using namespace mivo;
using namespace mivo::system_audio;
using namespace std::chrono_literals;
using platform::Json;
using platform::sim::SimAudioCapture;
using visit::VisitPhase;

namespace {

// Polls every 2 ms against real time, not the app's manual clock, which may stand still. The
// condition is tested before the deadline, so it runs at least once and a late success still
// counts.
template <class P>
bool eventually(P done, std::chrono::milliseconds limit = 5s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Joins byte pairs low byte first: 0x34, 0x12 becomes 0x1234. A failed decode marks the test as
// failed and gives an empty vector; an odd last byte is dropped.
std::vector<int16_t> decode_pcm(const std::string& base64) {
  auto bytes = platform::base64_decode(base64);
  EXPECT_TRUE(bytes.has_value());
  std::vector<int16_t> out;
  for (size_t i = 0; bytes && i + 1 < bytes->size(); i += 2)
    out.push_back(static_cast<int16_t>(static_cast<uint8_t>((*bytes)[i]) | (static_cast<uint8_t>((*bytes)[i + 1]) << 8)));
  return out;
}

// A visit under way in the sim application, with the main window holding the
// page engine so the engine commands can be read back.
struct CallAudioApp : test::ShellApp {
  // The clock stands still unless a test moves it: the capture's waits end by
  // their answers, not by a clock racing ahead.
  explicit CallAudioApp(bool auto_advance = false, settings::Settings s = settings::default_settings())
      : ShellApp(auto_advance, std::move(s)) {
    platform::WindowOptions main;
    main.label = "main";
    main.url = "https://app.example/";
    (void)shell.create_window(main);
  }
  ~CallAudioApp() {
    // Ends a stored capture first, then lets go of a start or stops a test still holds back, since
    // threads stuck on them would keep the base waiting.
    stop_call_audio(handle);
    audio().release_start();
    audio().release_stops();  // the base then waits for the threads
  }
  SimAudioCapture& audio() { return desktop.audio(); }
  visit::VisitState& visit() { return handle.state<visit::VisitState>(); }
  void set_run(VisitPhase state, uint64_t id) {
    // Writes the record directly, so the phase changes without the visit code's own effects, such
    // as starting or stopping a capture.
    visit().run.with([&](visit::VisitRun& r) {
      r.state = state;
      r.current_id = id;
    });
  }
  // The start worker, on a thread of its own as the visit starts it.
  void start_worker(uint64_t id) {
    platform::spawn_detached("test-call-start", [this, id] { call_audio_thread(handle, id); });
  }
  std::optional<uint64_t> stored_visit() {
    // The id counts only while a handle is stored; without one the answer is nullopt whatever
    // visit_id says.
    return visit().callAudio.with(
        [](CallAudio& c) { return c.handle ? std::optional<uint64_t>(c.visit_id) : std::nullopt; });
  }
  std::vector<Json> engine_commands(const std::string& type) {
    std::vector<Json> out;
    const std::string head = "window.__mivoPtt&&window.__mivoPtt.command(";
    const auto main = shell.window("main");
    // Scans the scripts since the window was made, so counts add up over a test.
    for (const auto& s : main->scripts)
      if (s.starts_with(head)) {
        // Drops the head and the one closing parenthesis, leaving the JSON argument.
        auto j = Json::parse(s.substr(head.size(), s.size() - head.size() - 1));
        if (j["type"] == type) out.push_back(j);
      }
    return out;
  }
  std::optional<dictation::AudioNotice> audio_notice() {
    return handle.state<dictation::PttState>().hud.get().visit.audioNotice;
  }
  // A running capture for visit id: started, handle stored, logged.
  void run_capture(uint64_t id) {
    set_run(VisitPhase::Recording, id);
    // Counted before the start, so the wait is for a new stream: with one earlier stream it waits
    // for two. A failed ASSERT here leaves just this helper, and the calling test goes on.
    const size_t streams = audio().streams();
    start_worker(id);
    ASSERT_TRUE(audio().await_streams(streams + 1));
    ASSERT_TRUE(eventually([&] { return stored_visit() == id; }));
  }
};

std::vector<float> tone(size_t n, float amplitude = 0.5f) {
  std::vector<float> v(n);
  // A changing value lets a test tell samples apart by position; a constant would hide a wrong
  // order or offset.
  for (size_t i = 0; i < n; ++i) v[i] = amplitude * std::sin(static_cast<float>(i) * 0.05f);
  return v;
}

// ---------------------------------------------------------------- readiness

struct ReadinessCase {
  const char* name;
  std::optional<std::string> version;
  bool permission;
  CallAudioReadiness expected;
};

class Readiness : public ::testing::TestWithParam<ReadinessCase> {};

TEST_P(Readiness, FollowsTheProductVersionThenScreenRecording) {
  const auto& c = GetParam();
  CallAudioApp a;
  a.audio().set_product_version(c.version);
  a.desktop.set_permission(platform::Permission::ScreenRecording, c.permission);
  EXPECT_EQ(call_audio_readiness(a.handle), c.expected);
}

// 13.0 without permission gives Permission, so 13 passes the version check while 12.7.1 does not.
// Surrounding spaces and a plus sign are accepted, and 26 without a dot counts as a major version.
// 4294967296 is one more than 32 bits hold and must come out as OldMacos, as do text that is no
// number and a missing version.
INSTANTIATE_TEST_SUITE_P(
    CallAudio, Readiness,
    ::testing::Values(ReadinessCase{"Sonoma", "14.4", true, CallAudioReadiness::Ready},
                      ReadinessCase{"NoPermission", "13.0", false, CallAudioReadiness::Permission},
                      ReadinessCase{"Monterey", "12.7.1", true, CallAudioReadiness::OldMacos},
                      ReadinessCase{"Unreadable", std::nullopt, true, CallAudioReadiness::OldMacos},
                      ReadinessCase{"PlusSignAndSpaces", " +15.1 ", true, CallAudioReadiness::Ready},
                      ReadinessCase{"NoDot", "26", false, CallAudioReadiness::Permission},
                      ReadinessCase{"LettersInTheMajor", "13a.1", true, CallAudioReadiness::OldMacos},
                      ReadinessCase{"Empty", "", true, CallAudioReadiness::OldMacos},
                      ReadinessCase{"Overflow", "4294967296.1", true, CallAudioReadiness::OldMacos}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CallAudioReadiness, UnsupportedNamesWhatIsMissingOncePerChange) {
  CallAudioApp a;
  a.audio().set_unsupported("no sound server answers");
  EXPECT_EQ(call_audio_readiness(a.handle), CallAudioReadiness::Unsupported);
  // The same reason again adds no line. Going back to Ready in between makes the third Unsupported
  // a new change, so three such answers log two lines.
  EXPECT_EQ(call_audio_readiness(a.handle), CallAudioReadiness::Unsupported);
  a.audio().set_unsupported(std::nullopt);
  EXPECT_EQ(call_audio_readiness(a.handle), CallAudioReadiness::Ready);
  a.audio().set_unsupported("no sound server answers");
  EXPECT_EQ(call_audio_readiness(a.handle), CallAudioReadiness::Unsupported);
  auto lines = a.log_lines();
  EXPECT_EQ(std::ranges::count(lines, std::string("visit: call audio unavailable: no sound server answers")), 2);
}

// ---------------------------------------------------------------- mono mix

platform::AudioBuffers buffers_of(const std::vector<std::vector<float>>& channels, uint32_t flags, double rate,
                                  uint32_t per_frame, uint32_t bits = 32) {
  platform::AudioBuffers b;
  b.format = {rate, flags, bits, per_frame};
  // as_bytes gives a view of the floats, not a copy. The tests build the buffers and mix them in
  // one expression, which keeps the vectors alive until mix_to_mono returns.
  for (const auto& c : channels) b.buffers.push_back(std::as_bytes(std::span(c)));
  return b;
}

TEST(CallAudioMix, InterleavedFramesBecomeTheMeanOfTheirChannels) {
  std::vector<float> stereo(960);
  // Even places are the first channel, odd ones the second: (0.75 + 0.25) / 2 = 0.5, and (1.0 +
  // 0.25) / 2 = 0.625 for the first frame. 960 samples make 480 frames, and 961 still make 480.
  for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = i % 2 ? 0.25f : 0.75f;
  stereo[0] = 1.0f;  // first frame (1.0, 0.25)
  auto mono = mix_to_mono(buffers_of({stereo}, platform::kAudioFormatFlagIsFloat, 48000, 2));
  ASSERT_TRUE(mono);
  ASSERT_EQ(mono->samples.size(), 480u);
  EXPECT_FLOAT_EQ(mono->samples[0], 0.625f);
  EXPECT_FLOAT_EQ(mono->samples[479], 0.5f);
  EXPECT_EQ(mono->rate, 48000u);
  // An odd sample count drops the incomplete frame.
  stereo.push_back(0.9f);
  EXPECT_EQ(mix_to_mono(buffers_of({stereo}, platform::kAudioFormatFlagIsFloat, 48000, 2))->samples.size(), 480u);
}

TEST(CallAudioMix, SeparateChannelBuffersMixOverTheShortest) {
  // The right channel is one sample short: frames 0 to 478 exist in both, so 479 come out, each
  // (0.5 - 0.25) / 2 = 0.125.
  std::vector<float> left(480, 0.5f), right(479, -0.25f);
  auto mono = mix_to_mono(buffers_of(
      {left, right}, platform::kAudioFormatFlagIsFloat | platform::kAudioFormatFlagIsNonInterleaved, 48000, 1));
  ASSERT_TRUE(mono);
  ASSERT_EQ(mono->samples.size(), 479u);
  EXPECT_FLOAT_EQ(mono->samples[0], 0.125f);
}

TEST(CallAudioMix, OtherSampleFormatsAndEmptyBuffersDeliverNothing) {
  std::vector<float> some(100, 0.1f);
  EXPECT_FALSE(mix_to_mono(buffers_of({some}, 0, 48000, 1, 16)));                                 // 16-bit integer
  EXPECT_FALSE(mix_to_mono(buffers_of({some}, platform::kAudioFormatFlagIsFloat, 48000, 1, 64)));  // double
  // A buffer without samples, then no buffers at all: both give no value rather than an empty mix.
  EXPECT_FALSE(mix_to_mono(buffers_of({{}}, platform::kAudioFormatFlagIsFloat, 48000, 1)));
  EXPECT_FALSE(mix_to_mono(buffers_of({}, platform::kAudioFormatFlagIsFloat, 48000, 1)));
}

TEST(CallAudioMix, TheRateIsRoundedHalfAwayFromZeroAndClamped) {
  // One sample is needed, as an empty buffer gives no mix to read a rate from. Below, 44099.5 goes
  // up to 44100, -3 and NaN become 0, and 1e12 stops at the 32-bit maximum.
  std::vector<float> one(1, 0);
  const std::pair<double, uint32_t> cases[] = {
      {44099.5, 44100}, {47999.4, 47999}, {-3, 0}, {1e12, 4294967295u}, {NAN, 0}};
  for (auto [rate, expected] : cases)
    EXPECT_EQ(mix_to_mono(buffers_of({one}, platform::kAudioFormatFlagIsFloat, rate, 1))->rate, expected) << rate;
}

// ---------------------------------------------------------------- 16-bit chunks

TEST(CallAudioPcm, SamplesAreClampedScaledAndRounded) {
  // The scale is 32767 both ways, so -1.0 gives -32767 and not -32768. 0.00002 x 32767 is about
  // 0.66 and rounds to 1; 0.5 x 32767 = 16383.5 rounds away from zero to 16384. Infinities become
  // 0 like NaN, while finite values such as 2.5 are clamped.
  const std::pair<float, int16_t> cases[] = {{1.0f, 32767},   {-1.0f, -32767}, {2.5f, 32767},   {-7.0f, -32767},
                                             {0.00002f, 1},   {NAN, 0},        {INFINITY, 0},   {-INFINITY, 0},
                                             {0.5f, 16384},   {-0.5f, -16384}, {0.0f, 0}};
  for (auto [x, expected] : cases) EXPECT_EQ(pcm16_sample(x), expected) << x;
}

TEST(CallAudioPcm, ChunksHoldATenthOfASecondOfTheirRate) {
  // The size is rate / 10 in whole numbers, at least 1: 15 / 10 gives 1, and rate 0 would give 0
  // but is raised to 1.
  const std::pair<uint32_t, size_t> cases[] = {{48000, 4800}, {16000, 1600}, {15, 1}, {0, 1}};
  CallAudioApp a;
  for (auto [rate, size] : cases) {
    auto sink = make_call_pcm_sink(a.handle, 7);
    std::vector<PcmChunk> out;
    // One sample short of a chunk must send nothing; the single sample after it completes the
    // chunk. For size 1 the first call gets an empty buffer.
    forward_call_pcm(sink, tone(size - 1), rate, out);
    EXPECT_TRUE(out.empty()) << rate;  // the first message waits for a whole chunk
    forward_call_pcm(sink, tone(1), rate, out);
    ASSERT_EQ(out.size(), 1u) << rate;
    EXPECT_EQ(out[0].samples.size(), size);
    EXPECT_EQ(out[0].rate, rate);
    EXPECT_EQ(out[0].visit_id, 7u);
  }
}

TEST(CallAudioPcm, ALongBufferSendsWholeChunksInOrderAndKeepsTheRest) {
  CallAudioApp a;
  auto sink = make_call_pcm_sink(a.handle, 3);
  std::vector<float> in(10000);
  // A ramp repeating every 100 samples. At 48000 the 10000 samples make two chunks of 4800 and
  // leave 400 pending.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 100) / 100.0f;
  std::vector<PcmChunk> out;
  forward_call_pcm(sink, in, 48000, out);
  ASSERT_EQ(out.size(), 2u);
  ASSERT_TRUE(sink.pending);
  EXPECT_EQ(sink.pending->size(), 400u);
  EXPECT_EQ(out[1].samples[0], pcm16_sample(in[4800]));
  EXPECT_EQ(out[1].samples[4799], pcm16_sample(in[9599]));
  // A change of rate drops what was pending at the old one.
  out.clear();
  // 1600 samples are exactly one chunk at 16000. Had the 400 old ones stayed, the chunk would
  // begin with in[9600], which is 0, instead of 0.25.
  forward_call_pcm(sink, std::vector<float>(1600, 0.25f), 16000, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rate, 16000u);
  EXPECT_EQ(out[0].samples.front(), pcm16_sample(0.25f));
}

TEST(CallAudioPcm, EachChunkGoesToTheEngineAsLittleEndianBase64) {
  CallAudioApp a;
  // As bytes, 1 is 01 00, -2 is FE FF and 0x1234 is 34 12; those six bytes encode to AQD+/zQS. The
  // script is compared as a whole, so key order counts too.
  send_call_pcm(a.handle, {{5, 16000, {1, -2, 0x1234}}});
  const auto scripts = a.shell.window("main")->scripts;
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0],
            "window.__mivoPtt&&window.__mivoPtt.command({\"id\":5,\"pcm\":\"AQD+/zQS\",\"rate\":16000,"
            "\"type\":\"visitSystemAudio\"})");
}

// ---------------------------------------------------------------- end of call audio

TEST(CallAudioEnd, TellsTheBarAndTheEngineOnlyWhileTheVisitRuns) {
  // The end is reported for visit 4 throughout. The last case has visit 5 recording, which a late
  // end of visit 4 must leave alone.
  const std::tuple<VisitPhase, uint64_t, bool> cases[] = {{VisitPhase::Recording, 4, true},
                                                          {VisitPhase::Starting, 4, true},
                                                          {VisitPhase::Stopping, 4, false},
                                                          {VisitPhase::NotePending, 4, false},
                                                          {VisitPhase::Idle, 4, false},
                                                          {VisitPhase::Recording, 5, false}};
  for (auto [phase, current, told] : cases) {
    CallAudioApp a;
    a.set_run(phase, current);
    end_visit_system_audio(a.handle, 4);
    auto ends = a.engine_commands("visitSystemAudioEnd");
    EXPECT_EQ(ends.size(), told ? 1u : 0u) << static_cast<int>(phase) << " " << current;
    EXPECT_EQ(a.audio_notice(), told ? std::optional(dictation::AudioNotice::Failed) : std::nullopt);
    if (told) {
      EXPECT_EQ(ends[0], (Json{{"type", "visitSystemAudioEnd"}, {"id", 4}}));
      EXPECT_TRUE(a.handle.state<dictation::PttState>().hud.get().visit.locked);
    }
  }
}

// ---------------------------------------------------------------- capture

bool thread_named(const std::string& name) {
  // Linux lists each thread as a directory here, with its name in comm. The kernel keeps at most
  // 15 characters, and mivo-call-audio is exactly 15. A thread that ends during the scan has no
  // comm to open and is passed over.
  DIR* d = opendir("/proc/self/task");
  if (!d) return false;
  bool found = false;
  while (auto* e = readdir(d)) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string n;
    if (std::getline(comm, n) && n == name) found = true;
  }
  closedir(d);
  return found;
}

TEST(CallAudioCapture, StreamsTheCallToTheEngineInChunksUntilStopped) {
  CallAudioApp a;
  a.run_capture(1);
  EXPECT_TRUE(eventually([&] { return a.logged("visit: call audio on"); }));
  EXPECT_TRUE(thread_named("mivo-call-audio"));
  // 9700 samples arrive as 3000 and 6700: the first buffer fills no chunk, the second completes
  // two of 4800 and leaves 100 unsent. Sample 17 of the second chunk is therefore in[4817].
  auto in = tone(4800 * 2 + 100);
  ASSERT_TRUE(a.audio().deliver_mono(0, std::vector<float>(in.begin(), in.begin() + 3000), 48000));
  ASSERT_TRUE(a.audio().deliver_mono(0, std::vector<float>(in.begin() + 3000, in.end()), 48000));
  // Read without waiting: a chunk has to be with the engine by the time deliver_mono returns.
  auto chunks = a.engine_commands("visitSystemAudio");
  ASSERT_EQ(chunks.size(), 2u);
  for (size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(chunks[c]["id"], 1);
    EXPECT_EQ(chunks[c]["rate"], 48000);
    auto pcm = decode_pcm(chunks[c]["pcm"]);
    ASSERT_EQ(pcm.size(), 4800u);
    EXPECT_EQ(pcm[17], pcm16_sample(in[c * 4800 + 17]));
  }

  stop_call_audio(a.handle);
  // The record is cleared before stop_call_audio returns; the stream and the sink may end later,
  // so those are waited for.
  EXPECT_FALSE(a.stored_visit());
  EXPECT_TRUE(a.audio().await_live_below(1));
  EXPECT_TRUE(eventually([] { return !call_audio_sink_active(); }));
  EXPECT_EQ(a.audio().stops_asked(), 1u);
  EXPECT_FALSE(a.audio().deliver_mono(0, in, 48000));
  stop_call_audio(a.handle);  // nothing left to stop
  EXPECT_TRUE(eventually([] { return platform::running_threads() == 0; }));
  // A stop asked for by the visit tells the engine nothing.
  EXPECT_TRUE(a.engine_commands("visitSystemAudioEnd").empty());
  EXPECT_EQ(a.audio_notice(), std::nullopt);
  EXPECT_FALSE(std::ranges::any_of(a.log_lines(), [](const std::string& l) { return l.starts_with("visit: call audio stopped"); }));
}

// error is what the simulated start reports; logged is the text expected after the fixed log
// prefix.
struct StartFailure {
  const char* name;
  SimAudioCapture::StartMode mode;
  std::string error;
  std::string logged;
};

class CallAudioStartFailure : public ::testing::TestWithParam<StartFailure> {};

TEST_P(CallAudioStartFailure, LeavesTheVisitWithTheMicrophone) {
  const auto& c = GetParam();
  CallAudioApp a;
  a.audio().set_start(c.mode, c.error);
  a.set_run(VisitPhase::Recording, 2);
  a.start_worker(2);
  ASSERT_TRUE(eventually([&] { return a.audio().starts() == 1; }));
  // Gives the worker real time to reach its wait on the clock. Advancing sooner would move time
  // before the wait has begun, and its deadline would lie that much later.
  std::this_thread::sleep_for(20ms);
  // The system's 5 s and the worker's 8 s pass.
  for (int i = 0; i < 100 && a.engine_commands("visitSystemAudioEnd").empty(); ++i) {
    // One-second steps with a real pause let threads woken by the first limit act before the next
    // one passes.
    a.clock.advance(1s);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(a.engine_commands("visitSystemAudioEnd").size(), 1u);
  EXPECT_TRUE(a.logged("visit: call audio did not start: " + c.logged));
  EXPECT_EQ(a.engine_commands("visitSystemAudioEnd")[0]["id"], 2);
  EXPECT_EQ(a.audio_notice(), dictation::AudioNotice::Failed);
  EXPECT_FALSE(a.stored_visit());
  EXPECT_FALSE(a.logged("visit: call audio on"));
  // A start let go after 8 s ends on its own once the system answers.
  a.audio().release_start();
  // With Hold the stream comes up after the worker has given up, so it must still be stopped with
  // nobody waiting for it.
  EXPECT_TRUE(a.audio().await_live_below(1));
  EXPECT_TRUE(eventually([] { return !call_audio_sink_active(); }));
}

// NoAnswer and Hold expect different texts, which tells the system's own time limit from the
// worker's.
INSTANTIATE_TEST_SUITE_P(
    CallAudio, CallAudioStartFailure,
    ::testing::Values(StartFailure{"SetUpError", SimAudioCapture::StartMode::Fail, "no display", "no display"},
                      StartFailure{"SystemError", SimAudioCapture::StartMode::Fail, call_capture_error(-3801),
                                   "ScreenCaptureKit error -3801"},
                      StartFailure{"NoAnswer", SimAudioCapture::StartMode::NoAnswer, "",
                                   "no answer from ScreenCaptureKit"},
                      StartFailure{"NoStartWithinEightSeconds", SimAudioCapture::StartMode::Hold, "",
                                   "call audio did not start in time"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CallAudioCapture, ErrorTextsOfTheSystem) {
  EXPECT_EQ(call_capture_error(-3817), "ScreenCaptureKit error -3817");
  EXPECT_EQ(call_capture_error(std::nullopt), "unknown error");
}

struct SystemStop {
  const char* name;
  std::optional<int64_t> code;
  std::string reason;
};

class CallAudioSystemStop : public ::testing::TestWithParam<SystemStop> {};

TEST_P(CallAudioSystemStop, EndsTheCallAudioOfTheVisit) {
  const auto& c = GetParam();
  CallAudioApp a;
  a.run_capture(3);
  // The visit is still Recording here, so unlike a stop the visit asks for, this one reaches the
  // engine and the bar. The 0 is the stream's place in order of starting.
  ASSERT_TRUE(a.audio().system_stop(0, c.code));
  ASSERT_TRUE(eventually([&] { return a.logged("visit: call audio stopped: " + c.reason); }));
  EXPECT_TRUE(eventually([&] { return a.engine_commands("visitSystemAudioEnd").size() == 1; }));
  EXPECT_EQ(a.engine_commands("visitSystemAudioEnd")[0]["id"], 3);
  EXPECT_EQ(a.audio_notice(), dictation::AudioNotice::Failed);
  EXPECT_TRUE(a.audio().await_live_below(1));
  EXPECT_TRUE(eventually([] { return !call_audio_sink_active(); }));
}

INSTANTIATE_TEST_SUITE_P(CallAudio, CallAudioSystemStop,
                         ::testing::Values(SystemStop{"WithAnError", -3817, "stopped by the system (-3817)"},
                                           SystemStop{"WithoutAnError", std::nullopt, "stopped"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallAudioCapture, AStartThatAnswersAfterTheVisitStoppedIsTornDownQuietly) {
  CallAudioApp a;
  a.audio().set_start(SimAudioCapture::StartMode::Hold);
  a.set_run(VisitPhase::Starting, 4);
  a.start_worker(4);
  // Waits until the worker is inside the held start; changing the phase sooner could end it before
  // a stream was ever made.
  ASSERT_TRUE(a.audio().await_held_start());
  a.set_run(VisitPhase::Stopping, 4);
  stop_call_audio(a.handle);  // finds nothing yet
  a.audio().release_start();
  // The stream does come up, and the worker, finding its visit stopping, has to take it down
  // without a log line or an end command.
  ASSERT_TRUE(a.audio().await_streams(1));
  EXPECT_TRUE(a.audio().await_live_below(1));
  EXPECT_TRUE(eventually([] { return platform::running_threads() == 0; }));
  EXPECT_FALSE(a.stored_visit());
  EXPECT_FALSE(a.logged("visit: call audio on"));
  EXPECT_TRUE(a.engine_commands("visitSystemAudioEnd").empty());
}

TEST(CallAudioCapture, AVisitThatEndsWhileTheHandleIsBeingStoredTakesItsCaptureAlong) {
  CallAudioApp a;
  a.set_run(VisitPhase::Recording, 5);
  // Hold the record's lock while the capture starts: the start worker reaches
  // the store after its first look at the run, and the visit ends (its stop
  // finding no capture to stop) before the store.
  a.visit().callAudio.with([&](CallAudio&) {
    a.start_worker(5);
    ASSERT_TRUE(a.audio().await_streams(1));
    // Nothing signals that the worker is blocked at the record, so real time is given for it to
    // get there.
    std::this_thread::sleep_for(100ms);
    // run has a lock of its own, so the phase can change while callAudio is held.
    a.set_run(VisitPhase::Stopping, 5);
  });
  EXPECT_TRUE(a.audio().await_live_below(1));
  EXPECT_TRUE(eventually([] { return platform::running_threads() == 0; }));
  EXPECT_FALSE(a.stored_visit());
}

TEST(CallAudioCapture, ANewVisitKeepsItsCallAudioWhileTheLastOneTearsDown) {
  CallAudioApp a;
  a.run_capture(1);
  // Keeps the first stream's teardown open, so the two visits' captures overlap.
  a.audio().hold_stops(true);
  a.set_run(VisitPhase::Stopping, 1);
  stop_call_audio(a.handle);
  ASSERT_TRUE(a.audio().await_held_stop());

  a.run_capture(2);
  EXPECT_EQ(a.stored_visit(), 2u);
  // The old stream's late buffers and its stop reach nobody.
  a.audio().deliver_mono(0, tone(4800), 48000);
  a.audio().system_stop(0, -1);
  // Stream 1 sends here and once more after the old teardown, giving two chunks for visit 2. A
  // chunk from stream 0 would make a third, and a teardown that cleared the new sink would lose
  // the last.
  a.audio().deliver_mono(1, tone(4800), 48000);
  a.audio().release_stops();
  ASSERT_TRUE(eventually([&] { return a.audio().live_streams() == 1; }));
  ASSERT_TRUE(eventually([] { return platform::running_threads() == 1; }));  // the new capture thread
  EXPECT_TRUE(call_audio_sink_active());
  a.audio().deliver_mono(1, tone(4800), 48000);

  auto chunks = a.engine_commands("visitSystemAudio");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0]["id"], 2);
  EXPECT_EQ(chunks[1]["id"], 2);
  EXPECT_TRUE(a.engine_commands("visitSystemAudioEnd").empty());
  EXPECT_FALSE(std::ranges::any_of(a.log_lines(), [](const std::string& l) { return l.starts_with("visit: call audio stopped"); }));
}

TEST(CallAudioCapture, TheSinkSlotIsFreeWhileAChunkIsOnItsWayToTheEngine) {
  CallAudioApp a;
  a.run_capture(6);
  std::vector<bool> free_while_sending;
  a.shell.set_evaluation_observer([&](const std::string&, const std::string& script) {
    if (script.find("visitSystemAudio") == std::string::npos) return;
    // Another thread looks at the slot; it must not have to wait for this send.
    std::packaged_task<bool()> look([] { return call_audio_sink_active(); });
    // A future from a packaged_task does not block when destroyed, unlike one from std::async, so
    // with the detached thread a held slot shows as false after 1 s instead of a hang.
    auto seen = look.get_future();
    std::thread(std::move(look)).detach();
    free_while_sending.push_back(seen.wait_for(1s) == std::future_status::ready && seen.get());
  });
  // 9600 samples are two chunks, hence two looks.
  a.audio().deliver_mono(0, tone(9600), 48000);
  // The observer refers to free_while_sending, which is destroyed before the app, so it is removed
  // here.
  a.shell.set_evaluation_observer(nullptr);
  EXPECT_EQ(free_while_sending, (std::vector<bool>{true, true}));
}

TEST(CallAudioVisit, AVirtualVisitStartedFromTheBarCapturesUntilItStops) {
  settings::Settings s = settings::default_settings();
  s.dictation.bar = settings::BarMode::Visit;
  CallAudioApp a(false, s);
  dictation::build_ptt_hud(a.handle);
  a.handle.state<dictation::PttState>().session.with(
      [](dictation::PttSession& p) { p.enabled = p.known = p.signedIn = true; });
  visit::set_visit_mode(a.handle, true);
  dictation::hud_action(a.handle, "visitAudio", "virtual");
  dictation::hud_action(a.handle, "visitStart", std::nullopt);
  ASSERT_EQ(a.engine_commands("visitStart").size(), 1u);
  // The start command carries system = true because the bar was switched to virtual audio above.
  EXPECT_EQ(a.engine_commands("visitStart")[0]["system"], true);
  EXPECT_TRUE(a.logged("visit: virtual audio"));
  ASSERT_TRUE(a.audio().await_streams(1));
  // The first visit of a new app gets id 1, which the page's event and the chunk below must carry.
  ASSERT_TRUE(eventually([&] { return a.stored_visit() == 1u; }));
  EXPECT_TRUE(eventually([&] { return a.logged("visit: call audio on"); }));
  dictation::ptt_event(a.handle, "main", Json{{"type", "visitState"}, {"id", 1}, {"phase", "recording"}});
  ASSERT_TRUE(a.audio().deliver_mono(0, tone(4800), 48000));
  ASSERT_EQ(a.engine_commands("visitSystemAudio").size(), 1u);
  EXPECT_EQ(a.engine_commands("visitSystemAudio")[0]["id"], 1);

  dictation::hud_action(a.handle, "visitStop", std::nullopt);
  EXPECT_EQ(a.engine_commands("visitStop").size(), 1u);
  EXPECT_TRUE(a.audio().await_live_below(1));
  EXPECT_FALSE(a.stored_visit());
  // A stop from the bar is one the visit asks for, so neither the end command nor the failure
  // notice may appear.
  EXPECT_TRUE(a.engine_commands("visitSystemAudioEnd").empty());
  EXPECT_EQ(a.audio_notice(), std::nullopt);
}

}  // namespace
