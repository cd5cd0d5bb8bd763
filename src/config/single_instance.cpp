#include "config/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/json.h"
#include "platform/thread.h"

namespace mivo::config {

namespace {

constexpr size_t kMaxMessage = 1 << 20;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A folder owned by this user that nobody else may enter, and not a link.
std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno_text(folder.c_str()));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return std::unexpected(folder.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0) return std::unexpected(folder.string() + " is open to other users");
  return {};
}

std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Hands the arguments to the copy listening at addr. false with ECONNREFUSED or
// ENOENT in errno when nobody listens there.
bool forward(const sockaddr_un& addr, const std::vector<std::string>& args) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
  platform::Json msg = platform::Json::object();
  msg["args"] = args;
  std::error_code ec;
  msg["cwd"] = std::filesystem::current_path(ec).string();
  if (!send_all(fd.get(), platform::to_text(msg))) {
    errno = EPIPE;
    return false;
  }
  ::shutdown(fd.get(), SHUT_WR);
  // Wait (bounded) until the running copy has read it all and closed.
  pollfd p{fd.get(), POLLIN, 0};
  ::poll(&p, 1, 2000);
  return true;
}

std::optional<InstanceArgs> read_message(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) return std::nullopt;
  std::string data;
  char buf[4096];
  while (data.size() <= kMaxMessage) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return std::nullopt;  // a peer that stalls is dropped
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  if (data.size() > kMaxMessage) return std::nullopt;
  auto json = platform::parse_strict(data);
  if (!json || !json->is_object()) return std::nullopt;
  InstanceArgs out;
  const auto args = json->find("args");
  if (args == json->end() || !args->is_array()) return std::nullopt;
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    out.args.push_back(a.get<std::string>());
  }
  if (auto cwd = json->find("cwd"); cwd != json->end() && cwd->is_string()) out.cwd = cwd->get<std::string>();
  return out;
}

}  // namespace

class InstanceServer {
 public:
  InstanceServer(Fd listener, std::filesystem::path path) : listener_(std::move(listener)), path_(std::move(path)) {}

  std::expected<void, std::string> start(InstanceHandler handler) {
    if (thread_) return std::unexpected(std::string("single instance: already serving"));
    handler_ = std::move(handler);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe"));
    wake_read_ = Fd(pipe_fds[0]);
    wake_write_ = Fd(pipe_fds[1]);
    auto t = platform::spawn_thread("single-instance", [this] { loop(); });
    if (!t) return std::unexpected(t.error());
    thread_.emplace(std::move(*t));
    return {};
  }

  // The listening socket for a program this process becomes: it stays open
  // across exec, and the socket file stays where it is.
  int release() {
    released_ = true;
    const int fd = listener_.release();
    ::fcntl(fd, F_SETFD, 0);
    return fd;
  }

  ~InstanceServer() {
    if (released_) return;
    if (wake_write_.get() >= 0) {
      char c = 0;
      (void)!::write(wake_write_.get(), &c, 1);
    }
    if (thread_ && thread_->joinable()) thread_->join();
    // No later copy replaces the socket while we listen, so the path is still ours.
    ::unlink(path_.c_str());
  }

 private:
  void loop() {
    while (true) {
      pollfd p[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      int n = ::poll(p, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (p[1].revents & (POLLIN | POLLHUP))) return;
      if (!(p[0].revents & POLLIN)) continue;
      Fd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn.get() < 0) continue;
      auto msg = read_message(conn.get());
      conn.reset();
      if (msg && handler_) handler_(std::move(*msg));
    }
  }

  Fd listener_;
  std::filesystem::path path_;
  bool released_ = false;
  InstanceHandler handler_;
  Fd wake_read_, wake_write_;
  std::optional<platform::NamedThread> thread_;  // set once the thread runs
};

std::expected<void, std::string> InstanceClaim::serve(InstanceHandler on_args) {
  if (!server) return std::unexpected(std::string("single instance: not the first copy"));
  return server->start(std::move(on_args));
}

void InstanceClaim::stop() { server.reset(); }

