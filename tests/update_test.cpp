// The updater: endpoint and version rules, the manifest, minisign signatures,
// safe unpacking, and the whole road from a local HTTPS update server to an
// installed and restarted application.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/app_state.h"
#include "core/handle.h"
#include "platform/clock.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_shell.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/update_fixture.h"
#include "update/http.h"
#include "update/install.h"
#include "update/minisign.h"
#include "update/release.h"
#include "update/updater.h"

namespace mivo {
namespace {
namespace fs = std::filesystem;
using test::TarEntry;
using Kind = test::TarEntry::Kind;

// ---- endpoint

struct EndpointCase {
  const char* name;
  const char* base;
  const char* key;
  std::optional<std::string> endpoint;
};

// The base loses surrounding space and all trailing slashes before /latest.json is added. An empty
// key, a scheme other than lower-case https, or a missing host gives no endpoint, which means no
// update source.
TEST(UpdateEndpoint, FollowsTheBaseAndTheKey) {
  const EndpointCase cases[] = {
      {"plain", "https://updates.example/desktop", "KEY", "https://updates.example/desktop/latest.json"},
      {"trailing_slashes", "https://updates.example/desktop///", "KEY", "https://updates.example/desktop/latest.json"},
      {"surrounding_space", "  https://updates.example \n", "KEY", "https://updates.example/latest.json"},
      {"no_key", "https://updates.example", "", std::nullopt},
      {"http", "http://updates.example", "KEY", std::nullopt},
      {"scheme_only", "https://", "KEY", std::nullopt},
      {"scheme_in_capitals", "HTTPS://updates.example", "KEY", std::nullopt},
      {"empty", "", "KEY", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(update::endpoint_for(c.base, c.key), c.endpoint) << c.name;
}

// ---- version rule

struct VersionCase {
  const char* name;
  // Only the comparison of these two counts; the expected answer doesn't depend on which one is
  // higher.
  config::SemVer running, release;
  bool update;
};

// The rule tests for inequality, not order, so publishing 0.1.99 takes a running 0.2.53 back to
// the older release. Build metadata counts too, although SemVer precedence ignores it.
TEST(UpdateVersionRule, AnyDifferenceIsAnUpdate) {
  const config::SemVer run{0, 2, 53, "", ""};
  const VersionCase cases[] = {
      {"same", run, {0, 2, 53, "", ""}, false},
      {"newer_patch", run, {0, 2, 54, "", ""}, true},
      {"older", run, {0, 1, 99, "", ""}, true},
      {"newer_major", run, {1, 2, 53, "", ""}, true},
      {"only_build_metadata", run, {0, 2, 53, "", "exp.7"}, true},
      {"only_prerelease", run, {0, 2, 53, "beta.1", ""}, true},
      {"same_prerelease_and_build", {0, 2, 53, "rc.1", "b9"}, {0, 2, 53, "rc.1", "b9"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(update::is_update(c.running, c.release), c.update) << c.name;
}

TEST(UpdateVersionRule, ReadsTheManifestsVersionText) {
  const std::pair<const char*, bool> cases[] = {
      {"0.2.53", false},      {"0.2.53+build.9", true}, {"0.2.52", true},
      {"0.2.53-rc.1", true},  {"1.0.0", true},
  };
  // This overload takes both versions as text, so prerelease and build parts must survive parsing:
  // "0.2.53+build.9" differs from "0.2.53" only after the plus sign.
  for (const auto& [version, update] : cases) {
    update::Release r;
    r.version = version;
    EXPECT_EQ(update::is_update("0.2.53", r), update) << version;
  }
}

// ---- manifest

TEST(UpdateManifest, PicksThisPlatformsEntry) {
  // The linux-x86_64 entry comes second on purpose of the check: taking the first platform listed
  // would return mac.tar.gz and S1.
  auto r = update::parse_manifest(R"({"version":"0.3.0","notes":"Fixes","pub_date":"2026-12-30T10:00:00Z",
      "platforms":{"darwin-aarch64":{"url":"https://h/mac.tar.gz","signature":"S1"},
                   "linux-x86_64":{"url":"https://h/linux.tar.gz","signature":"S2"}}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "0.3.0");
  EXPECT_EQ(r->notes, "Fixes");
  EXPECT_EQ(r->pub_date, "2026-12-30T10:00:00Z");
  EXPECT_EQ(r->url, "https://h/linux.tar.gz");
  EXPECT_EQ(r->signature, "S2");
}

// A manifest is accepted whole or not at all. A missing signature or a plain http archive fails at
// this stage, before any download, and a repeated version key is refused instead of letting one of
// the two values win.
TEST(UpdateManifest, RefusesWhatCannotBeInstalledSafely) {
  const std::pair<const char*, const char*> cases[] = {
      {"not_json", "{"},
      {"no_platforms", R"({"version":"0.3.0"})"},
      {"other_platform_only", R"({"version":"0.3.0","platforms":{"darwin-aarch64":{"url":"https://h/a","signature":"S"}}})"},
      {"archive_over_http", R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"http://h/a","signature":"S"}}})"},
      {"no_signature", R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})"},
      {"version_twice", R"({"version":"0.3.0","version":"0.4.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"S"}}})"},
  };
  for (const auto& [name, text] : cases) EXPECT_FALSE(update::parse_manifest(text)) << name;
}

// ---- signatures, with keys made by the minisign tool

class MinisignTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so its tests share one folder and two key pairs. "release"
  // signs the data, and "other" is a valid key that signed none of it.
  static void SetUpTestSuite() {
    dir_ = new fs::path(test::make_temp_dir("minisign"));
    key_ = new test::MinisignKey(test::make_minisign_key(*dir_, "release"));
    other_ = new test::MinisignKey(test::make_minisign_key(*dir_, "other"));
  }
  static void TearDownTestSuite() {
    // The folder must go before dir_ is deleted, because the path is read through that pointer.
    fs::remove_all(*dir_);
    delete key_;
    delete other_;
    delete dir_;
  }
  // The zero in the middle makes sure that signing and checking work on the full byte count and
  // don't stop at a NUL.
  static std::vector<std::uint8_t> payload() { return {'m', 'i', 'v', 'o', 0, 1, 2, 3, 'x'}; }
  // The data goes to a file first because the signing tool works on files. Each caller passes its
  // own name, since the folder is shared by the suite.
  static std::string sign(const std::vector<std::uint8_t>& data, const test::MinisignKey& k, const std::string& name) {
    fs::path f = *dir_ / name;
    test::write_bytes(f, data);
    return test::minisign_sign(k, f);
  }
  static update::PublicKey public_key(const test::MinisignKey& k) {
    auto p = update::parse_public_key(k.public_base64);
    EXPECT_TRUE(p) << p.error();
    return *p;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite; tests read these objects and must not
  // change them, as later tests use them too.
  static inline fs::path* dir_;
  static inline test::MinisignKey* key_;
  static inline test::MinisignKey* other_;
};

TEST_F(MinisignTest, AcceptsTheSignedBytesInEitherForm) {
  auto data = payload();
  std::string sig = sign(data, *key_, "good.bin");
  auto plain = update::verify_signature(public_key(*key_), sig, data);
  ASSERT_TRUE(plain) << plain.error();
  // On success the result carries the trusted comment from the signature file, not just a yes or
  // no.
  EXPECT_EQ(*plain, "timestamp:1 file:update.tar.gz");
  // Manifests carry the signature file Base64-encoded.
  EXPECT_TRUE(update::verify_signature(public_key(*key_), platform::base64_encode(sig), data));
  // The public key also reads as the file itself.
  EXPECT_TRUE(update::parse_public_key(test::read_file(key_->public_file)));
}

TEST_F(MinisignTest, RefusesTamperingAndStrangers) {
  auto data = payload();
  std::string sig = sign(data, *key_, "tamper.bin");
  auto tampered = data;
  // Byte 4 is the zero, which becomes 1: a single changed bit must be enough to fail.
  tampered[4] ^= 1;
  EXPECT_FALSE(update::verify_signature(public_key(*key_), sig, tampered)) << "tampered byte";
  EXPECT_FALSE(update::verify_signature(public_key(*other_), sig, data)) << "wrong key";

  std::string altered = sig;
  auto at = altered.find("timestamp:1");
  ASSERT_NE(at, std::string::npos);
  // Both texts are 11 characters long, so only the digit changes. A minisign file has a second
  // signature that covers the first signature and the trusted comment. The data therefore still
  // matches its own signature, and the exact error below shows that the second check caught the
  // change.
  altered.replace(at, 11, "timestamp:2");
  auto r = update::verify_signature(public_key(*key_), altered, data);
  ASSERT_FALSE(r) << "altered trusted comment";
  EXPECT_EQ(r.error(), "trusted comment signature does not match");

  EXPECT_FALSE(update::verify_signature(public_key(*key_), "untrusted comment: x\nAAAA\n", data)) << "garbage";
}

TEST_F(MinisignTest, AcceptsTheLegacyForm) {
  auto data = payload();
  fs::path f = *dir_ / "legacy.bin";
  test::write_bytes(f, data);
  // The -l switch selects minisign's older form, which signs the data itself instead of its hash.
  // The tool writes its result beside the input as legacy.bin.minisig, which is read next.
  ASSERT_EQ(test::run_command("minisign -S -l -s '" + key_->secret.string() + "' -m '" + f.string() + "' >/dev/null 2>&1"), 0);
  std::string sig = test::read_file(f.string() + ".minisig");
  EXPECT_TRUE(update::verify_signature(public_key(*key_), sig, data));
  auto tampered = data;
  tampered[0] = 'M';
  EXPECT_FALSE(update::verify_signature(public_key(*key_), sig, tampered));
}

// ---- unpacking

struct UnpackCase {
  const char* name;
  std::vector<TarEntry> entries;
  // Compared as a prefix, so a case may give just the stable start of a longer message.
  std::string error;  // empty: accepted
};

TEST(UpdateUnpack, RefusesEntriesThatLeaveTheFolder) {
  // Links are judged by where they lead once other links are followed. In the accepted case,
  // app/bin/up goes through app/current back to app/bin/run and stays inside. In
  // link_climbing_through_a_link, "s/s/.." looks like plain "s" when shortened as text, but s is
  // the folder itself, so the final ".." steps out of it. Symlink targets start from the link's
  // own folder, hard link targets from the archive root.
  const UnpackCase cases[] = {
      {"files_dirs_and_inner_links",
       {{"app", Kind::Dir}, {"app/bin", Kind::Dir}, {"app/bin/run", Kind::File, "#!", 0755},
        {"app/current", Kind::Symlink, "bin"}, {"app/bin/up", Kind::Symlink, "../current/run"},
        {"app/copy", Kind::Hardlink, "app/bin/run"}},
       ""},
      {"absolute_path", {{"/etc/evil", Kind::File, "x"}}, "archive entry /etc/evil has an absolute path"},
      {"dot_dot", {{"app/../../evil", Kind::File, "x"}}, "archive entry app/../../evil leads outside the update folder"},
      {"absolute_link", {{"app/l", Kind::Symlink, "/etc"}}, "archive entry app/l leads outside the update folder"},
      {"link_climbing_out", {{"app/l", Kind::Symlink, "../../etc"}}, "archive entry app/l leads outside the update folder"},
      {"link_climbing_through_a_link",
       {{"s", Kind::Symlink, "."}, {"t", Kind::Symlink, "s/s/.."}},
       "archive entry t leads outside the update folder"},
      {"hardlink_out", {{"h", Kind::Hardlink, "../../etc/passwd"}}, "archive entry h leads outside the update folder"},
      {"write_through_a_link", {{"out", Kind::Symlink, "."}, {"out/x", Kind::File, "x"}}, "cannot unpack"},
      {"fifo", {{"p", Kind::Fifo}}, "archive entry p is not a file, folder or link"},
  };
  for (const auto& c : cases) {
    fs::path base = test::make_temp_dir("unpack");
    // Unpacking goes one level below the temporary folder, so an entry that climbs out by one step
    // lands in base, where the directory listing below finds it.
    fs::path dest = base / "new";
    fs::create_directory(dest);
    auto r = update::unpack_archive(test::make_tar_gz(c.entries), dest);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
    }
    // Nothing ever lands beside the new folder.
    for (const auto& e : fs::directory_iterator(base)) EXPECT_EQ(e.path().filename(), "new") << c.name;
    fs::remove_all(base);
  }
}

