// Outputs that appear only when they are complete.  This is the one
// write-beside-then-rename of the programs: the converter's output, its grid
// exports and gtx2luv's height grids go through OutputFile; the GIS datasets
// of fylktrans vector and export-layers (one or several files each, written
// by GDAL) through OutputFolder.  Both share one registry of what is still
// unfinished: the handler of SIGINT, SIGTERM and SIGHUP removes every
// temporary file and every staging folder with its contents, then the
// program ends by the signal.
//
// OutputFile: written under a temporary name in the target's folder
// (.NAME.XXXXXX.part) and renamed onto the target by commit(); removed when
// the writer gives up, throws, or a signal stops the program before that.  A
// symbolic link is followed, so the file it names is replaced; a replaced
// file keeps its permissions, a new one gets 0666 less the umask.  A target
// that exists and is not a regular file (a device, a pipe) is written
// directly, once, with no temporary file, when the writer allows it
// (WriteThrough), and refused otherwise (RegularOnly).
//
// OutputFolder: a fresh hidden folder beside the target
// (.NAME.part.XXXXXX/) in which a writer creates the target under its own
// name, with whatever files beside it its format needs (a Shapefile's .shx,
// .dbf, .prj); commit() makes every file durable (fsync), renames each entry
// of the folder beside the target (a file it replaces gives it its
// permissions), removes the files of the replaced dataset that the new one
// does not replace, and removes the folder; when a rename fails, the files
// already replaced are put back.  A symbolic link is followed as by
// OutputFile; a target that exists and is not a regular file is refused.
#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace fylkio {

// What a target that exists and is not a regular file gets.
enum class NonRegular { WriteThrough, RegularOnly };

// A target that cannot be written at all (a directory, a non-regular file
// the writer refuses): the caller's mistake rather than the system's.
struct UnsuitableTarget : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a path that exists and is not a regular file is, in words ("a
// directory", "a character device", "a FIFO", ...); "" for a regular file
// or a path that does not exist.  A symbolic link is followed.
std::string non_regular_kind(const std::string& path);

// Checks that `target` can be written as `policy` allows, without opening
// it: throws UnsuitableTarget for a directory or a refused non-regular
// file, std::runtime_error when a temporary file cannot be made beside a
// regular or new target.  (A pipe opened and closed here would give its
// reader an end of file before the real output.)
void check_target(const std::string& target, NonRegular policy = NonRegular::WriteThrough);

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
  // Closes, makes the file durable and renames it onto the target; throws
  // on failure (the temporary file is removed).
  void commit();
  // Closes and removes the temporary file: the output is incomplete.
  void discard();

 private:
  std::string target_, temp_;
  std::FILE* file_ = nullptr;
  bool done_ = false;
};

class OutputFolder {
 public:
  // Creates the staging folder beside `target`; throws UnsuitableTarget
  // when the target exists and is not a regular file, std::runtime_error
  // with the reason when its folder cannot be written.
  explicit OutputFolder(const std::string& target);
  ~OutputFolder();  // removes the staging folder and its contents unless committed
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // The target, through a symbolic link to the file it names.
  const std::string& target() const { return target_; }
  // Where the writer creates the target: the staging folder / its name.
  std::string path() const;
  // The names of the entries written so far (files or folders), sorted.
  std::vector<std::string> entries() const;
  // Where an entry goes: the target's folder / name.
  std::string destination(const std::string& entry) const;

  // Makes every file durable, renames each entry beside the target (an
  // existing file of that name is replaced), then removes the files of
  // `superseded` (the replaced dataset's files) that no entry replaced, and
  // the staging folder.  Throws std::runtime_error on failure: the entries
  // not yet moved are removed with the folder.
  void commit(const std::vector<std::string>& superseded = {});
  // Removes the staging folder and what is in it.
  void discard();

 private:
  std::string target_, folder_;
};

}  // namespace fylkio
