// A progress bar on standard error for long inputs.  It is drawn only when
// standard error is a terminal and the converted points do not go to that
// terminal, and only once the input is long: a regular file of 1 MiB or
// more (with a percentage), or 50000 lines of a stream (a line count).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace fylktrans {

class Progress {
 public:
  // allowed: the terminal conditions hold and the user did not ask for quiet.
  Progress(bool allowed, std::uintmax_t total_bytes, std::string name);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void update(std::uintmax_t bytes, std::uintmax_t lines);
  void finish();  // removes the bar
  void clear();   // removes the bar until the next update draws it again

 private:
  bool allowed_;
  bool shown_ = false;
  std::uintmax_t total_;
  std::string name_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace fylktrans