// Bytes without a gzip header must come back as an error result, not as an empty but successful
// unpack.
TEST(UpdateUnpack, RefusesWhatIsNoArchive) {
  fs::path dest = test::make_temp_dir("unpack");
  std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'g', 'z'};
  EXPECT_FALSE(update::unpack_archive(junk, dest));
  fs::remove_all(dest);
}

// ---- the whole road: manifest, download, verification, install, restart

class UpdateRoad : public ::testing::Test {
 protected:
  // The order matters: the server must be up before use_key reads its base address, and the shell
  // and desktop must exist before the Handle built on them. Both states are registered before a
  // test asks the Handle for them.
  void SetUp() override {
    work_ = test::make_temp_dir("road");
    site_ = work_ / "site";
    fs::create_directories(site_);
    key_ = test::make_minisign_key(work_, "release");
    server_ = std::make_unique<test::HttpsFileServer>(site_);
    // Makes the HTTP client accept the local server's certificate; without it every request in
    // these tests would fail at the TLS handshake.
    ASSERT_TRUE(update::set_test_ca_file(server_->ca_file())) << "needs a test build";

    install_ = work_ / "opt" / "mivo-desktop";
    fs::create_directories(install_);
    write_program(install_ / "mivo-desktop", "old");

    shell_ = std::make_unique<platform::sim::SimShell>(work_ / "home");
    desktop_ = std::make_unique<platform::sim::SimDesktop>();
    app_ = std::make_unique<core::Handle>(*shell_, *desktop_);
    app_->manage(std::make_unique<core::AppState>(work_ / "settings.json", settings::default_settings()));
    app_->manage(std::make_unique<update::UpdateState>());
    use_key(key_.public_base64);
    // Notices clear themselves 4 s later on the process clock: at once here.
    notice_clock_.set_auto_advance(true);
    platform::set_clock(&notice_clock_);
  }
  void TearDown() override {
    // Background threads may still use the clock, the shell and the app, so they get up to 2000
    // waits of 1 ms to finish before any of these is taken away.
    for (int i = 0; i < 2000 && platform::running_threads() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    shell_->drain();
    platform::set_clock(nullptr);
    // The installed restart hook captures this fixture, so it must be cleared before the fixture
    // is destroyed.
    update::set_install_seams({});
    update::set_test_ca_file("");
    // The Handle was built on the shell, so it goes first.
    app_.reset();
    shell_.reset();
    server_.reset();
    fs::remove_all(work_);
  }

  // Installed globally by address, so TearDown has to unset it before this member is destroyed.
  platform::ManualClock notice_clock_;

  // The word in body tells the programs apart later: tests compare the file's text with "echo old"
  // or "echo new" and never run it.
  static void write_program(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\necho " << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  // Replaces the whole set of seams, so a test can call it again to change the expected key while
  // target and endpoint stay as they were.
  void use_key(const std::string& public_key) {
    update::InstallSeams s;
    s.target = update::InstallTarget{install_, "mivo-desktop", {"--settings", "mivo://open"}};
    // Records the request instead of starting a process, which would otherwise take the test run
    // with it or leave a stray program behind.
    s.restart = [this](const fs::path& exe, const std::vector<std::string>& args) {
      restarted_exe_ = exe;
      restarted_args_ = args;
    };
    // The extra slash must be dropped when the manifest address is formed, as in the
    // trailing_slashes case above.
    s.endpoint = server_->base() + "/";
    s.public_key = public_key;
    update::set_install_seams(std::move(s));
  }
  // Publishes an archive holding one folder with the program, signed by key.
  void publish(const std::string& version, std::vector<TarEntry> entries = {}, bool tamper = false,
               const std::string& comment = "timestamp:1 file:update.tar.gz") {
    // The default archive wraps everything in one top folder. After an install, the contents of
    // that folder sit directly in install_, so ui ends up as install_/ui.
    if (entries.empty())
      entries = {{"mivo-desktop", Kind::Dir},
                 {"mivo-desktop/mivo-desktop", Kind::File, "#!/bin/sh\necho new\n", 0755},
                 {"mivo-desktop/ui", Kind::Dir}};
    auto archive = test::make_tar_gz(entries);
    test::write_bytes(site_ / "update.tar.gz", archive);
    std::string sig = test::minisign_sign(key_, site_ / "update.tar.gz", comment);
    if (tamper) {
      // Flipped only after signing, so the served archive has the right size and a genuine
      // signature made for slightly different bytes.
      archive[archive.size() / 2] ^= 0x40;
      test::write_bytes(site_ / "update.tar.gz", archive);
    }
    // Base64 puts the multi-line signature file on one line, so it fits in a JSON string without
    // escapes. The version is inserted as given and must not contain quotes.
    std::ofstream(site_ / "latest.json") << R"({"version":")" << version << R"(","notes":"n","pub_date":"2026-12-30T10:00:00Z",)"
                                         << R"("platforms":{"linux-x86_64":{"url":")" << server_->base()
                                         << R"(/update.tar.gz","signature":")" << platform::base64_encode(sig)
                                         << R"("}}})";
  }
  // Runs one check-and-download round and returns what it wrote to stderr. An empty string
  // therefore means the round did nothing worth logging, which some tests rely on.
  std::string pass() {
    ::testing::internal::CaptureStderr();
    update::update_pass(*app_);
    return ::testing::internal::GetCapturedStderr();
  }
  std::string install() {
    ::testing::internal::CaptureStderr();
    update::install_update_and_restart(*app_);
    return ::testing::internal::GetCapturedStderr();
  }
  // Empty both before a download and after an install attempt, whether that attempt succeeded or
  // failed.
  std::optional<std::string> pending() { return update::pending_update_version(app_->state<update::UpdateState>()); }
  std::string installed_program() { return test::read_file(install_ / "mivo-desktop"); }

  fs::path work_, site_, install_;
  test::MinisignKey key_;
  std::unique_ptr<test::HttpsFileServer> server_;
  std::unique_ptr<platform::sim::SimShell> shell_;
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  std::unique_ptr<core::Handle> app_;
  // Stays empty until the restart hook runs, so it also answers whether a restart was requested at
  // all.
  std::optional<fs::path> restarted_exe_;
  std::vector<std::string> restarted_args_;
};

