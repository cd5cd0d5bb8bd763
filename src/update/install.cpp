/*
 * Turns a gzip tar archive held in memory into the installed folder. install_archive unpacks into
 * a hidden sibling folder, checks that the program is there and then swaps folders with two
 * renames inside one parent, so the installed folder is untouched until unpacking has succeeded.
 * unpack_archive checks each entry's name and link target before libarchive writes it and stops at
 * the first bad entry; what was written by then stays until the caller removes it.
 * running_install_target supplies the folder, program name and arguments of this process.
 */
#include "update/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <system_error>

#include "platform/program_files.h"
#include "platform/shared_library.h"
#include "platform/text.h"

namespace mivo::update {
namespace fs = std::filesystem;
namespace {

// Drops empty and "." parts but keeps "..", which the callers judge: "./a//b/" gives a and b.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  for (std::string_view part : platform::split(path, '/'))
    if (!part.empty() && part != ".") parts.emplace_back(part);
  return parts;
}

// A name inside the archive: relative, without "..".
std::expected<std::string, std::string> safe_name(const char* raw) {
  if (!raw || !*raw) return std::unexpected("archive entry without a name");
  std::string name(raw);
  if (name.front() == '/') return std::unexpected("archive entry " + name + " has an absolute path");
  // "./app//bin" becomes "app/bin", while "a/../b" is refused although it would end inside.
  auto parts = components(name);
  for (const auto& p : parts)
    if (p == "..") return std::unexpected("archive entry " + name + " leads outside the update folder");
  // An entry such as "./" has no parts left. unpack_archive skips an entry with this empty answer
  // and refuses a hard link whose target gives it.
  if (parts.empty()) return std::string();
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : "/") + p;
  return joined;
}

// A symbolic link stays inside when its target is relative, climbs only with
// leading ".." (never after a component that may itself be a link) and never
// above the top of the folder.
bool link_stays_inside(const std::string& entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  auto base = components(entry);
  if (!base.empty()) base.pop_back();
  // depth counts the folders above the link. For entry "lib/a/x" it starts at 2: target "../b"
  // leaves 1 and passes, "../../../b" reaches -1 and fails, and "b/../c" fails because it climbs
  // after going down.
  long depth = static_cast<long>(base.size());
  bool descended = false;
  for (const auto& p : components(target)) {
    if (p == "..") {
      if (descended) return false;
      if (--depth < 0) return false;
    } else {
      descended = true;
    }
  }
  return true;
}

#define MIVO_ARCHIVE_CALLS(X)                                                                                  \
  X(archive_read_new) X(archive_read_support_filter_gzip) X(archive_read_support_format_tar)                  \
  X(archive_read_open_memory) X(archive_read_next_header) X(archive_read_data_block) X(archive_read_free)      \
  X(archive_write_disk_new) X(archive_write_disk_set_options) X(archive_write_header)                         \
  X(archive_write_data_block) X(archive_write_finish_entry) X(archive_write_close) X(archive_write_free)       \
  X(archive_error_string) X(archive_entry_pathname) X(archive_entry_filetype) X(archive_entry_hardlink)       \
  X(archive_entry_set_hardlink) X(archive_entry_symlink) X(archive_entry_set_pathname) X(archive_entry_size)

// libarchive loads with the first update that is unpacked.
MIVO_LIBRARY_CALLS(ArchiveCalls, archive_calls, MIVO_ARCHIVE_LIBRARY, MIVO_ARCHIVE_CALLS)

// Only made once the library has loaded.
struct ReadCloser {
  void operator()(archive* a) const { archive_calls()->archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_calls()->archive_write_free(a); }
};

std::string error_of(const ArchiveCalls& c, archive* a, std::string_view fallback) {
  const char* e = c.archive_error_string(a);
  return e ? std::string(e) : std::string(fallback);
}

}  // namespace

