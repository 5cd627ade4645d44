// OutputFile and OutputFolder: see output_file.hpp.
#include "output_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

namespace fylkio {
namespace {

namespace fs = std::filesystem;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSlots = 8;  // temporary files and staging folders open at once
// Folders nested deeper than this inside a staging folder are not removed
// by the signal handler (GDAL's formats write one level: a Shapefile folder).
constexpr int kMaxDepth = 8;

// What the signal handler removes: a file, or a folder with its contents
// (empty slots: name[0] == 0).
struct Slot {
  char name[PATH_MAX + 1];
  bool folder;
};
Slot g_slots[kSlots];

// An entry of the kernel's directory listing (getdents64), which the
// handler reads because opendir and readdir may allocate: inode (8 bytes),
// offset (8), record length (2), type (1), then the name.
constexpr std::size_t kDirentLength = 16;
constexpr std::size_t kDirentName = 19;

// Removes `name` in folder `at`: a file, or a folder with what it holds.
// Only calls that are safe in a signal handler.
void remove_tree_at(int at, const char* name, int depth) {
  if (unlinkat(at, name, 0) == 0 || errno == ENOENT) return;
  if (depth > 0) {
    const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      // Passes until a pass finds nothing more to remove (removing while
      // listing may make the listing skip entries).
      for (int pass = 0; pass < 16; ++pass) {
        lseek(fd, 0, SEEK_SET);
        bool found = false;
        alignas(8) char buffer[4096];
        for (;;) {
          const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
          if (n <= 0) break;
          for (long offset = 0; offset < n;) {
            unsigned short length = 0;
            std::memcpy(&length, buffer + offset + kDirentLength, sizeof length);
            const char* e = buffer + offset + kDirentName;
            if (length == 0) break;
            offset += length;
            if (e[0] == '.' && (e[1] == '\0' || (e[1] == '.' && e[2] == '\0'))) continue;
            found = true;
            remove_tree_at(fd, e, depth - 1);
          }
        }
        if (!found) break;
      }
      close(fd);
    }
  }
  unlinkat(at, name, AT_REMOVEDIR);
}

extern "C" void remove_unfinished_and_stop(int sig) {
  const int saved = errno;
  for (auto& slot : g_slots) {
    if (slot.name[0] == '\0') continue;
    if (slot.folder) {
      remove_tree_at(AT_FDCWD, slot.name, kMaxDepth);
    } else {
      unlink(slot.name);
    }
  }
  errno = saved;
  signal(sig, SIG_DFL);
  raise(sig);
}

// Holds the signals back while it lives (they are delivered afterwards).
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t block;
    sigemptyset(&block);
    for (const int sig : kSignals) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Runs `change` with the signals held back.
template <class Change>
void with_signals_blocked(Change change) {
  const SignalsHeld held;
  change();
}

// Registers a temporary file or staging folder for the signal handler; the
// caller holds the signals back.  An absolute name, so that a change of the
// working folder does not move what the handler removes.
void watch(const std::string& name, bool folder) {
  std::error_code ec;
  const std::string absolute = fs::absolute(name, ec).string();
  if (ec || absolute.size() > PATH_MAX) return;
  static bool installed = false;
  for (auto& slot : g_slots) {
    if (slot.name[0] != '\0') continue;
    std::memcpy(slot.name, absolute.c_str(), absolute.size() + 1);
    slot.folder = folder;
    break;
  }
  if (!installed) {
    struct sigaction action{};
    action.sa_handler = remove_unfinished_and_stop;
    sigemptyset(&action.sa_mask);
    for (const int sig : kSignals) sigaddset(&action.sa_mask, sig);
    for (const int sig : kSignals) sigaction(sig, &action, nullptr);
    installed = true;
  }
}

void unwatch(const std::string& name) {
  std::error_code ec;
  const std::string absolute = fs::absolute(name, ec).string();
  with_signals_blocked([&] {
    for (auto& slot : g_slots)
      if (absolute == slot.name) slot.name[0] = '\0';
  });
}

std::string reason(const std::string& target) {
  return "cannot write " + target + ": " + std::strerror(errno);
}

// The file a target names: through a symbolic link to the file it names.
fs::path resolved(const std::string& target) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const auto file = fs::weakly_canonical(target, ec);
    if (!ec) return file;
  }
  return target;
}

fs::path folder_of(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Throws UnsuitableTarget for what `policy` refuses; true when the target
// exists and is not a regular file (to be written directly).
bool refuse_unsuitable(const std::string& target, NonRegular policy) {
  if (target.empty()) throw UnsuitableTarget("no output file named");
  const std::string kind = non_regular_kind(target);
  if (kind.empty()) return false;
  if (policy == NonRegular::RegularOnly)
    throw UnsuitableTarget(target + ": not a regular file (" + kind + ")");
  if (kind == "a directory") throw UnsuitableTarget(target + ": is a directory");
  return true;
}

// Flushes a file (or every file of a folder, and the folder) to the disk.
void make_durable(const fs::path& path) {
  std::error_code ec;
  const bool folder = fs::is_directory(fs::symlink_status(path, ec));
  if (folder)
    for (const auto& entry : fs::directory_iterator(path, ec)) make_durable(entry.path());
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  if (!ok) {
    errno = error;
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
  }
}

// Flushes a folder's own entries (the names in it), not what they lead to:
// the renames into a folder last once the folder itself is synced.  Nothing
// else in the folder is opened, so a pipe or an unreadable file beside the
// target does not stop the commit.
void sync_folder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) throw std::runtime_error("cannot write " + folder.string() + ": " + std::strerror(errno));
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + folder.string() + ": " + std::strerror(error));
}

}  // namespace

