// Writing a file so that nothing but the finished file ever stands under its
// name: the bytes go to a new temporary file beside the target (same folder,
// so the final rename stays on one file system), which replaces the target
// by one rename once it is complete and checked.  On any failure, and on
// SIGINT, SIGTERM or SIGHUP, the temporary file is removed; nothing else is
// ever removed, so a failed run leaves a previous target as it was.
//
// The target is the file the name leads to: a symbolic link is followed (the
// link stays, the file it names is replaced).  A target that exists and is
// not a regular file (a device, a folder, a pipe) is refused, since it
// cannot be replaced without destroying what it is.  A new file gets the
// permissions 0666 less the umask; a replaced file keeps its permissions.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace gtx2luv {

class ReplacingFile {
 public:
  // Creates the temporary file; throws GtxUsageError when the target cannot
  // be replaced (not a regular file), GtxError when the folder cannot take
  // a new file.
  explicit ReplacingFile(const std::string& target);
  ~ReplacingFile();  // removes the temporary file unless commit() ran
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  void write(const unsigned char* bytes, std::size_t size);  // throws GtxError
  // Flushes and closes the temporary file; throws GtxError.
  void close();
  // The temporary file's path, to check what was written before commit().
  const std::string& temporary() const { return temporary_; }
  // Renames the temporary file onto the target; throws GtxError.
  void commit();

 private:
  void discard();

  std::string name_;    // the name given, for messages
  std::string target_;  // the file that is replaced
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace gtx2luv