TEST_F(UpdateRoad, DownloadsInstallsAndRestartsIntoAValidRelease) {
  publish("0.3.0");
  std::string log = pass();
  EXPECT_NE(log.find("update: 0.3.0 available, downloading"), std::string::npos) << log;
  EXPECT_NE(log.find("update: 0.3.0 ready"), std::string::npos) << log;
  EXPECT_NE(log.find("status: Update 0.3.0 ready"), std::string::npos) << log;
  EXPECT_EQ(pending(), "0.3.0");

  // Once downloaded, later wakes do not check again.
  fs::remove(site_ / "latest.json");
  // With the manifest gone, another check would log a failure, so an empty log shows that none was
  // made.
  EXPECT_EQ(pass(), "");

  log = install();
  EXPECT_NE(log.find("update: installing 0.3.0"), std::string::npos) << log;
  EXPECT_EQ(log.find("install failed"), std::string::npos) << log;
  EXPECT_EQ(installed_program(), "#!/bin/sh\necho new\n");
  EXPECT_TRUE(fs::is_directory(install_ / "ui"));
  ASSERT_TRUE(restarted_exe_);
  EXPECT_EQ(*restarted_exe_, install_ / "mivo-desktop");
  // These come from the InstallTarget in use_key, so the new program starts with the arguments
  // given there.
  EXPECT_EQ(restarted_args_, (std::vector<std::string>{"--settings", "mivo://open"}));
  EXPECT_EQ(pending(), std::nullopt);
  // Nothing is left beside the installed folder.
  std::vector<std::string> beside;
  // The parent folder is listed because a temporary or backup copy of the install folder would
  // show up here.
  for (const auto& e : fs::directory_iterator(install_.parent_path())) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"mivo-desktop"});
}

