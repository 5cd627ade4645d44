// OutputFile: see output_file.hpp.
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

namespace fylkio {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSlots = 8;  // temporary files open at once

// The temporary files the signal handler removes (empty slots: none).
char g_temps[kSlots][PATH_MAX + 1];

extern "C" void remove_temps_and_stop(int sig) {
  for (auto& name : g_temps)
    if (name[0] != '\0') unlink(name);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Runs `change` on the slots with the signals held back.
template <class Change>
void with_signals_blocked(Change change) {
  sigset_t block, old;
  sigemptyset(&block);
  for (const int sig : kSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
  change();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void watch(const std::string& temp) {
  if (temp.size() > PATH_MAX) return;
  static bool installed = false;
  with_signals_blocked([&] {
    for (auto& name : g_temps) {
      if (name[0] != '\0') continue;
      std::memcpy(name, temp.c_str(), temp.size() + 1);
      break;
    }
    if (!installed) {
      struct sigaction action{};
      action.sa_handler = remove_temps_and_stop;
      sigemptyset(&action.sa_mask);
      for (const int sig : kSignals) sigaction(sig, &action, nullptr);
      installed = true;
    }
  });
}

void unwatch(const std::string& temp) {
  with_signals_blocked([&] {
    for (auto& name : g_temps)
      if (temp == name) name[0] = '\0';
  });
}

std::string reason(const std::string& target) {
  return "cannot write " + target + ": " + std::strerror(errno);
}

}  // namespace

OutputFile::OutputFile(const std::string& target, NonRegular policy) : target_(target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (target.empty()) throw UnsuitableTarget("no output file named");
  const auto status = fs::status(target, ec);
  const bool non_regular = !ec && fs::exists(status) && !fs::is_regular_file(status);
  if (non_regular && policy == NonRegular::RegularOnly)
    throw UnsuitableTarget(target + ": not a regular file");
  if (fs::is_directory(status)) throw UnsuitableTarget(target + ": is a directory");
  if (non_regular) {
    file_ = std::fopen(target.c_str(), "wb");  // a device or a pipe
    if (!file_) throw std::runtime_error(reason(target));
    return;
  }
  // Beside the file a link names, so that the rename replaces that file.
  fs::path file = target;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const auto resolved = fs::weakly_canonical(target, ec);
    if (!ec) file = resolved;
  }
  target_ = file.string();
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX.part")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = -1;
  with_signals_blocked([&] {
    fd = mkostemps(name.data(), 5, O_CLOEXEC);
    if (fd >= 0) {
      temp_ = name.data();
      watch(temp_);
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
    if (!temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0)
      throw std::runtime_error(reason(target_));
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

}  // namespace fylkio