Status unpack_archive(std::span<const std::uint8_t> data, const fs::path& folder) {
  // Entries are written below the folder's real path, so that the check against
  // writing through links sees no link among the folder's own parents.
  std::error_code ec;
  const fs::path dest = fs::canonical(folder, ec);
  if (ec) return std::unexpected("cannot open " + folder.string() + ": " + ec.message());
  const auto& loaded = archive_calls();
  if (!loaded) return std::unexpected("cannot unpack: " + loaded.error());
  const ArchiveCalls& c = *loaded;
  std::unique_ptr<archive, ReadCloser> in(c.archive_read_new());
  c.archive_read_support_filter_gzip(in.get());
  c.archive_read_support_format_tar(in.get());
  if (c.archive_read_open_memory(in.get(), data.data(), data.size()) != ARCHIVE_OK)
    return std::unexpected("archive cannot be read: " + error_of(c, in.get(), "not a gzip tar archive"));

  std::unique_ptr<archive, WriteCloser> out(c.archive_write_disk_new());
  // The secure flags refuse names with ".." and writing through a link, such as one made by an
  // earlier entry. The paths set below are absolute, so the flag that forbids absolute paths would
  // refuse each entry.
  c.archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  archive_entry* entry = nullptr;
  for (;;) {
    int r = c.archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return std::unexpected("archive is damaged: " + error_of(c, in.get(), "bad header"));
    auto name = safe_name(c.archive_entry_pathname(entry));
    if (!name) return std::unexpected(name.error());
    if (name->empty()) continue;  // "./" itself

    const auto type = c.archive_entry_filetype(entry);
    const char* hardlink = c.archive_entry_hardlink(entry);
    // Hard links come first, because their target is a name within the archive, not a path
    // relative to the link. It gets dest in front, or it would be looked up from the working
    // directory.
    if (hardlink) {
      auto target = safe_name(hardlink);
      if (!target || target->empty()) return std::unexpected("archive entry " + *name + " leads outside the update folder");
      c.archive_entry_set_hardlink(entry, (dest / *target).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = c.archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*name, target))
        return std::unexpected("archive entry " + *name + " leads outside the update folder");
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return std::unexpected("archive entry " + *name + " is not a file, folder or link");
    }
    c.archive_entry_set_pathname(entry, (dest / *name).c_str());

    r = c.archive_write_header(out.get(), entry);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return std::unexpected("cannot unpack " + *name + ": " + error_of(c, out.get(), "write failed"));
    // A hard link shares the data of its target, so no content is copied for it. hardlink serves
    // here only as a flag.
    if (c.archive_entry_size(entry) > 0 && !hardlink) {
      const void* block;
      size_t size;
      la_int64_t offset;
      // Blocks carry their offset, so gaps in sparse files are kept. The loop must end with
      // ARCHIVE_EOF; another result means the data could not be read to its end.
      while ((r = c.archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (c.archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
          return std::unexpected("cannot unpack " + *name + ": " + error_of(c, out.get(), "write failed"));
      }
      if (r != ARCHIVE_EOF) return std::unexpected("archive is damaged: " + error_of(c, in.get(), "bad data"));
    }
    if (c.archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return std::unexpected("cannot unpack " + *name + ": " + error_of(c, out.get(), "write failed"));
  }
  // Closing applies what the writer held back, such as folder times and permissions, so its result
  // counts too.
  if (c.archive_write_close(out.get()) != ARCHIVE_OK) return std::unexpected("cannot unpack: " + error_of(c, out.get(), "close failed"));
  return {};
}

std::expected<InstallTarget, std::string> running_install_target() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running program: " + ec.message());
  InstallTarget target;
  target.folder = exe.parent_path();
  target.executable = platform::launch_path_of(exe).filename();
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  bool first = true;
  // The arguments are separated by zero bytes, and the first is the name the program was started
  // with: "prog" and "--x" give only "--x". If the file cannot be read, args stays empty and this
  // is no error.
  while (std::getline(cmdline, arg, '\0')) {
    if (!first) target.args.push_back(arg);
    first = false;
  }
  return target;
}

Status install_archive(std::span<const std::uint8_t> archive, const InstallTarget& target) {
  std::error_code ec;
  const fs::path folder = target.folder.lexically_normal();
  const fs::path parent = folder.parent_path();
  const std::string base = folder.filename().string();
  if (base.empty() || parent.empty()) return std::unexpected("the installed folder has no parent");
  // The whole folder is replaced: only ever the application's own one, never a
  // shared folder such as /usr/bin or a build folder.
  std::string lower;
  for (char c : base) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!lower.starts_with("mivo-desktop") && !lower.starts_with("mivo desktop"))
    return std::unexpected("the program does not run from its own install folder (" + folder.string() + ")");
  const fs::path fresh = parent / ("." + base + ".update-new");
  const fs::path old = parent / ("." + base + ".update-old");

  // Leftovers of an interrupted run go first. create_directory answers false without an error when
  // the folder still exists, which stops the install rather than mixing old and new files.
  fs::remove_all(fresh, ec);
  if (!fs::create_directory(fresh, ec) || ec)
    return std::unexpected("cannot create " + fresh.string() + ": " + (ec ? ec.message() : "it exists"));
  auto cleanup = [&] {
    std::error_code ignored;
    fs::remove_all(fresh, ignored);
  };

  if (auto r = unpack_archive(archive, fresh); !r) {
    cleanup();
    return r;
  }
  // One top-level folder is the application's folder itself.
  fs::path root = fresh;
  std::vector<fs::path> top;
  for (const auto& e : fs::directory_iterator(fresh, ec)) top.push_back(e.path());
  // An archive holding just "app/" with everything inside uses that folder as root; several
  // entries, or a single file, keep fresh as root. symlink_status keeps a link to a folder from
  // counting as one.
  if (top.size() == 1 && fs::is_directory(fs::symlink_status(top[0]))) root = top[0];
  const fs::path exe = root / target.executable;
  // The last check before the installed folder is touched: the program must be a plain file, not a
  // link, and executable by this user.
  if (!fs::is_regular_file(fs::symlink_status(exe)) || ::access(exe.c_str(), X_OK) != 0) {
    cleanup();
    return std::unexpected("the update holds no program " + target.executable.string());
  }

  fs::remove_all(old, ec);
  fs::rename(folder, old, ec);
  if (ec) {
    cleanup();
    return std::unexpected("cannot move the installed folder aside: " + ec.message());
  }
  fs::rename(root, folder, ec);
  // The installed folder is already aside here, so it is moved back under its name before fresh is
  // removed.
  if (ec) {
    std::error_code back;
    fs::rename(old, folder, back);
    cleanup();
    return std::unexpected("cannot put the new folder in place: " + ec.message());
  }
  // Removes the emptied outer folder when root was inside fresh; when root was fresh itself,
  // nothing is left to remove.
  cleanup();
  fs::remove_all(old, ec);  // the running program keeps its open files
  return {};
}

}  // namespace mivo::update