TEST_F(UpdateRoad, RunningVersionIsUpToDate) {
  // Publishes the version this binary was built with, so the test holds for every release without
  // being edited.
  publish(config::kVersion);
  std::string log = pass();
  EXPECT_NE(log.find("update: up to date"), std::string::npos) << log;
  EXPECT_EQ(pending(), std::nullopt);
}

TEST_F(UpdateRoad, RefusesBadSignaturesWithNothingStored) {
  struct Case {
    const char* name;
    bool tamper;
    bool wrong_key;
    bool alter_comment;
  };
  const Case cases[] = {{"tampered_byte", true, false, false},
                        {"wrong_key", false, true, false},
                        {"altered_trusted_comment", false, false, true}};
  for (const auto& c : cases) {
    publish("0.3.0", {}, c.tamper);
    if (c.alter_comment) {
      // Rewrite the trusted comment inside the published signature.
      std::string manifest = test::read_file(site_ / "latest.json");
      // minisign_sign leaves the signature file next to the archive; its text is needed to find
      // the same signature in the manifest.
      std::string sig = test::read_file(site_ / "update.tar.gz.minisig");
      std::string altered = sig;
      altered.replace(altered.find("timestamp:1"), 11, "timestamp:9");
      // The manifest holds only the encoded signature, so the search and the replacement both use
      // the Base64 form.
      auto at = manifest.find(platform::base64_encode(sig));
      manifest.replace(at, platform::base64_encode(sig).size(), platform::base64_encode(altered));
      std::ofstream(site_ / "latest.json", std::ios::trunc) << manifest;
    }
    // The archive stays signed by key_; only the key the updater expects changes. The end of the
    // loop body restores it, or the next row would fail for the wrong reason.
    if (c.wrong_key) use_key(test::make_minisign_key(work_, "stranger").public_base64);
    std::string log = pass();
    // The signature is checked as part of the download, so a bad release never becomes pending and
    // is never announced as ready.
    EXPECT_NE(log.find("update: download failed: "), std::string::npos) << c.name << log;
    EXPECT_EQ(log.find("ready"), std::string::npos) << c.name << log;
    EXPECT_EQ(pending(), std::nullopt) << c.name;
    // With no pending update, choosing to install must leave the old program in place and request
    // no restart.
    install();
    EXPECT_EQ(installed_program(), "#!/bin/sh\necho old\n") << c.name;
    EXPECT_FALSE(restarted_exe_) << c.name;
    use_key(key_.public_base64);
  }
}

