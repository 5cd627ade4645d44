// Shared parts of the libFuzzer targets: decoding fuzz bytes into arguments,
// guarded output buffers, the checks every entry point must pass, and the
// known conversions that show the module state still usable.
//
// Every target links the objects of one deliverable directly and calls its
// exported entry points by their C names, exactly as a host does through the
// shared library.  The module state lives for the whole fuzzing run, as it
// does in a host that keeps the library loaded: each input starts where the
// previous one left the state, and ends by putting back what it changed
// through the interface (EkstrapktOff, InitLuTrans of the reference grid)
// and checking the known conversions bit for bit.
//
// A failed check prints what failed and aborts, which libFuzzer reports as a
// crash and saves the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fylk.h"

namespace fuzz {

[[noreturn]] void fail(const char* file, int line, const char* condition, const std::string& what);

#define FUZZ_CHECK(condition, what)                                        \
  do {                                                                     \
    if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, #condition, (what)); \
  } while (0)

// Text for a failure message.
std::string describe(double v);
std::string describe(const void* bytes, std::size_t size);

// The fuzz bytes, read front to back; past the end every read gives zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  std::size_t remaining() const { return empty() ? 0 : size_ - at_; }

  std::uint8_t byte();
  std::uint16_t u16();
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::int32_t i32();
  double raw_double();
  std::string bytes(std::size_t count);
  std::string rest() { return bytes(remaining()); }

  // A coordinate: mostly near base (within about spread), sometimes one of
  // the special values (NaN, infinities, zeros, subnormals, the largest
  // doubles), a power of ten from 1e-320 to 1e308, or any bit pattern.
  double real(double base, double spread);

  // An int16 code: mostly one of the listed values, otherwise any int16.
  std::int16_t code(std::initializer_list<std::int16_t> usual);

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// count objects of type T on the heap between two canaries of 32 bytes.  A
// write outside the objects but inside the block changes a canary (check);
// a write outside the block is caught by AddressSanitizer.
template <class T, std::size_t count = 1>
class Guarded {
 public:
  static constexpr std::size_t kCanary = 32;
  static constexpr std::size_t kBytes = sizeof(T) * count;

  explicit Guarded(const T& fill = T{}) : block_(new unsigned char[kCanary + kBytes + kCanary]) {
    for (std::size_t k = 0; k < kCanary; ++k) {
      block_[k] = canary_byte(k);
      block_[kCanary + kBytes + k] = canary_byte(k + kCanary);
    }
    for (std::size_t k = 0; k < count; ++k) std::memcpy(block_.get() + kCanary + k * sizeof(T), &fill, sizeof(T));
  }
  T* get() { return reinterpret_cast<T*>(block_.get() + kCanary); }
  const T* get() const { return reinterpret_cast<const T*>(block_.get() + kCanary); }
  T& operator*() { return *get(); }
  const T& operator*() const { return *get(); }
  T& operator[](std::size_t k) { return get()[k]; }
  const T& operator[](std::size_t k) const { return get()[k]; }

  bool canaries_intact() const {
    for (std::size_t k = 0; k < kCanary; ++k)
      if (block_[k] != canary_byte(k) || block_[kCanary + kBytes + k] != canary_byte(k + kCanary))
        return false;
    return true;
  }
  // The objects' bytes are those of fill (nothing was written).
  bool untouched(const T& fill) const {
    for (std::size_t k = 0; k < count; ++k)
      if (std::memcmp(block_.get() + kCanary + k * sizeof(T), &fill, sizeof(T)) != 0) return false;
    return true;
  }

 private:
  static unsigned char canary_byte(std::size_t k) { return static_cast<unsigned char>(0xa5 ^ (k * 29)); }
  std::unique_ptr<unsigned char[]> block_;
};

#define FUZZ_CHECK_CANARIES(guarded, what) FUZZ_CHECK((guarded).canaries_intact(), std::string("canary of ") + (what))

// An input text of exactly size characters on the heap, so that reading past
// it is caught (size 0 gives a zero-length block).
class HeapText {
 public:
  explicit HeapText(std::string_view text)
      : size_(text.size()), chars_(new char[text.size() == 0 ? 0 : text.size()]) {
    std::memcpy(chars_.get(), text.data(), text.size());
  }
  const char* data() const { return chars_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> chars_;
};

// A value that no entry point writes, to see whether an output was touched.
inline constexpr double kUntouched = -7.25e99;
inline constexpr std::int16_t kUntouched16 = -12345;
inline constexpr std::int32_t kUntouched32 = -123456789;

bool finite3(double a, double b, double c);
bool same_bits(double a, double b);

// The error codes a transformation may return (fylk.h's table); quality
// classes only in fylkren.
bool documented_transformation_code(std::int32_t code, bool renovated);

// Which deliverable this target is linked with.
bool renovated();

// ---- Entry-point calls with their checks ---------------------------------

// One call of a transformation or utility entry point decoded from the
// input (the first byte chooses the entry point), made through guarded
// buffers and checked: the documented codes, finite outputs for every
// delivered result, outputs left alone where the design says so, canaries.
void fuzz_one_call(Input& in);

// A transformation through the county formula or the height model, with
// arguments decoded from the input; same checks.  Used by the file targets
// after they have changed the state.
void fuzz_one_transformation(Input& in);

// TaviTrans and GeoTrans with given arguments, checked as above.
void checked_tavi(std::int16_t from, double n, double e, double h, std::int16_t to);
void checked_geo(std::int16_t from_type, std::int16_t from_zone, double n, double e, double h,
                 std::int16_t to_type, std::int16_t to_zone);
void checked_gdec(double lat, double lon);

// ---- Module state ---------------------------------------------------------

// A fresh temporary directory for the files of this run, removed at exit.
const std::string& work_dir();
std::string work_file(const std::string& name);
void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
// The path of the reference height grid (a copy of data/LUVREF96.BIN in the
// work directory).
const std::string& reference_grid();

// Makes a directory current for the lifetime of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string previous_;
};

// Names the reference grid with InitLuTrans (checked to give 0).
void use_reference_grid();

// Called once from LLVMFuzzerInitialize: names the reference grid and
// records the results of the known conversions on the fresh state.
void initialise();

// Puts back the state an input may have changed (extra points off, the
// reference grid) and checks that the known conversions give their recorded
// results bit for bit.
void restore_and_check_state();

}  // namespace fuzz
