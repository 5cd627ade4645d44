/*
 * Cuts the bytes of a descriptor into lines through one fixed buffer. next consumes the span from
 * begin_ to end_ and calls fill only when it is empty, so a line longer than the buffer is
 * gathered piece by piece. The span and skip_lf_ carry over between calls.
 */
#include "line_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fylktrans {

bool LineReader::fill() {
  begin_ = 0;
  end_ = 0;
  for (;;) {
    const ssize_t got = read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      end_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    error_ = got < 0;
    return false;
  }
}

LineReader::Status LineReader::next(std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    if (begin_ == end_ && !fill()) {
      if (error_) return Status::ReadError;
      return any ? Status::Line : Status::End;
    }
    // Tested after the refill, so a CR LF split between two reads still counts as one line end.
    if (skip_lf_) {
      skip_lf_ = false;
      if (buffer_[begin_] == '\n') {
        ++begin_;
        ++consumed_;
        continue;
      }
    }
    any = true;
    const char* start = buffer_.data() + begin_;
    std::size_t n = end_ - begin_;
    const char* stop = static_cast<const char*>(std::memchr(start, '\n', n));
    // CR is sought only before the LF: in "a\r\nb" the CR at 1 precedes the LF at 2, so the line
    // is "a".
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', stop ? stop - start : n));
    if (cr) stop = cr;
    const std::size_t take = stop ? static_cast<std::size_t>(stop - start) : n;
    if (line->size() + take > kMaxLineBytes) {
      // Consume what was looked at; the caller stops reading this input.
      begin_ += take;
      consumed_ += take;
      line->clear();
      return Status::TooLong;
    }
    line->append(start, take);
    begin_ += take;
    consumed_ += take;
    if (stop) {
      ++begin_;
      ++consumed_;
      skip_lf_ = *stop == '\r';
      return Status::Line;
    }
  }
}

bool LineReader::ready() const {
  if (begin_ < end_) return true;
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

}  // namespace fylktrans
