/*
 * Follows the settings record from raw values to bytes on disk and back. Normalising and the box
 * key check work on a Settings value, and the strict text reader accepts or refuses JSON. The file
 * reader is milder: it also decodes, repairs and resets single fields, and reports this in notes.
 * Damaged bytes are kept in a dated copy beside the file, which reading itself leaves unchanged.
 * Writing goes through a temporary file that must not be left behind. Tests that need fixed times
 * install a ManualClock through set_clock and take it out again before it is destroyed.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "hotkey/accelerator.h"
#include "platform/clock.h"
#include "settings/settings_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace mivo::settings {
namespace {

// ---- normalisation and the box key

TEST(Normalize, ClampsAndFillsBlanks) {
  struct Case {
    const char* name;
    void (*set)(Settings&);
    bool (*check)(const Settings&);
  };
  // Both ends of a range are allowed: noteTtlMinutes runs from 1 to 240 and restoreDelayMs from
  // 150 to 5000, so 241 becomes 240 and 149 becomes 150. A key of only white space is blank and
  // takes its default, but " F5 " is kept with its padding. Names are matched by exact case: "ENG"
  // is unknown and falls back to "account". The open key is the exception among the keys here, as
  // it stays empty.
  const Case cases[] = {
      {"TtlZeroBecomesOne", [](Settings& s) { s.noteTtlMinutes = 0; },
       [](const Settings& s) { return s.noteTtlMinutes == 1; }},
      {"Ttl241Becomes240", [](Settings& s) { s.noteTtlMinutes = 241; },
       [](const Settings& s) { return s.noteTtlMinutes == 240; }},
      {"Ttl240Stays", [](Settings& s) { s.noteTtlMinutes = 240; },
       [](const Settings& s) { return s.noteTtlMinutes == 240; }},
      {"Delay149Becomes150", [](Settings& s) { s.restoreDelayMs = 149; },
       [](const Settings& s) { return s.restoreDelayMs == 150; }},
      {"Delay5001Becomes5000", [](Settings& s) { s.restoreDelayMs = 5001; },
       [](const Settings& s) { return s.restoreDelayMs == 5000; }},
      {"BlankPttKey", [](Settings& s) { s.dictation.hotkey = "   "; },
       [](const Settings& s) { return s.dictation.hotkey == "RightOption"; }},
      {"PaddedPttKeyKept", [](Settings& s) { s.dictation.hotkey = " F5 "; },
       [](const Settings& s) { return s.dictation.hotkey == " F5 "; }},
      {"BlankBoxKey", [](Settings& s) { s.dictation.hudHotkey = "\t"; },
       [](const Settings& s) { return s.dictation.hudHotkey == "Control+Alt+H"; }},
      {"UpperCaseLanguage", [](Settings& s) { s.dictation.language = "ENG"; },
       [](const Settings& s) { return s.dictation.language == "account"; }},
      {"KnownLanguage", [](Settings& s) { s.dictation.language = "eng"; },
       [](const Settings& s) { return s.dictation.language == "eng"; }},
      {"BlankEmrKey", [](Settings& s) { s.emr.hotkey = ""; },
       [](const Settings& s) { return s.emr.hotkey == "Control+Alt+E"; }},
      {"EmrOtherCase", [](Settings& s) { s.emr.emr = "Accuro"; },
       [](const Settings& s) { return s.emr.emr == "other"; }},
      {"EmrKnown", [](Settings& s) { s.emr.emr = "med-access"; },
       [](const Settings& s) { return s.emr.emr == "med-access"; }},
      {"OpenKeyNotTouched", [](Settings& s) { s.hotkeys.open = ""; },
       [](const Settings& s) { return s.hotkeys.open.empty(); }},
  };
  for (const auto& c : cases) {
    Settings s = default_settings();
    c.set(s);
    normalize_settings(s);
    EXPECT_TRUE(c.check(s)) << c.name;
  }
}

TEST(BoxKey, Collisions) {
  struct Case {
    const char* name;
    std::string box;
    bool emr_on;
    std::string error;  // empty: no collision
  };
  // Keys are compared by their parts after aliases, case and order are levelled: "alt+ctrl+KeyV"
  // and "Control+Alt+V" both give alt, control, v. The EMR key takes part only while EMR is
  // enabled, so the box may sit on Control+Alt+E until then.
  const Case cases[] = {
      {"DefaultsAreApart", "Control+Alt+H", false, ""},
      {"SameAsOpen", "Control+Alt+R", false, "The dictation box key is already used for Open MIVO. Pick another one."},
      {"OtherOrderAndSpelling", "alt+ctrl+KeyV", false,
       "The dictation box key is already used for Paste latest note. Pick another one."},
      {"SameAsPushToTalk", "RightOption", false,
       "The dictation box key is already used for Dictation. Pick another one."},
      {"SameAsEmrWhileOff", "Control+Alt+E", false, ""},
      {"SameAsEmrWhileOn", "Control+Option+E", true,
       "The dictation box key is already used for Send to EMR. Pick another one."},
  };
  for (const auto& c : cases) {
    Settings s = default_settings();
    s.dictation.hudHotkey = c.box;
    s.emr.enabled = c.emr_on;
    auto r = check_box_key_conflict(s);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.name;
  }
}

TEST(Accelerator, CanonicalTokens) {
  // Parts are put in lower case, renamed, stripped of the Key and Digit prefixes and sorted, with
  // empty parts dropped. "cmd++Digit1" splits into cmd, nothing and Digit1, which gives super and
  // 1, sorted as 1, super. In KeyDigit5 both prefixes go.
  EXPECT_EQ(hotkey::split_accelerator("Control+Alt+KeyV"), (std::vector<std::string>{"alt", "control", "v"}));
  EXPECT_EQ(hotkey::split_accelerator("cmd++Digit1"), (std::vector<std::string>{"1", "super"}));
  EXPECT_EQ(hotkey::split_accelerator("Option+Meta+KeyDigit5"), (std::vector<std::string>{"5", "alt", "super"}));
  EXPECT_TRUE(hotkey::split_accelerator("++").empty());
}

// ---- the record reader

TEST(RecordReader, ShapesAndTypes) {
  struct Case {
    const char* name;
    const char* json;
    bool ok;
    // Null where the text must be refused, as there is no value to check.
    bool (*check)(const Settings&);
  };
  // A missing version reads as 0, while other missing fields take their defaults. A record may
  // also be an array in field order: one hotkey fills open and leaves paste at its default, and
  // three are too many for two fields. Integer fields refuse -1, 3.0 and 4294967296, which is 2^32
  // and one more than 32 bits hold, but a field with fractions takes a whole number like 1. An
  // approval may lack its optional host but not its account.
  const Case cases[] = {
      {"NoVersionReadsZero", R"({})", true, [](const Settings& s) { return s.version == 0; }},
      {"VersionOnlyIsDefaults", R"({"version":1})", true,
       [](const Settings& s) { return s == default_settings(); }},
      {"UnknownKeysSkipped", R"({"version":1,"future":[1,2]})", true,
       [](const Settings& s) { return s == default_settings(); }},
      {"EnumAsOneKeyObject", R"({"environment":{"staging":null}})", true,
       [](const Settings& s) { return s.environment == Environment::Staging; }},
      {"EnumObjectWithValueRefused", R"({"environment":{"staging":1}})", false, nullptr},
      {"UnknownEnumValue", R"({"environment":"prod"})", false, nullptr},
      {"PositionalRecord", R"({"hotkeys":["Control+Alt+1"]})", true,
       [](const Settings& s) { return s.hotkeys.open == "Control+Alt+1" && s.hotkeys.paste == "Control+Alt+V"; }},
      {"TooManyPositional", R"({"hotkeys":["a","b","c"]})", false, nullptr},
      {"NegativeTtl", R"({"noteTtlMinutes":-1})", false, nullptr},
      {"FloatTtl", R"({"noteTtlMinutes":3.0})", false, nullptr},
      {"VersionBeyond32Bits", R"({"version":4294967296})", false, nullptr},
      {"NullForText", R"({"hotkeys":{"open":null}})", false, nullptr},
      {"NullForOptionalText", R"({"dictation":{"lastTemplateId":null}})", true,
       [](const Settings& s) { return !s.dictation.lastTemplateId; }},
      {"ApprovalHostMayBeMissing", R"({"emr":{"approved":[{"account":"a","app":"x","name":"X","browser":true}]}})",
       true, [](const Settings& s) { return s.emr.approved.size() == 1 && !s.emr.approved[0].host; }},
      {"ApprovalNeedsAccount", R"({"emr":{"approved":[{"app":"x","name":"X","browser":true}]}})", false, nullptr},
      {"PositionalApproval", R"({"emr":{"approved":[["a","x","X",null,false]]}})", true,
       [](const Settings& s) { return s.emr.approved.size() == 1 && s.emr.approved[0].name == "X"; }},
      {"HudPositionNeedsBottom", R"({"dictation":{"hudPositions":[{"monitor":"m","x":1}]}})", false, nullptr},
      {"HudPositionIntegers", R"({"dictation":{"hudPositions":[{"monitor":"m","x":1,"bottom":2.5}]}})", true,
       [](const Settings& s) { return s.dictation.hudPositions[0].bottom == 2.5; }},
      {"TopLevelString", R"("settings")", false, nullptr},
  };
  for (const auto& c : cases) {
    auto r = settings_from_text(c.json);
    ASSERT_EQ(r.has_value(), c.ok) << c.name << ": " << (r ? "" : r.error());
    if (c.ok) {
      EXPECT_TRUE(c.check(*r)) << c.name;
    }
  }
  // The strict reader refuses a repeated key and text after the value. The file reader is milder
  // with the first: it takes the last value and adds a note.
  EXPECT_FALSE(settings_from_text(R"({"version":1,"version":1})"));
  EXPECT_FALSE(settings_from_text(R"({"version":1} x)"));
}

// ---- the written form

TEST(WrittenForm, GoldenBytes) {
  Settings s = default_settings();
  s.environment = Environment::Staging;
  s.noteTtlMinutes = 45;
  s.dictation.lastTemplateId = "tpl-1";
  s.dictation.hudPositions = {{"Built-in", 120.5, 80}};
  s.emr.enabled = true;
  s.emr.approved = {{"acct", "com.emr.app", "EMR", std::nullopt, false}};
  // Field order, two-space indent and the missing newline at the end are all part of the
  // comparison. Absent optional text is written as null, and the bottom value 80 as 80.0, so it
  // stays a floating point number.
  const std::string golden = R"({
  "version": 1,
  "environment": "staging",
  "hotkeys": {
    "open": "Control+Alt+R",
    "paste": "Control+Alt+V"
  },
  "sectionMode": false,
  "stripSectionHeadings": true,
  "noteTtlMinutes": 45,
  "restoreDelayMs": 600,
  "onboarded": false,
  "trayHintShown": false,
  "dictation": {
    "hotkey": "RightOption",
    "mode": "hold",
    "lastTemplateId": "tpl-1",
    "kind": "radiology",
    "lastClinicalTemplateId": null,
    "hudPositions": [
      {
        "monitor": "Built-in",
        "x": 120.5,
        "bottom": 80.0
      }
    ],
    "onboarded": false,
    "hudHotkey": "Control+Alt+H",
    "language": "account",
    "bar": "dictation",
    "visitTemplate": null,
    "barMinimized": false
  },
  "emr": {
    "enabled": true,
    "hotkey": "Control+Alt+E",
    "emr": "other",
    "approved": [
      {
        "account": "acct",
        "app": "com.emr.app",
        "name": "EMR",
        "host": null,
        "browser": false
      }
    ]
  }
})";
  EXPECT_EQ(settings_to_text(s), golden);
  // Reading the written text gives an equal value, so nothing is lost on a save and load; value()
  // throws if the text is refused, which fails the test.
  EXPECT_EQ(settings_from_text(golden).value(), s);
  EXPECT_NE(settings_to_text(default_settings()).find("\"approved\": []"), std::string::npos);
}

using test::read_file;

TEST(WriteFile, AtomicPrivateAndCreatesFolders) {
  test::TempDir dir;
  auto path = dir.path() / "a" / "b" / "settings.json";
  std::filesystem::create_directories(path.parent_path());
  // A left-over temporary file with wide permissions is in the way. The new file must still end up
  // with mode 0600, so neither the old content nor the old mode may carry over. The chmod is
  // needed because the umask would otherwise cut the mode given at creation.
  std::ofstream(path.string() + ".tmp") << "stale";
  ::chmod((path.string() + ".tmp").c_str(), 0666);
  ASSERT_TRUE(write_settings_file(default_settings(), path));
  EXPECT_EQ(read_file(path), settings_to_text(default_settings()));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteFile, FailedRenameRemovesTheTemporaryFile) {
  test::TempDir dir;
  auto path = dir.path() / "settings.json";
  std::filesystem::create_directories(path / "occupied");  // a non-empty folder cannot be replaced
  // The temporary file can be written here and only the move onto the folder fails, so cleaning up
  // is the writer's job on that path too.
  auto r = write_settings_file(default_settings(), path);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

// ---- reading the file

std::string utf16le(const std::string& ascii, bool bom) {
  std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
  // ASCII needs only the low byte, and little endian puts it first: "{" becomes 7B 00.
  for (char c : ascii) out += c, out += '\0';
  return out;
}
// This form always carries a byte order mark and puts the zero byte first, so "{" becomes FE FF 00
// 7B.
std::string utf16be(const std::string& ascii) {
  std::string out("\xFE\xFF", 2);
  for (char c : ascii) out += '\0', out += c;
  return out;
}

// The stamp is the time at which a fresh ManualClock starts. The table tests never move the clock,
// so each copy gets exactly this name.
constexpr const char* kBadCopy = "settings.json.bad-20260101-000000";
constexpr const char* kKept = "; the file was kept as settings.json.bad-20260101-000000";

struct FileCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> notes;
  bool copy;  // a bad copy with the same bytes is left beside the file
  bool (*check)(const Settings&);
};

// Each case writes its bytes to a new folder and reads them under a fixed clock. The clock is a
// member, so TearDown must unset it before the fixture is destroyed and the pointer dangles.
class ReadFile : public ::testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override { platform::set_clock(&clock_); }
  void TearDown() override { platform::set_clock(nullptr); }
  test::TempDir dir_;
  platform::ManualClock clock_;
};

TEST_P(ReadFile, ResultNotesAndCopies) {
  const auto& c = GetParam();
  auto path = dir_.path() / "settings.json";
  std::ofstream(path, std::ios::binary) << c.bytes;
  SettingsLoad load = read_settings_file(path);
  EXPECT_EQ(load.notes, c.notes);
  EXPECT_TRUE(load.file_exists);
  EXPECT_TRUE(c.check(load.settings));
  auto copy = dir_.path() / kBadCopy;
  EXPECT_EQ(std::filesystem::exists(copy), c.copy);
  if (c.copy) {
    EXPECT_EQ(read_file(copy), c.bytes);
  }
  EXPECT_EQ(read_file(path), c.bytes) << "the file itself is never rewritten by reading";
}

bool is_defaults(const Settings& s) { return s == default_settings(); }

// What happens depends on the damage. Comments, a trailing comma or a repeated key are repaired; a
// value of the wrong kind resets that field alone, and an approval without account resets the
// whole list while emr.enabled stays. Both keep a copy. Encoding trouble only adds a note, even
// where a bad byte turns into U+FFFD. Text beyond repair gives defaults and a copy; a blank file,
// even with byte order marks in it, gives defaults without one. In EscapedQuoteInString the quote
// does not end the string, so the comma after it stays and only the outer one is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFile,
    ::testing::Values(
        FileCase{"Valid", R"({"version":1,"sectionMode":true})", {}, false,
                 [](const Settings& s) { return s.sectionMode; }},
        FileCase{"TrailingCommaAndComments",
                 "{\n  // a note\n  \"version\": 1, /* block */\n  \"sectionMode\": true,\n}\n",
                 {std::string("settings: read the file after fixing its JSON syntax") + kKept},
                 true,
                 [](const Settings& s) { return s.version == 1 && s.sectionMode; }},
        FileCase{"CommentMarkerInString", "{\"version\":1,\"hotkeys\":{\"open\":\"a//b/*c\"},}",
                 {std::string("settings: read the file after fixing its JSON syntax") + kKept},
                 true,
                 [](const Settings& s) { return s.hotkeys.open == "a//b/*c"; }},
        FileCase{"EscapedQuoteInString", "{\"version\":1,\"hotkeys\":{\"open\":\"x\\\",}\"},}",
                 {std::string("settings: read the file after fixing its JSON syntax") + kKept},
                 true,
                 [](const Settings& s) { return s.hotkeys.open == "x\",}"; }},
        FileCase{"TtlAsString", R"({"version":1,"noteTtlMinutes":"45","sectionMode":true})",
                 {std::string("settings: 1 reset to default (value not usable): noteTtlMinutes") + kKept},
                 true,
                 [](const Settings& s) { return s.noteTtlMinutes == 30 && s.sectionMode; }},
        FileCase{"DictationModePush",
                 R"({"version":1,"dictation":{"mode":"push","hotkey":"F5","kind":"clinical"}})",
                 {std::string("settings: 1 reset to default (value not usable): dictation.mode") + kKept},
                 true,
                 [](const Settings& s) {
                   // "push" is not a known mode, so mode alone returns to Hold; the valid hotkey
                   // and kind beside it survive.
                   return s.dictation.mode == DictationMode::Hold && s.dictation.hotkey == "F5" &&
                          s.dictation.kind == DictationKind::Clinical;
                 }},
        FileCase{"ApprovalWithoutAccountResetsTheList",
                 R"({"version":1,"emr":{"enabled":true,"approved":[{"app":"a","name":"A","browser":false}]},"zz":1,"environment":7})",
                 {std::string("settings: 2 reset to default (value not usable): emr.approved, environment") + kKept},
                 true,
                 [](const Settings& s) { return s.emr.enabled && s.emr.approved.empty(); }},
        FileCase{"DuplicateKeyLastWins", R"({"version":1,"sectionMode":false,"sectionMode":true})",
                 {std::string("settings: read the file after fixing its JSON syntax") + kKept},
                 true,
                 [](const Settings& s) { return s.sectionMode; }},
        FileCase{"Utf16LeWithBom", utf16le(R"({"version":1,"sectionMode":true})", true),
                 {"settings: read a file with UTF-16 text; it is saved as plain UTF-8 next time"},
                 false,
                 [](const Settings& s) { return s.sectionMode; }},
        FileCase{"Utf16LeWithoutBom", utf16le(R"({"version":1,"sectionMode":true})", false),
                 {"settings: read a file with UTF-16 text; it is saved as plain UTF-8 next time"},
                 false,
                 [](const Settings& s) { return s.sectionMode; }},
        FileCase{"Utf16Be", utf16be(R"({"version":1,"sectionMode":true})"),
                 {"settings: read a file with UTF-16 text; it is saved as plain UTF-8 next time"},
                 false,
                 [](const Settings& s) { return s.sectionMode; }},
        FileCase{"Utf8Bom", "\xEF\xBB\xBF{\"version\":1,\"sectionMode\":true}",
                 {"settings: read a file with a UTF-8 byte order mark; it is saved as plain UTF-8 next time"},
                 false,
                 [](const Settings& s) { return s.sectionMode; }},
        FileCase{"InvalidUtf8InString", "{\"version\":1,\"hotkeys\":{\"open\":\"a\xFF\"}}",
                 {"settings: read a file with invalid UTF-8 bytes; it is saved as plain UTF-8 next time"},
                 false,
                 [](const Settings& s) { return s.hotkeys.open == "a\uFFFD"; }},
        FileCase{"PositionalTopLevelArray",
                 R"([1,"staging",["Control+Alt+1","Control+Alt+2"],true,false,10,300,true,true,{},{}])", {}, false,
                 [](const Settings& s) {
                   // The array follows the field order of the written form, so the sixth element,
                   // 10, is noteTtlMinutes and the ninth is trayHintShown.
                   return s.environment == Environment::Staging && s.hotkeys.paste == "Control+Alt+2" &&
                          s.noteTtlMinutes == 10 && s.trayHintShown;
                 }},
        FileCase{"TopLevelString", R"("hello")",
                 {std::string("settings: the file is not valid JSON; defaults for this run") + kKept}, true,
                 is_defaults},
        FileCase{"TopLevelNumber", "42",
                 {std::string("settings: the file is not valid JSON; defaults for this run") + kKept}, true,
                 is_defaults},
        FileCase{"SingleQuotesStayBroken", "{'version': 1}",
                 {std::string("settings: the file is not valid JSON; defaults for this run") + kKept}, true,
                 is_defaults},
        FileCase{"OnlyWhiteSpaceAndBom", "\xEF\xBB\xBF \n\t \xEF\xBB\xBF",
                 {"settings: the file was empty; defaults used"}, false, is_defaults},
        FileCase{"Empty", "", {"settings: the file was empty; defaults used"}, false, is_defaults}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadFileMissing, DefaultsSilently) {
  test::TempDir dir;
  SettingsLoad load = read_settings_file(dir.path() / "settings.json");
  EXPECT_FALSE(load.file_exists);
  EXPECT_TRUE(load.notes.empty());
  EXPECT_EQ(load.settings, default_settings());
  // Reading must not create the file or a copy when there was nothing to read.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ReadFileUnreadable, RetriesThenUsesDefaults) {
  test::TempDir dir;
  auto path = dir.path() / "settings.json";
  std::filesystem::create_directory(path);  // reading a folder fails every time
  platform::ManualClock clock;
  platform::set_clock(&clock);
  std::atomic<bool> done{false};
  // The reader sleeps on the manual clock between attempts, so without a second thread to move
  // that clock on, the call below would never return.
  std::thread advancer([&] {
    while (!done) {
      // Time moves only while someone sleeps, 150 ms at a step. The 20 ms limit on the wait brings
      // the loop back to look at done.
      if (clock.await_sleepers(1, std::chrono::milliseconds(20))) clock.advance(std::chrono::milliseconds(150));
    }
  });
  SettingsLoad load = read_settings_file(path);
  // The order matters: the thread uses the local clock and must be joined before it goes out of
  // scope, and the clock is unset only once nobody sleeps on it.
  done = true;
  advancer.join();
  platform::set_clock(nullptr);
  ASSERT_EQ(load.notes.size(), 1u);  // a folder cannot be copied, so no second note
  EXPECT_EQ(load.notes[0], "settings: could not read the file (Is a directory); defaults for this run");
  EXPECT_EQ(load.settings, default_settings());
}