TEST_F(UpdateRoad, ChecksTheSignatureAgainBeforeInstalling) {
  publish("0.3.0");
  pass();
  ASSERT_EQ(pending(), "0.3.0");
  // The archive passed its check on download and is then changed in memory, so only a second check
  // at install time can notice. The lambda reads through an optional, which is why the pending
  // version is asserted first.
  app_->state<update::UpdateState>().downloaded.with([](auto& d) { d->archive[d->archive.size() / 2] ^= 1; });
  std::string log = install();
  EXPECT_NE(log.find("update: install failed: signature does not match the archive"), std::string::npos) << log;
  EXPECT_NE(log.find("status: Update failed, try again later"), std::string::npos) << log;
  EXPECT_EQ(installed_program(), "#!/bin/sh\necho old\n");
  EXPECT_FALSE(restarted_exe_);
  // A failed install empties the record; choosing the entry again does nothing.
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_EQ(install(), "");
}

TEST_F(UpdateRoad, AnUnsafeArchiveFailsTheInstallWithItsText) {
  // The archive is properly signed, so the download succeeds and the bad path is found only on
  // unpacking. The valid program listed before it must not be installed either: one refused entry
  // fails the whole install.
  publish("0.3.0", {{"mivo-desktop/mivo-desktop", Kind::File, "x", 0755}, {"../escape", Kind::File, "x"}});
  pass();
  ASSERT_EQ(pending(), "0.3.0");
  std::string log = install();
  EXPECT_NE(log.find("update: install failed: archive entry ../escape leads outside the update folder"),
            std::string::npos)
      << log;
  EXPECT_EQ(installed_program(), "#!/bin/sh\necho old\n");
  // An unpack folder beside the install folder would put "../escape" here.
  EXPECT_FALSE(fs::exists(work_ / "opt" / "escape"));
  EXPECT_FALSE(restarted_exe_);
}

