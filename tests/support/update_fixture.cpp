/*
 * Makes what the updater tests feed on: temporary directories, files, tar archives, minisign keys
 * and signatures, and a local HTTPS server. Keys, signatures and the certificate come from
 * command-line tools run through run_command(), which must be installed; a failing tool throws.
 * HttpsFileServer ties a node child process to its own lifetime: the constructor returns once the
 * child has printed its port, and the destructor ends the child and deletes the certificate
 * directory.
 */
#include "support/update_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "platform/text.h"
#include "support/files.h"

namespace mivo::test {
namespace fs = std::filesystem;

fs::path make_temp_dir(const std::string& tag) {
  // mkdtemp replaces the six X in place, so tmpl is the finished path on return. Removing the
  // directory is left to the caller.
  std::string tmpl = (fs::temp_directory_path() / ("mivo-" + tag + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

int run_command(const std::string& command) {
  int r = std::system(command.c_str());
  // system() answers a wait status: on Linux exit code 3 arrives as 768 and is unpacked to 3. A
  // command ended by a signal gives -1.
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::string t = read_file(path);
  return {t.begin(), t.end()};
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> make_tar_gz(const std::vector<TarEntry>& entries) {
  // A fixed 16 MiB buffer bounds the compressed archive; used counts the bytes written.
  std::vector<std::uint8_t> out(16 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header carries the size, so it has to be set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Kind::Dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    if (e.kind == TarEntry::Kind::File && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes gzip and the end of the archive, so used is final only after it and the resize
  // must follow.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

MinisignKey make_minisign_key(const fs::path& dir, const std::string& name) {
  MinisignKey k{dir / (name + ".key"), dir / (name + ".pub"), {}};
  // -W makes a key without a password, so no prompt can stall the test.
  std::string cmd = "minisign -G -W -f -p '" + k.public_file.string() + "' -s '" + k.secret.string() + "' >/dev/null 2>&1";
  if (run_command(cmd) != 0) throw std::runtime_error("minisign -G failed");
  k.public_base64 = platform::base64_encode(read_file(k.public_file));
  return k;
}

std::string minisign_sign(const MinisignKey& key, const fs::path& file, const std::string& trusted_comment) {
  std::string cmd = "minisign -S -s '" + key.secret.string() + "' -t '" + trusted_comment + "' -m '" + file.string() +
                    "' >/dev/null 2>&1";
  if (run_command(cmd) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(file.string() + ".minisig");
}

HttpsFileServer::HttpsFileServer(fs::path root) : dir_(make_temp_dir("tls")) {
  cert_ = dir_ / "cert.pem";
  key_ = dir_ / "key.pem";
  // The alternative name holds the loopback IP because base() addresses the server by number, not
  // by host name.
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                    "subjectAltName=IP:127.0.0.1 -keyout '" + key_.string() + "' -out '" + cert_.string() +
                    "' >/dev/null 2>&1";
  if (run_command(cmd) != 0) throw std::runtime_error("openssl failed");
  // out_pipe brings the child's port line back; in_pipe is held open as its stdin until the
  // destructor.
  int out_pipe[2], in_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  const std::string script = fs::path(__FILE__).parent_path() / "https_files.mjs";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(in_pipe[0], 0);
    ::close(out_pipe[0]);
    ::close(in_pipe[1]);
    ::execlp("node", "node", script.c_str(), cert_.c_str(), key_.c_str(), root.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(in_pipe[0]);
  stdin_fd_ = in_pipe[1];
  std::string line;
  char c;
  while (::read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out_pipe[0]);
  // If node cannot be started the child exits with 127, the pipe ends, line stays empty and port 0
  // leads to the throw.
  port_ = line.empty() ? 0 : std::stoi(line);
  if (port_ == 0) throw std::runtime_error("the test HTTPS server did not start");
}

HttpsFileServer::~HttpsFileServer() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace mivo::test
