#pragma once
// One running copy per user: the first copy listens on a Unix socket in the
// user's runtime folder ($XDG_RUNTIME_DIR, else a 0700 folder of its own under
// /tmp) named "{identifier with '.' and '-' as '_'}_si.sock"; a later copy hands
// its arguments to it and is told to exit. Only connections from the same user
// are heard.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::config {

struct InstanceArgs {
  std::vector<std::string> args;  // the later copy's arguments (without the program path)
  std::string cwd;                // its working folder
};
// Runs on the listener thread "single-instance", once per later copy.
using InstanceHandler = std::function<void(InstanceArgs)>;

class InstanceServer;

struct InstanceClaim {
  // True: this is the first copy and holds the socket (server set). False: the
  // arguments went to the running copy; the caller exits.
  bool first = false;
  std::unique_ptr<InstanceServer> server;
  std::filesystem::path socket_path;
  // Starts hearing later copies, each on the listener thread. Until then the
  // socket keeps them waiting, so nothing is heard before the program is ready.
  std::expected<void, std::string> serve(InstanceHandler on_args);
  // Stops hearing them (the listener thread has ended on return) and removes the socket.
  void stop();
  // Before serving: the listening socket, left open across exec for the program
  // this process turns into, which adopts it; the socket file is kept.
  std::expected<int, std::string> release_for_exec();
  InstanceClaim();
  InstanceClaim(InstanceClaim&&) noexcept;
  InstanceClaim& operator=(InstanceClaim&&) noexcept;
  ~InstanceClaim();  // stops listening and removes the socket
};

// "ai_mivo_desktop_si.sock"
std::string single_instance_socket_name(std::string_view identifier);

// The per-user runtime folder: runtime_env ($XDG_RUNTIME_DIR) when it is an
// absolute folder owned by this user with no access for others; otherwise
// fallback_base/"{identifier}-{uid}", created 0700 and checked the same way.
std::expected<std::filesystem::path, std::string> runtime_folder(const char* runtime_env,
                                                                 const std::filesystem::path& fallback_base,
                                                                 std::string_view identifier);

// Claims the single instance in folder (see runtime_folder).
std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& folder,
                                                                std::string_view identifier,
                                                                const std::vector<std::string>& args);
// The same in the process's runtime folder.
std::expected<InstanceClaim, std::string> claim_single_instance(std::string_view identifier,
                                                                const std::vector<std::string>& args);

// A claim made before exec (release_for_exec): fd must be a listening socket
// bound to this folder's socket path. It is closed when refused.
std::expected<InstanceClaim, std::string> adopt_single_instance(int fd, const std::filesystem::path& folder,
                                                                std::string_view identifier);
std::expected<InstanceClaim, std::string> adopt_single_instance(int fd, std::string_view identifier);

}  // namespace mivo::config