TEST(BadCopies, SameSecondGetsACounter) {
  test::TempDir dir;
  platform::ManualClock clock;
  platform::set_clock(&clock);
  auto path = dir.path() / "settings.json";
  std::vector<std::filesystem::path> copies;
  // All three copies fall in the same second. The first takes the plain name and later ones a
  // counter that starts at 2, so no earlier copy is overwritten.
  for (const char* bytes : {"{", "{{", "{{{"}) {
    std::ofstream(path, std::ios::trunc) << bytes;
    auto copy = keep_bad_settings_copy(path);
    ASSERT_TRUE(copy) << copy.error();
    copies.push_back(*copy);
  }
  platform::set_clock(nullptr);
  EXPECT_EQ(copies[0].filename(), "settings.json.bad-20260101-000000");
  EXPECT_EQ(copies[1].filename(), "settings.json.bad-20260101-000000-2");
  EXPECT_EQ(copies[2].filename(), "settings.json.bad-20260101-000000-3");
  EXPECT_EQ(read_file(copies[1]), "{{");
}

// The same damaged file read at launch after launch.
class Relaunch : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_clock(&clock_); }
  void TearDown() override { platform::set_clock(nullptr); }
  std::filesystem::path path() const { return dir_.path() / "settings.json"; }
  void write(const std::string& bytes) const { std::ofstream(path(), std::ios::binary | std::ios::trunc) << bytes; }
  // A later launch, a minute on.
  SettingsLoad launch() {
    // The clock moves before the read, so the first launch stamps its copy 000100, the second
    // would use 000200 and the third 000300.
    clock_.advance(std::chrono::minutes(1));
    return read_settings_file(path());
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) out.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  test::TempDir dir_;
  platform::ManualClock clock_;
};

