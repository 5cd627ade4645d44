// Converting one input stream on the workers of a batch engine, in bounded
// memory, with the output in input order.
//
// The input is cut into blocks of lines (a block ends early where no more
// input is ready, as at a terminal).  A worker takes the next block
// number, reads that block when the block before it has been read (the
// reading goes round in order), converts it with its own loads into a
// block of output, and writes every finished block whose turn has come;
// blocks finished early wait in a small store.  A worker does not start
// reading a block more than kWindow blocks per worker ahead of the last
// block written, so at most that many blocks are held at any time, however
// long the input.  With one worker the whole run stays in the calling
// thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fylkbatch.h"
#include "line_reader.hpp"
#include "progress.hpp"

namespace fylktrans {

// Converts one line, number `number` of the input, on `worker`: its output
// goes to out, a message about it to err.  A block's output and messages are
// written in the order the lines would have written them one by one.
using LineConverter = std::function<void(int worker, std::string& line, std::uintmax_t number,
                                         std::FILE* out, std::FILE* err)>;

struct StreamResult {
  std::uintmax_t lines = 0;                            // lines read
  LineReader::Status end = LineReader::Status::End;    // or TooLong, ReadError
  int error = 0;                                       // errno of a ReadError
};

// Reads `in` to its end, or to a line too long or a read error (a UTF-8
// byte-order mark of the first line is dropped), converting on the engine's
// workers and writing to out and to standard error in input order; progress
// is updated as blocks are written, and cleared before their messages.
// Throws when a block cannot be converted.
StreamResult convert_stream(fylkbatch::Engine& engine, LineReader& in, std::FILE* out,
                            Progress& progress, const LineConverter& convert);

}  // namespace fylktrans
