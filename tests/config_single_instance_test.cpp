// One copy per user: a later copy hands its arguments to the first over the
// socket in the private runtime folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "config/single_instance.h"

namespace mivo::config {
namespace {

// Gives a test its own folder, named after the process id and the test, so test processes running
// at the same time do not meet at one socket file. The mode has to be 0700, because a claim in a
// folder that others can read is refused (see FolderMustBePrivate).
class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = std::filesystem::temp_directory_path() /
            ("mivo-si-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are used again, so a run that was killed may have left a folder of this very
    // name. A socket file in it would change what the first claim finds.
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(base_);
    ::chmod(base_.c_str(), 0700);
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  // Collects what the first copy hears.
  struct Inbox {
    // Guards got, which the handler fills while the test may be waiting in wait_for.
    std::mutex m;
    std::condition_variable cv;
    std::vector<InstanceArgs> got;
    InstanceHandler handler() {
      // The lambda keeps a pointer to this inbox, so the inbox has to outlive the last call of the
      // handler.
      return [this](InstanceArgs a) {
        std::lock_guard l(m);
        got.push_back(std::move(a));
        cv.notify_all();
      };
    }
    bool wait_for(size_t n) {
      std::unique_lock l(m);
      // Returns at once when n messages are already there, and false when ten seconds pass without
      // them. More than n also counts as success, so a test that needs an exact number has to
      // check got.size() itself.
      return cv.wait_for(l, std::chrono::seconds(10), [&] { return got.size() >= n; });
    }
  };

  std::filesystem::path base_;
};

TEST(SingleInstance, SocketNameKeepsTheIdentifiersForm) {
  // Dots and dashes both turn into underscores and "_si.sock" is added, so the name holds no
  // character from the identifier that separates its parts.
  EXPECT_EQ(single_instance_socket_name("ai.mivo.desktop"), "ai_mivo_desktop_si.sock");
  EXPECT_EQ(single_instance_socket_name("ai.mivo-desktop.staging"), "ai_mivo_desktop_staging_si.sock");
}

TEST_F(RuntimeFolder, LaterCopyHandsOverItsArguments) {
  // Declared before the claim and therefore destroyed after it, since the handler points into the
  // inbox.
  Inbox inbox;
  auto first = claim_single_instance(base_, "ai.mivo.desktop", {});
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->serve(inbox.handler()));
  EXPECT_TRUE(first->first);
  EXPECT_EQ(first->socket_path, base_ / "ai_mivo_desktop_si.sock");
  struct stat st {};
  ASSERT_EQ(::stat(first->socket_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask 077 picks the group and other bits. Zero means that only the owner has rights on the
  // socket.
  EXPECT_EQ(st.st_mode & 077, 0u);

  // The quotes, the "&" and the non-ASCII letter must come out as they went in, which fails if the
  // message format does not escape them or changes their bytes.
  const std::vector<std::string> args = {"--settings", "mivo://auth?code=1&state=2", "naïve \"quoted\""};
  auto second = claim_single_instance(base_, "ai.mivo.desktop", args);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_FALSE(second->first);
  EXPECT_EQ(second->server, nullptr);
  auto third = claim_single_instance(base_, "ai.mivo.desktop", {"paste"});
  ASSERT_TRUE(third.has_value());
  EXPECT_FALSE(third->first);

  // Both hand-overs have to arrive before got is read. No further copy writes to this inbox
  // afterwards, so the checks below read it without the lock.
  ASSERT_TRUE(inbox.wait_for(2));
  EXPECT_EQ(inbox.got[0].args, args);
  // The working directory travels with the arguments. Both copies live in this one process, so it
  // equals the test's own.
  EXPECT_EQ(inbox.got[0].cwd, std::filesystem::current_path().string());
  EXPECT_EQ(inbox.got[1].args, std::vector<std::string>{"paste"});

  // Another identifier is another application.
  auto other = claim_single_instance(base_, "ai.mivo.desktop.staging", {});
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(other->first);
}

TEST_F(RuntimeFolder, EndedCopyLeavesTheWayFree) {
  auto path = base_ / "ai_mivo_desktop_si.sock";
  {
    auto first = claim_single_instance(base_, "ai.mivo.desktop", {});
    ASSERT_TRUE(first.has_value() && first->first);
  }
  // The claim removed its socket file when it went out of scope above.
  EXPECT_FALSE(std::filesystem::exists(path));
  // A socket file left by a copy that crashed: nobody listens on it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  // bind creates the file, and closing the descriptor does not remove it. That leaves what a crash
  // leaves: a path that exists but accepts no connection.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::exists(path));
  Inbox inbox;
  // The claim must tell this dead file from a live listener and take the path over. If it went by
  // the file's existence alone, no copy could start after a crash.
  auto again = claim_single_instance(base_, "ai.mivo.desktop", {});
  ASSERT_TRUE(again.has_value()) << again.error();
  ASSERT_TRUE(again->serve(inbox.handler()));
  EXPECT_TRUE(again->first);
  // Shows that the path was really bound again: this copy can only reach the inbox over the new
  // socket.
  ASSERT_TRUE(claim_single_instance(base_, "ai.mivo.desktop", {"new"}).has_value());
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got[0].args, std::vector<std::string>{"new"});
}

// The launcher claims, releases the socket for exec, and the program adopts it:
// a copy that came in between is heard, and the socket file is never gone.
TEST_F(RuntimeFolder, AReleasedClaimIsAdoptedWithWhatWaitedAtIt) {
  // Lives outside the block because the descriptor is needed after the launcher's claim is
  // destroyed.
  std::expected<int, std::string> fd;
  {
    auto launcher = claim_single_instance(base_, "ai.mivo.desktop", {});
    ASSERT_TRUE(launcher.has_value() && launcher->first);
    fd = launcher->release_for_exec();
    ASSERT_TRUE(fd.has_value()) << fd.error();
    EXPECT_EQ(::fcntl(*fd, F_GETFD) & FD_CLOEXEC, 0) << "the socket must outlive exec";
  }
  // The end of the block destroyed a claim that had given its socket away. Such a claim must leave
  // the file alone, or later copies would find no one and claim the place themselves.
  ASSERT_TRUE(std::filesystem::exists(base_ / "ai_mivo_desktop_si.sock"));

  // No one accepts at this moment. The open descriptor keeps the socket listening, so the
  // connection and its message wait in the kernel's queue until the program serves.
  auto early = claim_single_instance(base_, "ai.mivo.desktop", {"early"});
  ASSERT_TRUE(early.has_value());
  EXPECT_FALSE(early->first);

  auto program = adopt_single_instance(*fd, base_, "ai.mivo.desktop");
  ASSERT_TRUE(program.has_value()) << program.error();
  EXPECT_TRUE(program->first);
  EXPECT_NE(::fcntl(*fd, F_GETFD) & FD_CLOEXEC, 0) << "not for the programs it starts";
  Inbox inbox;
  ASSERT_TRUE(program->serve(inbox.handler()));
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got[0].args, std::vector<std::string>{"early"});
  // Stopping removes the file, so the duty to clean up has passed to the adopter together with the
  // descriptor.
  program->stop();
  EXPECT_FALSE(std::filesystem::exists(base_ / "ai_mivo_desktop_si.sock"));
}

TEST_F(RuntimeFolder, OnlyOurListeningSocketIsAdopted) {
  auto elsewhere = claim_single_instance(base_, "ai.mivo.desktop.staging", {});
  ASSERT_TRUE(elsewhere.has_value() && elsewhere->first);
  auto other_fd = elsewhere->release_for_exec();
  ASSERT_TRUE(other_fd.has_value());
  const int unbound = ::socket(AF_UNIX, SOCK_STREAM, 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[1]);
  // Four ways to be wrong: a listening socket bound to another identifier's path, a socket with no
  // address, a pipe instead of a socket, and no descriptor at all.
  for (int fd : {*other_fd, unbound, pipe_fds[0], -1}) {
    auto adopted = adopt_single_instance(fd, base_, "ai.mivo.desktop");
    ASSERT_FALSE(adopted.has_value()) << fd;
    EXPECT_NE(adopted.error().find("is not our listening socket"), std::string::npos) << adopted.error();
    // Adopting takes ownership even when it refuses, so the caller must not close the descriptor
    // again. For -1 the check would prove nothing, as fcntl fails on it anyway.
    if (fd >= 0) EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "a refused descriptor is closed";
  }
  // Nothing was claimed: the way stays free.
  auto claim = claim_single_instance(base_, "ai.mivo.desktop", {});
  ASSERT_TRUE(claim.has_value());
  EXPECT_TRUE(claim->first);
}

TEST_F(RuntimeFolder, CopiesThatCameBeforeServingAreHeardOnceItStarts) {
  auto first = claim_single_instance(base_, "ai.mivo.desktop", {});
  ASSERT_TRUE(first.has_value() && first->first);
  // The first copy is still starting: the later ones hand over and end all the same.
  auto second = claim_single_instance(base_, "ai.mivo.desktop", {"--settings"});
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_FALSE(second->first);
  auto third = claim_single_instance(base_, "ai.mivo.desktop", {"mivo://new-visit"});
  ASSERT_TRUE(third.has_value() && !third->first);
  Inbox inbox;
  ASSERT_TRUE(first->serve(inbox.handler()));
  // The first serve call stays in force. The second returns false and installs no other listener.
  EXPECT_FALSE(first->serve(inbox.handler())) << "one listener per claim";
  ASSERT_TRUE(inbox.wait_for(2));
  // The order is fixed because the second claim had finished its hand-over before the third one
  // began.
  EXPECT_EQ(inbox.got[0].args, std::vector<std::string>{"--settings"});
  EXPECT_EQ(inbox.got[1].args, std::vector<std::string>{"mivo://new-visit"});
  EXPECT_FALSE(second->serve(inbox.handler())) << "a later copy hears nothing";
}

TEST_F(RuntimeFolder, GarbageFromAPeerIsDropped) {
  Inbox inbox;
  auto first = claim_single_instance(base_, "ai.mivo.desktop", {});
  ASSERT_TRUE(first.has_value() && first->first);
  ASSERT_TRUE(first->serve(inbox.handler()));
  // One message that does not parse, one whose args are numbers instead of texts, and one that is
  // valid JSON but a list where an object is needed.
  for (std::string junk : {std::string("not json"), std::string(R"({"args":[1,2]})"), std::string(R"([])")}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, first->socket_path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    ::shutdown(fd, SHUT_WR);
    // The read blocks until the listener is done with this connection, so the junk is dealt with
    // before the real copy connects.
    char c;
    (void)!::read(fd, &c, 1);  // the listener closes after reading
    ::close(fd);
  }
  // The listener still serves a real copy afterwards.
  ASSERT_TRUE(claim_single_instance(base_, "ai.mivo.desktop", {"open"}).has_value());
  ASSERT_TRUE(inbox.wait_for(1));
  // wait_for(1) would also pass with extra messages. The exact size shows that none of the junk
  // reached the handler.
  ASSERT_EQ(inbox.got.size(), 1u);
  EXPECT_EQ(inbox.got[0].args, std::vector<std::string>{"open"});
}

TEST_F(RuntimeFolder, FolderMustBePrivate) {
  auto open_folder = base_ / "open";
  std::filesystem::create_directories(open_folder);
  ::chmod(open_folder.c_str(), 0755);
  auto r = claim_single_instance(open_folder, "ai.mivo.desktop", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("open to other users"), std::string::npos) << r.error();
}

TEST_F(RuntimeFolder, RuntimeFolderChoice) {
  auto good = base_ / "run";
  std::filesystem::create_directories(good);
  ::chmod(good.c_str(), 0700);
  auto open_folder = base_ / "open";
  std::filesystem::create_directories(open_folder);
  ::chmod(open_folder.c_str(), 0777);
  // Leads to a folder that would be accepted under its own name, so the fallback in the "symlink"
  // case is due to the link alone.
  auto link = base_ / "link";
  std::filesystem::create_directory_symlink(good, link);
  // The fallback name carries the effective user id, for example "ai.mivo.desktop-1000" for user
  // 1000, so that users sharing one temporary folder get separate ones.
  const std::string own = "ai.mivo.desktop-" + std::to_string(::geteuid());
  struct Case {
    const char* name;
    // Empty optional stands for an unset variable and is passed as a null pointer, which is a
    // different input from an empty text.
    std::optional<std::string> env;
    std::filesystem::path want;
  };
  const Case cases[] = {
      {"private_runtime_dir", good.string(), good},
      {"unset", std::nullopt, base_ / own},
      {"empty", std::string(), base_ / own},
      {"relative", std::string("run"), base_ / own},
      {"open_to_others", open_folder.string(), base_ / own},
      {"symlink", link.string(), base_ / own},
      {"missing", (base_ / "nowhere").string(), base_ / own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = runtime_folder(c.env ? c.env->c_str() : nullptr, base_, "ai.mivo.desktop");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.want);
  }
  struct stat st {};
  ASSERT_EQ(::stat((base_ / own).c_str(), &st), 0);
  // The test did not create this folder: runtime_folder made it in the first fallback case and
  // accepted it again in the later ones.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A fallback folder someone made open beforehand is refused, not used.
  ::chmod((base_ / own).c_str(), 0755);
  EXPECT_FALSE(runtime_folder(nullptr, base_, "ai.mivo.desktop").has_value());
}

}  // namespace
}  // namespace mivo::config