TEST_F(Relaunch, AnUnchangedDamagedFileIsCopiedOnce) {
  write("{'version': 1}");
  SettingsLoad first = launch();
  SettingsLoad second = launch();
  const std::vector<std::string> notes = {
      "settings: the file is not valid JSON; defaults for this run; the file was kept as "
      "settings.json.bad-20260101-000100"};
  EXPECT_EQ(first.notes, notes);
  EXPECT_EQ(second.notes, notes) << "the log names the copy that holds these bytes";
  EXPECT_EQ(files(), (std::vector<std::string>{"settings.json", "settings.json.bad-20260101-000100"}));

  write("{'version': 2}");  // a different damage is kept again
  EXPECT_EQ(launch().notes.back(),
            "settings: the file is not valid JSON; defaults for this run; the file was kept as "
            "settings.json.bad-20260101-000300");
}

TEST_F(Relaunch, KeepsOnlyTheNewestCopies) {
  // Copies that sort wrongly as plain text ("-10" before "-9") and files that are not copies.
  for (const char* name : {"settings.json.bad-20250101-000000-2", "settings.json.bad-20250101-000000-9",
                           "settings.json.bad-20250101-000000-10", "settings.json.bad-20240101-000000",
                           "settings.json.bad-mine", "settings.json.tmp"})
    std::ofstream(dir_.path() / name) << name;
  write("nope");
  SettingsLoad load = launch();
  // At most three copies are kept, the new one among them. Newest goes by stamp and then by the
  // counter as a number, which keeps -10 and -9 and drops -2; sorted as text, -10 would come
  // before -2 and be lost instead. Names without a proper stamp, such as bad-mine, are neither
  // counted nor removed.
  EXPECT_EQ(load.notes, (std::vector<std::string>{
                            "settings: the file is not valid JSON; defaults for this run; the file was kept as "
                            "settings.json.bad-20260101-000100",
                            "settings: removed an older copy, settings.json.bad-20250101-000000-2",
                            "settings: removed an older copy, settings.json.bad-20240101-000000"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"settings.json", "settings.json.bad-20250101-000000-10",
                                               "settings.json.bad-20250101-000000-9",
                                               "settings.json.bad-20260101-000100", "settings.json.bad-mine",
                                               "settings.json.tmp"}));
  EXPECT_EQ(read_file(path()), "nope");
}

