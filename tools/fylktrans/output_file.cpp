// OutputFile: see output_file.hpp.
#include "output_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fylktrans {

OutputFile::OutputFile(const std::string& target) : target_(target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (target.empty()) throw std::runtime_error("no output file named");
  if (fs::is_directory(target, ec)) throw std::runtime_error(target + ": is a directory");
  const fs::path folder = fs::path(target).parent_path();
  const fs::path base = fs::path(target).filename();
  // The temporary file lies in the target's own folder because rename cannot move a file between
  // file systems. For the target out/a.bin the template is out/.a.bin.XXXXXX, and mkstemp replaces
  // the X's in place.
  std::string name = ((folder.empty() ? fs::path(".") : folder) / ("." + base.string() + ".XXXXXX")).string();
  const int fd = mkstemp(name.data());
  if (fd < 0)
    throw std::runtime_error("cannot write " + target + ": " + std::strerror(errno));
  temp_ = name;
  file_ = fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    std::remove(temp_.c_str());
    throw std::runtime_error("cannot write " + target + ": " + std::strerror(errno));
  }
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
  // This also covers a failed commit(), since done_ is set only after the rename has succeeded.
  if (!done_) std::remove(temp_.c_str());
}

void OutputFile::write(const void* bytes, std::size_t size) {
  if (!file_ || std::fwrite(bytes, 1, size, file_) != size)
    throw std::runtime_error("cannot write " + target_ + ": " + std::strerror(errno));
}

void OutputFile::close() {
  if (!file_) return;
  const bool ok = std::fclose(file_) == 0;
  // Cleared before the result is looked at: fclose ends the stream even when it fails, so the
  // destructor must not close it again.
  file_ = nullptr;
  if (!ok) throw std::runtime_error("cannot write " + target_ + ": " + std::strerror(errno));
}

void OutputFile::commit() {
  close();
  // mkstemp makes the file readable by its owner only; give it the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  ::chmod(temp_.c_str(), 0666 & ~mask);
  if (std::rename(temp_.c_str(), target_.c_str()) != 0)
    throw std::runtime_error("cannot write " + target_ + ": " + std::strerror(errno));
  done_ = true;
}

}  // namespace fylktrans
