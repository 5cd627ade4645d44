/*
 * Converts an input stream block by block on several workers while keeping the output in input
 * order. Each ticket waits its turn to read, converts its block into memory alongside the others,
 * then parks the result in a map, from which blocks are written strictly by ticket number. One
 * mutex and one condition variable guard the shared counters that order both ends. A failure in
 * one ticket sets a flag that wakes and ends those still waiting.
 */
#include "stream.hpp"

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

namespace fylktrans {
namespace {

constexpr std::size_t kBlockLines = 2048;
constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::size_t kWindow = 4;  // blocks per worker between reading and writing

// The output of one block: the text of its lines and its messages.
struct Finished {
  std::string out, err;
  std::uintmax_t lines = 0, bytes = 0;
};

// Text written by a FILE* into memory.
class MemoryStream {
 public:
  MemoryStream() : stream_(open_memstream(&data_, &size_)) {
    if (!stream_) throw std::runtime_error("cannot open a memory stream");
  }
  ~MemoryStream() {
    if (stream_) std::fclose(stream_);
    std::free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  std::FILE* get() const { return stream_; }
  // Closing comes first because data_ and size_ are final only once the stream is flushed or
  // closed. Clearing stream_ keeps the destructor from closing it again, so this can be called
  // once only.
  std::string take() {
    std::fclose(stream_);
    stream_ = nullptr;
    return std::string(data_, size_);
  }

 private:
  // Declared ahead of stream_: members initialise in this order, and a later initialiser would
  // overwrite what open_memstream stored here.
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

class Pipeline {
 public:
  Pipeline(std::istream& in, std::FILE* out, Progress& progress, const BlockConverter& convert,
           int workers)
      : in_(in), out_(out), progress_(progress), convert_(convert),
        window_(kWindow * static_cast<std::size_t>(workers)) {}

  int task(std::size_t ticket, int worker) {
    try {
      return run(ticket, worker);
    } catch (...) {
      {
        // Without this flag, tickets waiting behind the failed one would sleep forever, since its
        // counter may never advance.
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
      }
      turn_.notify_all();
      throw;
    }
  }

  StreamResult result() const { return {lines_read_, read_error_}; }

 private:
  int run(std::size_t ticket, int worker) {
    std::vector<std::string> lines;
    std::uintmax_t first = 0, bytes = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      turn_.wait(lock, [&] {
        // The window bounds the finished blocks held in memory. With 8 workers it is 32, so ticket
        // 32 cannot read until block 0 is written.
        return aborted_ || (next_read_ == ticket && ticket - next_write_ < window_);
      });
      if (aborted_) return FYLKBATCH_TASK_FAIL;
      first = lines_read_ + 1;
      // Reading is this ticket's alone until next_read_ moves on.
      lock.unlock();
      if (!end_) bytes = read_block(lines);
      lock.lock();
      lines_read_ += lines.size();
      ++next_read_;
    }
    // Waiters want different tickets, so all are woken; waking just one could pick a thread that
    // cannot proceed.
    turn_.notify_all();

    Finished done;
    done.lines = lines.size();
    done.bytes = bytes;
    if (!lines.empty()) {
      MemoryStream out, err;
      convert_(worker, lines, first, out.get(), err.get());
      done.out = out.take();
      done.err = err.take();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.emplace(ticket, std::move(done));
      // Whoever supplies the missing block writes the whole run behind it. If tickets 1 and 2
      // finish first they stay parked; when 0 arrives, this loop writes 0, 1 and 2 and leaves
      // next_write_ at 3.
      for (auto it = finished_.find(next_write_); it != finished_.end();
           it = finished_.find(next_write_)) {
        write(it->second);
        finished_.erase(it);
        ++next_write_;
      }
    }
    turn_.notify_all();
    // A short last block still returns CONTINUE; the next ticket finds end_ set, reads nothing and
    // returns STOP.
    return lines.empty() ? FYLKBATCH_TASK_STOP : FYLKBATCH_TASK_CONTINUE;
  }

  // The next lines of the input, up to a block; sets end_ at the end.
  std::uintmax_t read_block(std::vector<std::string>& lines) {
    std::uintmax_t bytes = 0;
    std::string text;
    while (lines.size() < kBlockLines && bytes < kBlockBytes) {
      if (!std::getline(in_, text)) {
        end_ = true;
        read_error_ = in_.bad();
        break;
      }
      // Counted before the mark is stripped, with one added for the newline that getline drops.
      bytes += text.size() + 1;
      if (lines_read_ + lines.size() == 0 && text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);  // UTF-8 mark
      lines.push_back(std::move(text));
      // A block ends early where the input has nothing more ready (a user
      // typing at a terminal gets each line's answer at once).
      if (in_.rdbuf()->in_avail() <= 0) break;
    }
    return bytes;
  }

  // Called with mutex_ held, which keeps blocks whole and the running totals consistent.
  void write(const Finished& f) {
    if (!f.err.empty()) {
      std::fwrite(f.err.data(), 1, f.err.size(), stderr);
      std::fflush(stderr);
    }
    if (!f.out.empty()) std::fwrite(f.out.data(), 1, f.out.size(), out_);
    lines_written_ += f.lines;
    bytes_written_ += f.bytes;
    if (f.lines > 0) progress_.update(bytes_written_, lines_written_);
  }

  std::istream& in_;
  std::FILE* out_;
  Progress& progress_;
  const BlockConverter& convert_;
  const std::size_t window_;

  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t next_read_ = 0, next_write_ = 0;
  bool aborted_ = false;
  bool end_ = false, read_error_ = false;  // touched by the reading ticket only
  std::uintmax_t lines_read_ = 0;
  std::uintmax_t lines_written_ = 0, bytes_written_ = 0;
  std::map<std::size_t, Finished> finished_;
};

}  // namespace

StreamResult convert_stream(fylkbatch::Engine& engine, std::istream& in, std::FILE* out,
                            Progress& progress, const BlockConverter& convert) {
  Pipeline pipeline(in, out, progress, convert, engine.workers());
  // The number of blocks is unknown beforehand, so the end comes from a task's return value, not
  // from the ticket limit.
  engine.run(SIZE_MAX, [&](std::size_t ticket, int worker) { return pipeline.task(ticket, worker); });
  return pipeline.result();
}

}  // namespace fylktrans