TEST_F(Relaunch, AnOldCopyWithTheSameBytesStaysWhenNewerOnesWouldPushItOut) {
  std::ofstream(dir_.path() / "settings.json.bad-20200101-000000") << "[";
  std::ofstream(dir_.path() / "settings.json.bad-20250101-000000") << "x1";
  std::ofstream(dir_.path() / "settings.json.bad-20250102-000000") << "x2";
  std::ofstream(dir_.path() / "settings.json.bad-20250103-000000") << "x3";
  // The file matches the oldest copy, so no new one is made and that copy is the one named in the
  // notes. It takes one of the three places, which leaves two for x3 and x2, and x1 goes although
  // it is newer.
  write("[");
  SettingsLoad load = launch();
  EXPECT_EQ(load.notes, (std::vector<std::string>{
                            "settings: the file is not valid JSON; defaults for this run; the file was kept as "
                            "settings.json.bad-20200101-000000",
                            "settings: removed an older copy, settings.json.bad-20250101-000000"}));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "settings.json.bad-20200101-000000"));
}

TEST_F(Relaunch, AFileOverOneMebibyteIsKeptUnparsed) {
  // Valid JSON, so only its size makes it count as damaged.
  std::string big = R"({"version":1,"sectionMode":true,"pad":")" + std::string(kMaxSettingsBytes, 'x') + "\"}";
  write(big);
  SettingsLoad load = launch();
  EXPECT_EQ(load.notes, (std::vector<std::string>{"settings: the file is over 1 MiB; defaults for this run; the "
                                                  "file was kept as settings.json.bad-20260101-000100"}));
  EXPECT_EQ(load.settings, default_settings());
  EXPECT_TRUE(load.file_exists);
  EXPECT_EQ(read_file(path()), big);
  EXPECT_EQ(read_file(dir_.path() / "settings.json.bad-20260101-000100"), big);
  launch();
  EXPECT_EQ(files().size(), 2u) << "no second copy of the same large file";

  // Exactly the limit is still read.
  std::string edge = R"({"version":1,"sectionMode":true,"pad":")";
  // The 2 stands for the closing quote and brace. The opening part has 39 characters, so the
  // padding is the limit less 41, and 39 plus padding plus 2 gives the limit exactly.
  edge += std::string(kMaxSettingsBytes - edge.size() - 2, 'x') + "\"}";
  ASSERT_EQ(edge.size(), kMaxSettingsBytes);
  write(edge);
  load = launch();
  EXPECT_TRUE(load.notes.empty());
  EXPECT_TRUE(load.settings.sectionMode);
}