TEST_F(UpdateRoad, AnArchiveWithoutTheProgramIsNotInstalled) {
  // Signature and unpacking both succeed here; the install fails because the named executable
  // isn't among the files.
  publish("0.3.0", {{"readme.txt", Kind::File, "hello"}});
  pass();
  std::string log = install();
  EXPECT_NE(log.find("update: install failed: the update holds no program mivo-desktop"), std::string::npos) << log;
  EXPECT_EQ(installed_program(), "#!/bin/sh\necho old\n");
}

TEST(UpdateInstall, ReplacesOnlyTheApplicationsOwnFolder) {
  fs::path base = test::make_temp_dir("shared");
  fs::path shared = base / "bin";
  fs::create_directories(shared);
  std::ofstream(shared / "mivo-desktop") << "old";
  std::ofstream(shared / "other-tool") << "keep";
  // The program sits at the archive root with no top folder around it, so this layout is accepted
  // as well as the wrapped one that publish uses.
  auto archive = test::make_tar_gz({{"mivo-desktop", Kind::File, "#!/bin/sh\n", 0755}});
  auto r = update::install_archive(archive, {shared, "mivo-desktop", {}});
  ASSERT_FALSE(r);
  // Here the program shares "bin" with another tool. Putting the update in place of that folder
  // would delete other-tool, so the install is refused and both files must keep their text.
  EXPECT_TRUE(r.error().starts_with("the program does not run from its own install folder")) << r.error();
  EXPECT_EQ(test::read_file(shared / "other-tool"), "keep");
  EXPECT_EQ(test::read_file(shared / "mivo-desktop"), "old");

  // The folder name may differ from the executable name in case and spacing, and the folder can be
  // empty beforehand.
  fs::path own = base / "MIVO Desktop";
  fs::create_directories(own);
  EXPECT_TRUE(update::install_archive(archive, {own, "mivo-desktop", {}}));
  EXPECT_EQ(test::read_file(own / "mivo-desktop"), "#!/bin/sh\n");
  fs::remove_all(base);
}

