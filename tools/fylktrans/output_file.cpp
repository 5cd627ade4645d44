#include "output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace fylktrans {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file the signal handler removes (empty: none).
char g_temp[PATH_MAX + 1];
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

extern "C" void remove_temp_and_stop(int sig) {
  if (g_temp[0] != '\0') unlink(g_temp);
  signal(sig, SIG_DFL);
  raise(sig);
}

void watch_signals(const std::string& temp) {
  if (temp.size() > PATH_MAX) return;
  std::memcpy(g_temp, temp.c_str(), temp.size() + 1);
  struct sigaction action{};
  action.sa_handler = remove_temp_and_stop;
  sigemptyset(&action.sa_mask);
  for (std::size_t k = 0; k < sizeof kSignals / sizeof kSignals[0]; ++k)
    sigaction(kSignals[k], &action, &g_previous[k]);
}

void unwatch_signals() {
  for (std::size_t k = 0; k < sizeof kSignals / sizeof kSignals[0]; ++k)
    sigaction(kSignals[k], &g_previous[k], nullptr);
  g_temp[0] = '\0';
}

std::string reason(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
    if (fs::is_directory(status)) throw std::runtime_error("cannot write " + path + ": is a directory");
    stream_ = std::fopen(path.c_str(), "w");  // a device or a pipe
    if (!stream_) throw std::runtime_error(reason("cannot write " + path));
    return;
  }
  // Beside the file a link names, so that the rename replaces that file.
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    const auto resolved = fs::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  path_ = target.string();
  const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  std::string pattern = dir + "/." + target.filename().string() + ".XXXXXX.part";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Signals wait until the handler knows the name.
  sigset_t block, old;
  sigemptyset(&block);
  for (const int sig : kSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
  const int fd = mkostemps(name.data(), 5, O_CLOEXEC);
  if (fd >= 0) {
    temp_ = name.data();
    watch_signals(temp_);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) throw std::runtime_error(reason("cannot write " + path));
  // The permissions a new file, or the file replaced, would have.
  struct stat st{};
  mode_t mode = 0;
  if (stat(path_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) { /* keep mkstemp's 0600 */ }
  stream_ = fdopen(fd, "w");
  if (!stream_) {
    const std::string why = reason("cannot write " + path);
    close(fd);
    discard();
    throw std::runtime_error(why);
  }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    unwatch_signals();
    temp_.clear();
  }
}

bool OutputFile::commit(std::string* why) {
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  if (!ok) *why = reason("error writing " + path_);
  if (ok && !temp_.empty() && fsync(fileno(stream_)) != 0 && errno != EINVAL) {
    ok = false;
    *why = reason("error writing " + path_);
  }
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (ok && !closed) {
    ok = false;
    *why = reason("error writing " + path_);
  }
  if (ok && !temp_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0) {
    ok = false;
    *why = reason("cannot rename the output into " + path_);
  }
  if (ok && !temp_.empty()) {
    unwatch_signals();
    temp_.clear();
  }
  if (!ok) discard();
  return ok;
}

}  // namespace fylktrans