TEST(ReadBytes, AsksForACopyOnlyWhenTheBytesAreNotUsable) {
  struct Case {
    const char* name;
    const char* bytes;
    bool asks;
  };
  const Case cases[] = {
      {"Valid", R"({"version":1})", false},
      {"Empty", "  ", false},
      {"Repaired", R"({"version":1,})", true},
      {"NotJson", "nope", true},
  };
  for (const auto& c : cases) {
    int asked = 0;
    // The callback takes the place of making a copy. It is called once for repaired or unreadable
    // text and not at all for valid or blank text; as it returns no name here, the notes must not
    // claim that a file was kept.
    SettingsLoad load = read_settings_bytes(c.bytes, [&]() -> std::optional<std::string> {
      ++asked;
      return std::nullopt;
    });
    EXPECT_EQ(asked, c.asks ? 1 : 0) << c.name;
    for (const auto& note : load.notes) EXPECT_EQ(note.find("kept as"), std::string::npos) << c.name;
  }
}

TEST(Utf16, UnpairedSurrogatesAndOddByte) {
  // "a", lone high surrogate, "b", a pair (U+1F600), then an odd byte.
  std::string le("a\0\x00\xD8" "b\0\x3D\xD8\x00\xDE" "x", 11);
  // The length 11 keeps the zero bytes in the literal, and the split before "b" keeps that hex
  // digit out of the escape \xD8. The lone D800 becomes U+FFFD. The pair D83D DE00 gives 0x10000 +
  // 0x3D * 0x400 + 0x200, which is 0x1F600. The odd last byte is dropped without a mark of its
  // own.
  EXPECT_EQ(decode_settings_utf16(le, ByteOrder::Little), "a\uFFFDb\U0001F600");
}

}  // namespace
}  // namespace mivo::settings