TEST_F(UpdateRoad, AFailedDownloadStatusIsReported) {
  publish("0.3.0");
  // The manifest is still served, so the check finds 0.3.0 and only the archive request fails.
  // That is why the log says "download failed" and not "check failed".
  fs::remove(site_ / "update.tar.gz");
  std::string log = pass();
  EXPECT_NE(log.find("update: download failed: Download request failed with status: 404"), std::string::npos) << log;
  EXPECT_EQ(pending(), std::nullopt);
}

TEST_F(UpdateRoad, AnUntrustedCertificateFailsTheCheck) {
  // With no matching certificate, the TLS connection fails on the manifest request, so the failure
  // is logged for the check and no archive is requested.
  update::set_test_ca_file(key_.public_file);  // anything but the server's certificate
  publish("0.3.0");
  std::string log = pass();
  EXPECT_NE(log.find("update: check failed: "), std::string::npos) << log;
  EXPECT_EQ(pending(), std::nullopt);
}

TEST(UpdateHttp, RefusesALargerBodyThanAllowed) {
  fs::path site = test::make_temp_dir("big");
  std::ofstream(site / "big.bin") << std::string(4096, 'x');
  test::HttpsFileServer server(site);
  ASSERT_TRUE(update::set_test_ca_file(server.ca_file()));
  // The limit is inclusive: the 4096-byte file is refused at 1024 but accepted in full at exactly
  // 4096.
  auto r = update::http_get({.url = server.base() + "/big.bin", .max_bytes = 1024});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "download is larger than 1024 bytes");
  auto ok = update::http_get({.url = server.base() + "/big.bin", .max_bytes = 4096});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->body.size(), 4096u);
  update::set_test_ca_file("");
  fs::remove_all(site);
}

