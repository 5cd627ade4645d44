/*
 * Writes a file under a temporary name and moves it over the target at the end. The constructor
 * settles the real target and its permissions and opens the temporary file; the caller then runs
 * write(), close() and commit() in that order. A global copy of the temporary name lets the signal
 * handler delete the file, and both commit() and discard() clear it.
 */
#include "replacing_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gtx_grid.hpp"

namespace gtx2luv {
namespace {

namespace fs = std::filesystem;

// The temporary file of the running conversion, for the signal handler
// (one conversion runs at a time in the program).
char g_temporary[4096];

// Uses a plain char array and calls that are allowed in a signal handler. Raising the signal again
// under its default action makes the process end as killed by it.
extern "C" void remove_temporary_and_stop(int signal) {
  if (g_temporary[0] != '\0') unlink(g_temporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void catch_signals(bool on) {
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, on ? remove_temporary_and_stop : SIG_DFL);
}

// The file a name leads to, through any chain of symbolic links.
fs::path resolve(const fs::path& name) {
  fs::path path = name;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) return path;
    // A relative link counts from its own folder: /data/a pointing to b gives /data/b.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  throw GtxUsageError(name.string() + ": too many levels of symbolic links");
}

mode_t new_file_mode() {
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target) : name_(target) {
  const fs::path file = resolve(target);
  target_ = file.string();
  struct stat info {};
  mode_t mode = new_file_mode();
  if (stat(target_.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode))
      throw GtxUsageError(name_ + ": not a regular file; a height grid is written to a regular file only");
    mode = info.st_mode & 07777;
  }
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  // mkstemp fills in the X's in place, so pattern then holds the real name.
  const int fd = mkstemp(pattern.data());
  if (fd < 0)
    throw GtxError(name_ + ": cannot create a file in " + folder.string() + ": " + std::strerror(errno));
  temporary_ = pattern;
  if (temporary_.size() < sizeof g_temporary) {
    // The name, with its terminator, is in place before the handler can run.
    std::memcpy(g_temporary, temporary_.c_str(), temporary_.size() + 1);
    catch_signals(true);
  }
  // mkstemp creates the file as 0600, whatever the target's mode.
  fchmod(fd, mode);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    discard();
    throw GtxError(name_ + ": cannot write: " + std::strerror(errno));
  }
}

ReplacingFile::~ReplacingFile() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!committed_) discard();
}

void ReplacingFile::discard() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  g_temporary[0] = '\0';
  catch_signals(false);
}

void ReplacingFile::write(const unsigned char* bytes, std::size_t size) {
  if (std::fwrite(bytes, 1, size, file_) != size)
    throw GtxError(name_ + ": write failed: " + std::strerror(errno));
}

void ReplacingFile::close() {
  // Data must reach the disk before the rename; fflush goes first because fsync does not see
  // stdio's buffer.
  const bool ok = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  // Saved because fclose, which runs even after a failure, may change errno.
  const int error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok || !closed) throw GtxError(name_ + ": write failed: " + std::strerror(ok ? errno : error));
}

void ReplacingFile::commit() {
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
    throw GtxError(name_ + ": cannot replace " + target_ + ": " + std::strerror(errno));
  // Reached only after a successful rename; otherwise the destructor still removes the temporary
  // file.
  committed_ = true;
  temporary_.clear();
  g_temporary[0] = '\0';
  catch_signals(false);
}

}  // namespace gtx2luv
