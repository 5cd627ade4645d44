#include "stream.hpp"

#include <cerrno>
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

// A message about a line: it goes out where the output had reached before
// that line, as when each line is written at once.
struct Message {
  std::size_t out_before, err_begin, err_end;
};

// The output of one block: the text of its lines and its messages.
struct Finished {
  std::string out, err;
  std::vector<Message> messages;
  std::uintmax_t lines = 0;
  std::uintmax_t bytes = 0;  // of the input consumed up to the block's end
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
  std::string take() {
    std::fclose(stream_);
    stream_ = nullptr;
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

class Pipeline {
 public:
  Pipeline(LineReader& in, std::FILE* out, Progress& progress, const LineConverter& convert,
           int workers)
      : in_(in), out_(out), progress_(progress), convert_(convert),
        window_(kWindow * static_cast<std::size_t>(workers)) {}

  int task(std::size_t ticket, int worker) {
    try {
      return run(ticket, worker);
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
      }
      turn_.notify_all();
      throw;
    }
  }

  StreamResult result() const { return {lines_read_, status_, error_}; }

 private:
  int run(std::size_t ticket, int worker) {
    std::vector<std::string> lines;
    std::uintmax_t first = 0, bytes = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      turn_.wait(lock, [&] {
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
    turn_.notify_all();

    Finished done;
    done.lines = lines.size();
    done.bytes = bytes;
    if (!lines.empty()) {
      MemoryStream out, err;
      for (std::size_t k = 0; k < lines.size(); ++k) {
        const long out_before = std::ftell(out.get()), err_before = std::ftell(err.get());
        convert_(worker, lines[k], first + k, out.get(), err.get());
        const long err_after = std::ftell(err.get());
        if (err_after != err_before)
          done.messages.push_back({static_cast<std::size_t>(out_before),
                                   static_cast<std::size_t>(err_before),
                                   static_cast<std::size_t>(err_after)});
      }
      done.out = out.take();
      done.err = err.take();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.emplace(ticket, std::move(done));
      for (auto it = finished_.find(next_write_); it != finished_.end();
           it = finished_.find(next_write_)) {
        write(it->second);
        finished_.erase(it);
        ++next_write_;
      }
    }
    turn_.notify_all();
    return lines.empty() ? FYLKBATCH_TASK_STOP : FYLKBATCH_TASK_CONTINUE;
  }

  // The next lines of the input, up to a block; sets end_ at the end.
  // Returns the input's bytes consumed after them.
  std::uintmax_t read_block(std::vector<std::string>& lines) {
    const std::size_t start = in_.bytes();
    std::string text;
    while (lines.size() < kBlockLines && in_.bytes() - start < kBlockBytes) {
      const LineReader::Status status = in_.next(&text);
      if (status != LineReader::Status::Line) {
        end_ = true;
        status_ = status;
        error_ = status == LineReader::Status::ReadError ? errno : 0;
        break;
      }
      if (lines_read_ + lines.size() == 0 && text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);  // UTF-8 mark
      lines.push_back(std::move(text));
      // A block ends early where the input has nothing more ready (a user
      // typing at a terminal gets each line's answer at once).
      if (!in_.ready()) break;
    }
    return in_.bytes();
  }

  void write(const Finished& f) {
    std::size_t written = 0;
    for (const Message& m : f.messages) {
      std::fwrite(f.out.data() + written, 1, m.out_before - written, out_);
      written = m.out_before;
      progress_.clear();
      std::fwrite(f.err.data() + m.err_begin, 1, m.err_end - m.err_begin, stderr);
      std::fflush(stderr);
    }
    std::fwrite(f.out.data() + written, 1, f.out.size() - written, out_);
    lines_written_ += f.lines;
    if (f.lines > 0) progress_.update(f.bytes, lines_written_);
  }

  LineReader& in_;
  std::FILE* out_;
  Progress& progress_;
  const LineConverter& convert_;
  const std::size_t window_;

  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t next_read_ = 0, next_write_ = 0;
  bool aborted_ = false;
  // Touched by the reading ticket only.
  bool end_ = false;
  LineReader::Status status_ = LineReader::Status::End;
  int error_ = 0;
  std::uintmax_t lines_read_ = 0;
  std::uintmax_t lines_written_ = 0;
  std::map<std::size_t, Finished> finished_;
};

}  // namespace

StreamResult convert_stream(fylkbatch::Engine& engine, LineReader& in, std::FILE* out,
                            Progress& progress, const LineConverter& convert) {
  Pipeline pipeline(in, out, progress, convert, engine.workers());
  engine.run(SIZE_MAX, [&](std::size_t ticket, int worker) { return pipeline.task(ticket, worker); });
  return pipeline.result();
}

}  // namespace fylktrans
