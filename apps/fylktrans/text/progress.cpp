/*
 * Draws one status line on standard error and rewrites it in place after a carriage return. shown_
 * links the methods: update sets it, and clear erases only when it is set. finish also turns
 * allowed_ off, so later updates draw nothing.
 */
#include "progress.hpp"

#include <algorithm>
#include <cstdio>

namespace fylktrans {
namespace {
constexpr std::uintmax_t kLongFile = 1u << 20;
constexpr std::uintmax_t kLongStream = 50000;
constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kWidth = 40;
}  // namespace

Progress::Progress(bool allowed, std::uintmax_t total_bytes, std::string name)
    : allowed_(allowed), total_(total_bytes), name_(std::move(name)) {}

Progress::~Progress() { finish(); }

void Progress::update(std::uintmax_t bytes, std::uintmax_t lines) {
  if (!allowed_) return;
  if (!shown_ && !(total_ >= kLongFile || (total_ == 0 && lines >= kLongStream))) return;
  const auto now = std::chrono::steady_clock::now();
  // After clear, shown_ is false, so the next update redraws without waiting out the interval.
  if (shown_ && now - last_ < kInterval) return;
  last_ = now;
  shown_ = true;
  if (total_ > 0) {
    const double fraction = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(total_));
    const int filled = static_cast<int>(fraction * kWidth);
    // The literal must hold kWidth characters: at half the input, 20 of them are printed and 20
    // blanks pad the rest.
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%  %ju lines", name_.c_str(), filled,
                 "########################################", kWidth - filled, "",
                 static_cast<int>(fraction * 100), lines);
  } else {
    std::fprintf(stderr, "\r%s  %ju lines", name_.c_str(), lines);
  }
  std::fflush(stderr);
}

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void Progress::finish() {
  clear();
  allowed_ = false;
}

}  // namespace fylktrans