std::string non_regular_kind(const std::string& path) {
  struct stat st{};
  if (path.empty() || stat(path.c_str(), &st) != 0) return "";
  switch (st.st_mode & S_IFMT) {
    case S_IFREG: return "";
    case S_IFDIR: return "a directory";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    default: return "not a file";
  }
}

void check_target(const std::string& target, NonRegular policy) {
  if (refuse_unsuitable(target, policy)) {
    if (access(target.c_str(), W_OK) != 0) throw std::runtime_error(reason(target));
    return;
  }
  OutputFile probe(target, policy);  // removed again
}

// ---- OutputFile ---------------------------------------------------------------------

OutputFile::OutputFile(const std::string& target, NonRegular policy) : target_(target) {
  if (refuse_unsuitable(target, policy)) {
    file_ = std::fopen(target.c_str(), "wb");  // a device or a pipe
    if (!file_) throw std::runtime_error(reason(target));
    return;
  }
  const fs::path file = resolved(target);
  target_ = file.string();
  std::string pattern =
      (folder_of(file) / ("." + file.filename().string() + ".XXXXXX.part")).string();
  int fd = -1;
  with_signals_blocked([&] {
    fd = mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd >= 0) {
      temp_ = pattern;
      watch(temp_, false);
    }
  });
  if (fd < 0) throw std::runtime_error(reason(target));
  struct stat st{};
  mode_t mode = 0;
  if (stat(target_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) { /* mkstemp's 0600 stays */ }
  file_ = fdopen(fd, "wb");
  if (!file_) {
    const std::string why = reason(target);
    ::close(fd);
    discard();
    throw std::runtime_error(why);
  }
}

OutputFile::~OutputFile() {
  if (!done_) discard();
}

void OutputFile::write(const void* bytes, std::size_t size) {
  if (!file_ || std::fwrite(bytes, 1, size, file_) != size)
    throw std::runtime_error(reason(target_));
}

void OutputFile::close() {
  if (!file_) return;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (ok && !temp_.empty() && fsync(fileno(file_)) != 0 && errno != EINVAL) ok = false;
  const int error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok || !closed) {
    if (!ok) errno = error;
    throw std::runtime_error(reason(target_));
  }
}

void OutputFile::commit() {
  try {
    close();
    if (!temp_.empty()) {
      make_durable(temp_);  // a writer that reopened the file wrote it after close()
      if (std::rename(temp_.c_str(), target_.c_str()) != 0)
        throw std::runtime_error(reason(target_));
    }
  } catch (...) {
    discard();
    throw;
  }
  if (!temp_.empty()) unwatch(temp_);
  temp_.clear();
  done_ = true;
}

void OutputFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    unwatch(temp_);
    temp_.clear();
  }
}

// ---- OutputFolder -------------------------------------------------------------------

OutputFolder::OutputFolder(const std::string& target) {
  refuse_unsuitable(target, NonRegular::RegularOnly);
  const fs::path file = resolved(target);
  target_ = file.string();
  std::string pattern =
      (folder_of(file) / ("." + file.filename().string() + ".part.XXXXXX")).string();
  bool made = false;
  with_signals_blocked([&] {
    made = mkdtemp(pattern.data()) != nullptr;
    if (made) {
      folder_ = pattern;
      watch(folder_, true);
    }
  });
  if (!made)
    throw std::runtime_error("cannot write in " + folder_of(file).string() + ": " +
                             std::strerror(errno));
}

OutputFolder::~OutputFolder() { discard(); }

std::string OutputFolder::path() const {
  return (fs::path(folder_) / fs::path(target_).filename()).string();
}

std::vector<std::string> OutputFolder::entries() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string OutputFolder::destination(const std::string& entry) const {
  return (folder_of(fs::path(target_)) / entry).string();
}

void OutputFolder::commit(const std::vector<std::string>& superseded) {
  const std::vector<std::string> names = entries();
  std::error_code ec;
  // Each replaced file is kept under a hard link in the staging folder until
  // every entry is in place, so that a failed rename puts the old dataset
  // back as it was.
  struct Moved {
    std::string name, backup;
  };
  std::vector<Moved> moved;
  const auto roll_back = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      const std::string to = destination(it->name);
      if (!it->backup.empty()) {
        std::rename(it->backup.c_str(), to.c_str());
      } else {
        fs::remove_all(to, ec);
      }
    }
  };
  std::optional<SignalsHeld> held;
  try {
    for (const auto& name : names) make_durable(fs::path(folder_) / name);
    // A signal while the entries move would leave a dataset of old and new
    // files: it waits until they are all in place, or all put back.
    held.emplace();
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string from = (fs::path(folder_) / names[k]).string();
      const std::string to = destination(names[k]);
      std::string backup;
      struct stat st{};
      if (lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        backup = (fs::path(folder_) / (".replaced." + std::to_string(k))).string();
        if (link(to.c_str(), backup.c_str()) != 0) backup.clear();
        if (chmod(from.c_str(), st.st_mode & 07777) != 0) { /* the writer's mode stays */ }
      }
      if (std::rename(from.c_str(), to.c_str()) != 0) {
        const std::string why = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
        if (!backup.empty()) unlink(backup.c_str());
        throw std::runtime_error(why);
      }
      moved.push_back({names[k], backup});
    }
    std::vector<fs::path> folders;
    for (const auto& name : names) {
      const fs::path folder = folder_of(fs::path(destination(name)));
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const auto& folder : folders) sync_folder(folder);
  } catch (...) {
    roll_back();
    discard();
    throw;
  }
  for (const auto& file : superseded) {
    const bool replaced = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return fs::equivalent(destination(n), file, ec);
    });
    if (!replaced) fs::remove(file, ec);
  }
  discard();  // the backups
}

void OutputFolder::discard() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
  unwatch(folder_);
  folder_.clear();
}

}  // namespace fylkio
