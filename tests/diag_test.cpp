/*
 * Checks how log text is made private and how the log file behaves. Tables of input and expected
 * text drive redact, mask_numbers and log_token. The file tests share process-wide state, the
 * installed log and the platform clock, so their fixture resets the log and swaps in a manual
 * clock around each test. Earlier log contents are put on disk before the install, whose size
 * count starts from them. The copy tests add a simulated shell and desktop and read the outcome
 * from the pasteboard and the status text.
 */
#include "diag/diag.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "core/app_state.h"
#include "platform/clock.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_shell.h"
#include "platform/thread.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace mivo::diag {
namespace {

struct RedactCase {
  const char* name;
  std::string in;
  std::string out;
};

class Redaction : public ::testing::TestWithParam<RedactCase> {};

TEST_P(Redaction, FileForm) { EXPECT_EQ(redact(GetParam().in), GetParam().out); }

const std::string k400(400, 'a');

// Several rows come in pairs that pin down a limit: 1234567 is masked but 12345 is not, and a
// dashed date becomes # but 1-2-3 stays. An address keeps its scheme, host and port; anything else
// it had collapses to /…, even when that was just a user name in front. The count in <11 chars>
// covers the text between the quotes, space included. A line of 400 characters is kept whole, and
// one more makes it 400 plus the … mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, Redaction,
    ::testing::Values(
        RedactCase{"TitleLine", "title: Smith, John - Chart", "title: (changed)"},
        RedactCase{"TitleOtherCaseIsNoTitle", "Title: abc", "Title: abc"},
        RedactCase{"UrlPathQueryFragment", "open https://app.mivo.ai/visits/42?x=1#f now",
                   "open https://app.mivo.ai/\u2026 now"},
        RedactCase{"UrlQueryOnly", "https://mivo.ai?token=abc", "https://mivo.ai/\u2026"},
        RedactCase{"UrlHostOnlyStays", "go https://mivo.ai:8443", "go https://mivo.ai:8443"},
        RedactCase{"UrlUserInfoDropped", "https://jo:pw@mivo.ai", "https://mivo.ai/\u2026"},
        RedactCase{"Email", "from jo.doe@clinic.ca ok", "from <email> ok"},
        RedactCase{"AtWithoutDotStays", "user@host", "user@host"},
        RedactCase{"SpacingKept", "a  b   c", "a  b   c"},
        RedactCase{"DoubleQuotedWords", "typed \"hello world\" here", "typed <11 chars> here"},
        RedactCase{"EmptyQuotes", "say \"\" x", "say <0 chars> x"},
        RedactCase{"CurlyQuotes", "got \u201cJane Roe\u201d", "got <8 chars>"},
        RedactCase{"SingleQuotedSpan", "name 'Ann Lee' set", "name <7 chars> set"},
        RedactCase{"ApostropheInWord", "don't stop", "don't stop"},
        RedactCase{"ApostropheAfterAccentedLetter", "caf\u00e9's menu", "caf\u00e9's menu"},
        RedactCase{"UnclosedQuoteStays", "he said \"open", "he said \"open"},
        RedactCase{"SevenDigits", "chart 1234567", "chart #"},
        RedactCase{"FiveDigitsStay", "zip 12345", "zip 12345"},
        RedactCase{"DigitsAfterLetterStay", "ab1234567", "ab1234567"},
        RedactCase{"LongDecimalStays", "pi 3.14159265", "pi 3.14159265"},
        RedactCase{"DashedDate", "born 1980-04-12", "born #"},
        RedactCase{"SlashedDate", "born 12/04/1980.", "born #."},
        RedactCase{"PhoneInThreeGroups", "call 555 123 4567", "call #"},
        RedactCase{"ShortDashedRunStays", "step 1-2-3", "step 1-2-3"},
        RedactCase{"UrlPathDigitsGoneFirst", "https://h/1234567", "https://h/\u2026"},
        RedactCase{"Line400Kept", k400, k400},
        RedactCase{"Line401Cut", k400 + "b", k400 + "\u2026"}),
    [](const auto& info) { return std::string(info.param.name); });

