// The output file of -o: written as a temporary file beside it and renamed
// into place only when the run is complete, so that a failed or stopped run
// leaves no file that looks complete.  SIGINT, SIGTERM and SIGHUP remove the
// temporary file before the program ends by the signal; a failure removes it
// when the OutputFile is destroyed.  A FILE that exists and is not a
// regular file (a device, a pipe) is written directly; a symbolic link is
// followed, so the file it names is replaced.
#pragma once

#include <cstdio>
#include <string>

namespace fylktrans {

class OutputFile {
 public:
  // Creates the temporary file; throws std::runtime_error with the reason.
  explicit OutputFile(const std::string& path);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() const { return stream_; }

  // Flushes and closes the stream and renames the temporary file to the
  // path.  False, with the reason, when any of it failed (the temporary
  // file is then removed).
  bool commit(std::string* why);

  // Closes and removes the temporary file: the run is incomplete.
  void discard();

 private:
  std::string path_, temp_;
  std::FILE* stream_ = nullptr;
};

}  // namespace fylktrans
