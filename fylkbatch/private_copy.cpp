/*
 * Copies a shared library byte for byte into a uniquely named file, loads that file with dlopen
 * and fills a table of function pointers from it. The constructor runs these steps in order, and a
 * step that fails throws std::runtime_error. A constructed object thus holds an open handle until
 * its destructor closes it, and pointers taken from its table must not be called after that.
 */
#include "private_copy.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fylkhost {
namespace {

std::string reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// Copies `from` into a new file in `dir`; returns the copy's path.
std::string copy_file(const std::string& from, const std::string& dir) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::runtime_error(reason("cannot read " + from));
  std::string path = dir + "/fylk-load-XXXXXX.so";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  // The 3 is the length of the suffix ".so"; mkostemps overwrites the X's before it, hence the
  // writable, null-terminated buffer.
  const int out = mkostemps(name.data(), 3, O_CLOEXEC);
  if (out < 0) {
    // Formed before close, which may change errno.
    const std::string why = reason("cannot create a private copy in " + dir);
    close(in);
    throw std::runtime_error(why);
  }
  path = name.data();
  std::string failure;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = reason("cannot read " + from);
      break;
    }
    if (got == 0) break;
    // write may take fewer bytes than asked: with got 65536 and put 40000, the next pass writes
    // the remaining 25536.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        failure = reason("cannot write the private copy " + path);
        break;
      }
      done += put;
    }
    if (!failure.empty()) break;
  }
  close(in);
  // close can report a write error that write did not; an earlier failure keeps its own message.
  if (close(out) != 0 && failure.empty()) failure = reason("cannot write the private copy " + path);
  if (!failure.empty()) {
    unlink(path.c_str());
    throw std::runtime_error(failure);
  }
  return path;
}

}  // namespace

PrivateLoad::PrivateLoad(const std::string& library, bool with_listing,
                         const std::string& copy_dir) {
  std::string dir = copy_dir;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = tmp && *tmp ? tmp : "/tmp";
  }
  const std::string copy = copy_file(library, dir);
  handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = handle_ ? nullptr : dlerror();
  // Unlinked before the check, so the copy goes whether or not dlopen succeeded.
  unlink(copy.c_str());
  if (!handle_) {
    throw std::runtime_error("cannot load a copy of " + library + ": " +
                             (why ? why : "dlopen failed"));
  }
  const std::string missing = bind_entry_points(handle_, api_, with_listing);
  if (!missing.empty()) {
    // The destructor does not run when a constructor throws, so the handle is closed here.
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error(library + " lacks the entry points" + missing);
  }
}

PrivateLoad::~PrivateLoad() {
  if (handle_) dlclose(handle_);
}

}  // namespace fylkhost
