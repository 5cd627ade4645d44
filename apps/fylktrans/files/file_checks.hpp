// Facts about the files a conversion reads and writes, found before any of
// them is opened for writing.
//
//   - The output (-o) must not be one of the files the run reads: an input
//     (standard input included), the height grid, the extra-points file,
//     lutrfnor.ini or a loaded library.  Files are the same when they have
//     the same device and inode, so any path, symbolic link or hard link to
//     an input is found.
//   - Why a file that the library could not read is unreadable, in words
//     ("is a directory", "Permission denied"), for the messages.
#pragma once

#include <string>
#include <vector>

namespace fylktrans {

// A file the run reads: what it is ("input", "height grid", ...) and its
// path; "-" is standard input.
struct ReadFile {
  std::string role;
  std::string path;
};

// A message naming the clash when output is the same file as one of reads,
// "" when it is none of them (or does not exist yet).
std::string output_clash(const std::string& output, const std::vector<ReadFile>& reads);

// Why path cannot be read as a file: "is a directory", "no such file", the
// system's reason; "" when it opens for reading.
std::string unreadable_reason(const std::string& path);

}  // namespace fylktrans
