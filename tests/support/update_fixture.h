#pragma once
// Helpers for the updater tests: shell commands, a minisign key made at test
// time, gzip tar archives built in memory, and a local HTTPS server with a
// certificate made at test time.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mivo::test {

std::filesystem::path make_temp_dir(const std::string& tag);
// Runs a shell command; answers its exit status.
int run_command(const std::string& command);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

struct TarEntry {
  enum class Kind { File, Dir, Symlink, Hardlink, Fifo };
  std::string name;
  Kind kind = Kind::File;
  std::string content;  // file content, or the link target
  int mode = 0644;
};
std::vector<std::uint8_t> make_tar_gz(const std::vector<TarEntry>& entries);

// A minisign key pair made with `minisign -G -W` in dir.
struct MinisignKey {
  std::filesystem::path secret, public_file;
  std::string public_base64;  // Base64 of the public-key file, as the build setting
};
MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name);
// Signs file (writing file.minisig) and answers the signature file's text.
std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file,
                          const std::string& trusted_comment = "timestamp:1 file:update.tar.gz");

class HttpsFileServer {
 public:
  explicit HttpsFileServer(std::filesystem::path root);
  ~HttpsFileServer();
  int port() const { return port_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& ca_file() const { return cert_; }

 private:
  std::filesystem::path dir_, cert_, key_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

}  // namespace mivo::test