// ---- the task's waits

// Waits (real time, bounded) until cond holds.
template <class F>
bool eventually(F cond) {
  // 2000 turns of 2 ms give at least 4 s before giving up; the final call after the loop catches a
  // change made during the last sleep.
  for (int i = 0; i < 2000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

TEST_F(UpdateRoad, TheTaskLooksAfterAMinuteThenEverySixHours) {
  publish("0.3.0");
  // The task never ends; it is left asleep on a clock that is never destroyed
  // and never moves again.
  auto& clock = *new platform::ManualClock();
  // Replaces the self-advancing clock from SetUp, because here time must move only when the test
  // says so.
  platform::set_clock(&clock);
  core::Handle& app = *app_;
  std::thread([&app] { update::update_loop(app); }).detach();
  // The loop must be asleep before time moves. If the clock advanced first, the 60 s would be
  // counted from the later time and the steps below would miss it.
  ASSERT_TRUE(clock.await_sleepers(1));

  clock.advance(std::chrono::seconds(59));
  ASSERT_TRUE(clock.await_sleepers(1));
  EXPECT_EQ(pending(), std::nullopt) << "no check before 60 s";

  // 59 s plus this one second reach the 60 s mark exactly, so the first check falls neither before
  // nor after it.
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(eventually([&] { return pending() == "0.3.0"; })) << "found and downloaded at 60 s";
  // The task and the "Update 0.3.0 ready" notice's 4 s clear timer.
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 2; }));

  // As after a failed install: the record is empty again.
  app_->state<update::UpdateState>().downloaded.set(std::nullopt);
  // Six hours are 21,600 s, so this stops one second short. The jump also runs out the 4 s notice
  // timer, which brings the sleepers back from two to one.
  clock.advance(std::chrono::seconds(21'599));
  ASSERT_TRUE(clock.await_sleepers(1));
  EXPECT_EQ(pending(), std::nullopt) << "the next look waits six hours";
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(eventually([&] { return pending() == "0.3.0"; })) << "looked again after six hours";
  // Waits until the task is asleep again and the new notice timer has started, so neither is still
  // about to use the global clock when it is reset.
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 2; }));
  platform::set_clock(nullptr);
}

}  // namespace
}  // namespace mivo
