/*
 * Answers both questions mainly from stat data, with an empty string meaning no objection; nothing
 * is written.
 */
#include "file_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fylktrans {
namespace {

bool identify(const std::string& path, struct stat& info) {
  // Standard input has no path, so its descriptor is examined; when redirected, that finds the
  // file behind it.
  if (path == "-") return fstat(STDIN_FILENO, &info) == 0;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string output_clash(const std::string& output, const std::vector<ReadFile>& reads) {
  struct stat out {};
  if (output.empty() || stat(output.c_str(), &out) != 0) return "";
  for (const ReadFile& r : reads) {
    struct stat in {};
    if (r.path.empty() || !identify(r.path, in)) continue;
    // An inode number is unique only within its device, so both must match.
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      const std::string name = r.path == "-" ? "standard input" : r.path;
      return "the output " + output + " is the " + r.role + " " +
             (name == output ? "itself" : "(" + name + ")") +
             "; write the results to another file";
    }
  }
  return "";
}

std::string unreadable_reason(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  // Opening a directory with O_RDONLY can succeed, so this case needs its own test first.
  if (S_ISDIR(info.st_mode)) return "is a directory";
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  return "";
}

}  // namespace fylktrans
