// An output file that appears only when it is complete: written under a
// temporary name in the target's folder (.NAME.XXXXXX.part) and renamed onto
// the target by commit(); removed when the writer gives up, throws, or the
// program is stopped by SIGINT, SIGTERM or SIGHUP before that (the signal
// handler removes every temporary file still open, then the program ends by
// the signal).  A symbolic link is followed, so the file it names is
// replaced; a replaced file keeps its permissions, a new one gets 0666 less
// the umask.  A target that exists and is not a regular file (a device, a
// pipe) is written directly, with no temporary file, when the writer allows
// it (WriteThrough), and refused otherwise (RegularOnly).
//
// This is the one write-beside-then-rename of the programs: the converter's
// output, its grid exports and gtx2luv's height grids all go through it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace fylkio {

// What a target that exists and is not a regular file gets.
enum class NonRegular { WriteThrough, RegularOnly };

// A target that cannot be written at all (a directory, a non-regular file
// the writer refuses): the caller's mistake rather than the system's.
struct UnsuitableTarget : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  // Creates the temporary file beside `target`; throws UnsuitableTarget
  // when the target is a directory or a non-regular file refused by
  // `policy`, std::runtime_error with the reason when the folder cannot be
  // written.
  explicit OutputFile(const std::string& target,
                      NonRegular policy = NonRegular::WriteThrough);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary name, for writers that open the file themselves (empty
  // when the target is written directly).
  const std::string& temporary() const { return temp_; }
  // The open stream (closed by close() or commit()).
  std::FILE* stream() const { return file_; }
  // Writes bytes; throws on a failed write.
  void write(const void* bytes, std::size_t size);
  // Flushes the stream to the disk and closes it, keeping the temporary
  // file for a writer that reopens it; throws on failure.
  void close();
  // Closes and renames onto the target; throws on failure (the temporary
  // file is removed).
  void commit();
  // Closes and removes the temporary file: the output is incomplete.
  void discard();

 private:
  std::string target_, temp_;
  std::FILE* file_ = nullptr;
  bool done_ = false;
};

}  // namespace fylkio
