// Running a program as a user runs it: its standard input from a text or a
// file, its standard output and error kept as text, in a chosen working
// folder and with chosen changes to its environment.  The files of each run
// live in a scratch folder of the test process, removed when it ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace fylktest {

// How a program ended and what it wrote.
struct Outcome {
  int status = -1;        // exit status, or minus the signal that ended it
  bool signaled = false;  // ended by a signal (a crash)
  std::string out, err;
};

// One run of a program.
struct ProgramRun {
  std::string program;            // path of the program
  std::vector<std::string> args;  // its arguments, without the program's name
  std::string input;              // standard input, unless stdin_file is given
  std::string stdin_file;         // standard input from this file (a folder gives a read error)
  std::string folder;             // working folder; the scratch folder when empty
  std::vector<std::string> unset_env;                      // variables removed
  std::vector<std::pair<std::string, std::string>> set_env;  // then variables set
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// A scratch folder of this test process, under /tmp; removed when the
// process ends.
const std::string& scratch();

Outcome run_program(const ProgramRun& run);

}  // namespace fylktest
