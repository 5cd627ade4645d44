// An output file that appears only when it is complete: written under a
// temporary name in the target's folder and renamed onto the target by
// commit(); removed when the writer gives up (or throws) before that.
#pragma once

#include <cstdio>
#include <string>

namespace fylktrans {

class OutputFile {
 public:
  // Creates the temporary file beside `target`; throws std::runtime_error
  // with the reason when the folder cannot be written.
  explicit OutputFile(const std::string& target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary name, for writers that open the file themselves.
  const std::string& temporary() const { return temp_; }
  // The open stream (closed by close() or commit()).
  std::FILE* stream() const { return file_; }
  // Writes bytes; throws on a failed write.
  void write(const void* bytes, std::size_t size);
  // Closes the stream, keeping the temporary file for a writer that reopens it.
  void close();
  // Closes and renames onto the target; throws on failure (the temporary
  // file is removed).
  void commit();

 private:
  std::string target_, temp_;
  std::FILE* file_ = nullptr;
  bool done_ = false;
};

}  // namespace fylktrans
