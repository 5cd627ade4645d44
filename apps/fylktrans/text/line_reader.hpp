// Reading the lines of an input, from a file descriptor.
//
// A line ends at LF, at CR LF or at a CR alone (files from old Macintosh
// programs and some exports), and at the end of the input.  A line longer
// than kMaxLineBytes is not kept: the reader reports it as too long and the
// caller stops reading that input, so that a file without line ends
// (/dev/zero, a binary file) cannot take memory without bound.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fylktrans {

inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;  // 16 MiB

class LineReader {
 public:
  enum class Status { Line, End, TooLong, ReadError };

  explicit LineReader(int fd) : fd_(fd), buffer_(1 << 16) {}

  // The next line, without its line end, in *line.  ReadError leaves the
  // system's error in errno.
  Status next(std::string* line);
  // Bytes consumed so far, line ends included.
  std::size_t bytes() const { return consumed_; }
  // True when more input can be read without waiting for it (buffered, or
  // ready on the descriptor, or its end reached).
  bool ready() const;

 private:
  bool fill();  // false at the end of the input or on an error (error_ set)

  int fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  std::size_t consumed_ = 0;
  bool skip_lf_ = false;  // the last line ended in CR: a LF right after it belongs to it
  bool error_ = false;
};

}  // namespace fylktrans