std::expected<int, std::string> InstanceClaim::release_for_exec() {
  if (!server) return std::unexpected(std::string("single instance: not the first copy"));
  const int fd = server->release();
  server.reset();
  return fd;
}

InstanceClaim::InstanceClaim() = default;
InstanceClaim::InstanceClaim(InstanceClaim&&) noexcept = default;
InstanceClaim& InstanceClaim::operator=(InstanceClaim&&) noexcept = default;
InstanceClaim::~InstanceClaim() = default;

std::string single_instance_socket_name(std::string_view identifier) {
  std::string s(identifier);
  for (char& c : s)
    if (c == '.' || c == '-') c = '_';
  return s + "_si.sock";
}

std::expected<std::filesystem::path, std::string> runtime_folder(const char* runtime_env,
                                                                 const std::filesystem::path& fallback_base,
                                                                 std::string_view identifier) {
  if (runtime_env && *runtime_env) {
    std::filesystem::path env(runtime_env);
    if (env.is_absolute() && check_private_folder(env)) return env;
  }
  std::filesystem::path own = fallback_base / (std::string(identifier) + "-" + std::to_string(::geteuid()));
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(own.c_str()));
  if (auto ok = check_private_folder(own); !ok) return std::unexpected(ok.error());
  return own;
}

std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& folder,
                                                                std::string_view identifier,
                                                                const std::vector<std::string>& args) {
  if (auto ok = check_private_folder(folder); !ok) return std::unexpected(ok.error());
  InstanceClaim claim;
  claim.socket_path = folder / single_instance_socket_name(identifier);
  auto addr = address_of(claim.socket_path);
  if (!addr) return std::unexpected(addr.error());
  // Two tries: a copy that starts at the same moment may bind between our
  // connect and our bind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (forward(*addr, args)) return claim;  // first == false
    if (errno != ECONNREFUSED && errno != ENOENT)
      return std::unexpected(errno_text("single instance: connect"));
    if (errno == ECONNREFUSED) ::unlink(claim.socket_path.c_str());  // left by a copy that ended
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) return std::unexpected(errno_text("single instance: socket"));
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
      if (errno == EADDRINUSE) continue;
      return std::unexpected(errno_text("single instance: bind"));
    }
    ::chmod(claim.socket_path.c_str(), 0600);
    if (::listen(listener.get(), 8) != 0) return std::unexpected(errno_text("single instance: listen"));
    claim.server = std::make_unique<InstanceServer>(std::move(listener), claim.socket_path);
    claim.first = true;
    return claim;
  }
  return std::unexpected("single instance: another copy holds " + claim.socket_path.string() +
                         " but does not answer");
}

std::expected<InstanceClaim, std::string> adopt_single_instance(int fd, const std::filesystem::path& folder,
                                                                std::string_view identifier) {
  Fd held(fd);
  InstanceClaim claim;
  claim.socket_path = folder / single_instance_socket_name(identifier);
  int listening = 0;
  socklen_t len = sizeof listening;
  sockaddr_un bound{};
  socklen_t bound_len = sizeof bound;
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0 || bound.sun_family != AF_UNIX ||
      std::strncmp(bound.sun_path, claim.socket_path.c_str(), sizeof bound.sun_path) != 0)
    return std::unexpected("single instance: descriptor " + std::to_string(fd) + " is not our listening socket");
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  claim.server = std::make_unique<InstanceServer>(std::move(held), claim.socket_path);
  claim.first = true;
  return claim;
}

std::expected<InstanceClaim, std::string> adopt_single_instance(int fd, std::string_view identifier) {
  auto folder = runtime_folder(std::getenv("XDG_RUNTIME_DIR"), "/tmp", identifier);
  if (!folder) {
    ::close(fd);
    return std::unexpected(folder.error());
  }
  return adopt_single_instance(fd, *folder, identifier);
}

std::expected<InstanceClaim, std::string> claim_single_instance(std::string_view identifier,
                                                                const std::vector<std::string>& args) {
  auto folder = runtime_folder(std::getenv("XDG_RUNTIME_DIR"), "/tmp", identifier);
  if (!folder) return std::unexpected(folder.error());
  return claim_single_instance(*folder, identifier, args);
}

}  // namespace mivo::config