struct MaskCase {
  const char* name;
  const char* in;
  const char* out;
};
class Masking : public ::testing::TestWithParam<MaskCase> {};
TEST_P(Masking, Runs) { EXPECT_EQ(mask_numbers(GetParam().in), GetParam().out); }
// For a plain run, six digits are enough to be masked and five are not. A point alone does not
// join digits into a run, so 12345.6789 stays, but with dashes present 2024-01-15.5 becomes a
// single #. A separator at the end is left out of the run: 1234567- keeps its dash.
INSTANTIATE_TEST_SUITE_P(Cases, Masking,
                         ::testing::Values(MaskCase{"Alone", "1234567", "#"},
                                           MaskCase{"SixDigits", "x 123456 y", "x # y"},
                                           MaskCase{"FiveDigits", "12345", "12345"},
                                           MaskCase{"AfterLetter", "id9999999", "id9999999"},
                                           MaskCase{"Decimal", "12345.6789", "12345.6789"},
                                           MaskCase{"DottedDateShapedWithDash", "2024-01-15.5", "#"},
                                           MaskCase{"FourPartsWithDash", "12-34-56-78", "#"},
                                           MaskCase{"TrailingSeparatorNotInRun", "1234567-", "#-"},
                                           MaskCase{"SpacesTwoGroups", "1234 5678", "#"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TokenCase {
  const char* name;
  std::string in;
  std::string out;
};
class Tokens : public ::testing::TestWithParam<TokenCase> {};
TEST_P(Tokens, SafeForm) { EXPECT_EQ(log_token(GetParam().in), GetParam().out); }
// The cap of 40 counts the characters that are kept: ten slashes and 40 letters give the full 40,
// where a cap on the input would leave 30. A token with nothing left is written as -, so its place
// in a log line is not blank.
INSTANTIATE_TEST_SUITE_P(Cases, Tokens,
                         ::testing::Values(TokenCase{"DropsOthers", "tpl/ABC 1?x", "tplABC1x"},
                                           TokenCase{"KeepsPunctuation", "com.emr:v-1_2", "com.emr:v-1_2"},
                                           TokenCase{"Empty", "", "-"},
                                           TokenCase{"NothingKept", "\"'!? ", "-"},
                                           TokenCase{"FortyKept", std::string(50, 'a'), std::string(40, 'a')},
                                           TokenCase{"DroppedDoNotCount", std::string(10, '/') + std::string(40, 'b'),
                                                     std::string(40, 'b')},
                                           TokenCase{"MaskedAfterDash", "id-9876543", "id-#"},
                                           TokenCase{"MaskedAlone", "9876543", "#"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The values cover the epoch, a year start, the leap day of the century year 2000 and one second
// before the epoch. For -1 the day has to round down; dividing towards zero would give 1970-01-01.
TEST(TimeStamp, UtcIsoSeconds) {
  EXPECT_EQ(log_time_stamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(log_time_stamp(1767225600), "2026-01-01T00:00:00Z");
  EXPECT_EQ(log_time_stamp(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(log_time_stamp(-1), "1969-12-31T23:59:59Z");
}

using test::read_file;

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock(&clock_);
    // An install is refused while a log is already installed, so anything left by an earlier test
    // has to go first or the next install_log_file would return false.
    reset_log_for_tests();
  }
  void TearDown() override {
    // The log is reset while the clock still exists, and the pointer is cleared before clock_ is
    // destroyed with the fixture; otherwise it would dangle.
    reset_log_for_tests();
    platform::set_clock(nullptr);
  }
  std::filesystem::path log() const { return dir_.path() / kLogFileName; }
  std::filesystem::path rotated() const { return dir_.path() / kRotatedLogFileName; }

  test::TempDir dir_;
  platform::ManualClock clock_;  // 2026-01-01T00:00:00Z
};

// The file gets the time stamp and standard error the prefix, with the same redacted text in both.
// A line break inside a message turns into a space, so the second half can't pass for a log entry
// of its own.
TEST_F(LogFileTest, LinesAreRedactedStampedAndPrivate) {
  ASSERT_TRUE(install_log_file(log()));
  ::testing::internal::CaptureStderr();
  diag_log("title: Jane Roe");
  diag_log("note 1234567\nforged: line");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(log()),
            "2026-01-01T00:00:00Z title: (changed)\n"
            "2026-01-01T00:00:00Z note # forged: line\n");
  EXPECT_EQ(err, "[mivo-desktop] title: (changed)\n[mivo-desktop] note # forged: line\n");
  struct stat st{};
  ASSERT_EQ(::stat(log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, SecondInstallKeepsTheFirstFile) {
  ASSERT_TRUE(install_log_file(log()));
  EXPECT_FALSE(install_log_file(dir_.path() / "other.log"));
  ::testing::internal::CaptureStderr();
  diag_log("x");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(log()), "2026-01-01T00:00:00Z x\n");
}

TEST_F(LogFileTest, UnopenableFileLeavesStandardErrorOnly) {
  // True means that this was the first install, not that the file could be opened: the parent
  // folder does not exist here, and diag_log still has to reach standard error.
  ASSERT_TRUE(install_log_file(dir_.path() / "missing-folder" / kLogFileName));
  ::testing::internal::CaptureStderr();
  diag_log("still here");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[mivo-desktop] still here\n");
}

struct RotationCase {
  const char* name;
  size_t existing;  // bytes already in the log; the line is 23 bytes
  bool rotates;
};
// WithParamInterface adds the parameter without a second testing::Test base beside the one from
// LogFileTest.
class Rotation : public LogFileTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(Rotation, AtTheLimit) {
  const std::string old(GetParam().existing, 'o');
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // the install. The word in the rotated file shows whether a rotation replaced it.
  std::ofstream(log(), std::ios::binary) << old;
  std::ofstream(rotated(), std::ios::binary) << "older";
  ASSERT_TRUE(install_log_file(log()));
  ::testing::internal::CaptureStderr();
  diag_log("x");  // "2026-01-01T00:00:00Z x\n": 23 bytes
  ::testing::internal::GetCapturedStderr();
  const std::string line = "2026-01-01T00:00:00Z x\n";
  if (GetParam().rotates) {
    EXPECT_EQ(read_file(log()), line);
    EXPECT_EQ(read_file(rotated()), old);
  } else {
    EXPECT_EQ(read_file(log()), old + line);
    EXPECT_EQ(read_file(rotated()), "older");
  }
}

// With the new line the sums are 1,000,000, which still fits, then 1,000,001 and 1,000,013, which
// do not. Rotation comes before the write, so that line starts the new file.
INSTANTIATE_TEST_SUITE_P(Cases, Rotation,
                         ::testing::Values(RotationCase{"ExactlyAtLimitIsWritten", 1'000'000 - 23, false},
                                           RotationCase{"OneOverRotatesFirst", 1'000'000 - 22, true},
                                           RotationCase{"NearlyFullAndTwentyBytes", 999'990, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogFileTest, RotationCountsBytesWrittenSinceOpening) {
  // Starts at 999,954 bytes, so a ends at 999,977, b at 1,000,000 and c would pass the limit.
  // Judged by the size at opening alone, c would still seem to fit.
  std::ofstream(log(), std::ios::binary) << std::string(1'000'000 - 46, 'o');
  ASSERT_TRUE(install_log_file(log()));
  ::testing::internal::CaptureStderr();
  diag_log("a");
  diag_log("b");  // exactly at the limit
  diag_log("c");  // rotates
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(log()), "2026-01-01T00:00:00Z c\n");
  EXPECT_EQ(std::filesystem::file_size(rotated()), 1'000'000u);
}

class CopyDiagnostics : public LogFileTest {
 protected:
  // shell_ and desktop_ are declared before app_, so they exist when the handle is made from them
  // and outlive it. The platform names turn up in the heading of the copied text.
  CopyDiagnostics() : shell_(dir_.path()), app_(shell_, desktop_) {
    app_.manage(std::make_unique<core::AppState>(dir_.path() / "settings.json", settings::default_settings()));
    shell_.set_platform("linux", "x86_64");
  }
  // Each pass gives the timer threads a millisecond of real time, and the cap of 5000 passes keeps
  // a stuck thread from hanging the run. The base class comes last, because it takes away the
  // clock on which those threads sleep.
  void TearDown() override {
    // The notices' clear timers sleep on the test clock and hold the handle.
    for (int i = 0; i < 5000 && platform::running_threads() > 0; ++i) {
      clock_.advance(std::chrono::hours(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    shell_.drain();
    LogFileTest::TearDown();
  }
  std::string clipboard() {
    for (const auto& item : desktop_.pasteboard_items())
      for (const auto& pair : item)
        if (pair.type == platform::kPasteboardText && pair.data) return *pair.data;
    return "";
  }
  static std::string numbered(const char* prefix, int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += std::string(prefix) + std::to_string(i) + "\n";
    return s;
  }
  platform::sim::SimShell shell_;
  platform::sim::SimDesktop desktop_;
  core::Handle app_;
};

// The copy holds 200 log lines under its heading. The current log gives 50, so the last 150 of the
// rotated one, old 101 to old 250, go in front and the order stays oldest first.
TEST_F(CopyDiagnostics, FillsUpFromTheRotatedLog) {
  std::ofstream(rotated(), std::ios::binary) << numbered("old ", 1, 250);
  std::ofstream(log(), std::ios::binary) << numbered("new ", 1, 50);
  ASSERT_TRUE(install_log_file(log()));
  ::testing::internal::CaptureStderr();
  copy_diagnostics(app_);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(clipboard(), "MIVO Desktop 0.2.53 diagnostics (production, linux x86_64)\n" +
                             numbered("old ", 101, 250) + numbered("new ", 1, 50));
  EXPECT_EQ(core::app_state(app_).status_text.get(), "Diagnostics copied \u00b7 paste them into your message to MIVO");
}

TEST_F(CopyDiagnostics, TakesTheLastTwoHundredLines) {
  std::ofstream(rotated(), std::ios::binary) << numbered("old ", 1, 10);
  std::ofstream(log(), std::ios::binary) << numbered("new ", 1, 300);
  ASSERT_TRUE(install_log_file(log()));
  ::testing::internal::CaptureStderr();
  copy_diagnostics(app_);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(clipboard(), "MIVO Desktop 0.2.53 diagnostics (production, linux x86_64)\n" + numbered("new ", 101, 300));
}

// No log is installed here, and each action has to say so in its own status text while the
// pasteboard and the opened paths stay empty.
TEST_F(CopyDiagnostics, WithoutALogSaysSo) {
  ::testing::internal::CaptureStderr();
  copy_diagnostics(app_);
  EXPECT_EQ(core::app_state(app_).status_text.get(), "No diagnostics yet");
  open_log_folder(app_);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(clipboard(), "");
  EXPECT_EQ(core::app_state(app_).status_text.get(), "No log folder yet");
  EXPECT_TRUE(shell_.opened_paths().empty());
}

TEST_F(CopyDiagnostics, FailedPasteboardWriteIsReported) {
  ASSERT_TRUE(install_log_file(log()));
  desktop_.fail_pasteboard_writes(true);
  ::testing::internal::CaptureStderr();
  copy_diagnostics(app_);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(core::app_state(app_).status_text.get(), "Could not copy diagnostics \u00b7 use Open log folder");
}

TEST_F(CopyDiagnostics, OpenLogFolderOpensTheFolder) {
  ASSERT_TRUE(install_log_file(log()));
  open_log_folder(app_);
  ASSERT_EQ(shell_.opened_paths().size(), 1u);
  EXPECT_EQ(shell_.opened_paths()[0], dir_.path());
}

}  // namespace
}  // namespace mivo::diag
