/*
 * Starts a program in a forked child with redirected standard streams, waits for it, and returns
 * its exit and captured text as an Outcome. The texts travel through files in the scratch()
 * folder, named by process id and a serial number and deleted once read. The serial is a plain
 * static, so calls within one process must not overlap.
 */
#include "program_run.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fylktest {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const std::string& scratch() {
  struct Folder {
    std::string path;
    Folder() {
      char name[] = "/tmp/fylk-test-XXXXXX";
      // mkdtemp fills in the X's of the array in place, so it must be writable.
      const char* made = mkdtemp(name);
      if (!made) std::abort();
      path = made;
    }
    ~Folder() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

Outcome run_program(const ProgramRun& run) {
  // The runner's own files are hidden in the scratch folder, never in the
  // program's working folder, whose contents a test may check.
  static int serial = 0;
  const std::string base = scratch() + "/.run" + std::to_string(getpid()) + "-" +
                           std::to_string(serial++);
  const bool own_input = run.stdin_file.empty();
  if (own_input) write_file(base + ".in", run.input);
  const std::string in_file = own_input ? base + ".in" : run.stdin_file;
  const std::string folder = run.folder.empty() ? scratch() : run.folder;
  // Everything the child needs is made before the fork.
  std::vector<char*> argv{const_cast<char*>(run.program.c_str())};
  for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return Outcome{-1, false, "", "fork failed"};
  if (pid == 0) {
    // A relative stdin_file is resolved against the caller's working folder, because this open
    // comes before the chdir.
    const int in = open(in_file.c_str(), O_RDONLY);
    const int out = open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the static destructors: a normal exit here would run ~Folder in the child and
    // delete the parent's scratch folder. 126 reports a failed set-up, 127 below a failed execv.
    if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& name : run.unset_env) unsetenv(name.c_str());
    for (const auto& [name, value] : run.set_env) setenv(name.c_str(), value.c_str(), 1);
    execv(run.program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome r;
  r.signaled = WIFSIGNALED(status);
  // Exit status 2 gives 2; death by SIGTERM gives -15.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : r.signaled ? -WTERMSIG(status) : -1;
  r.out = read_file(base + ".out");
  r.err = read_file(base + ".err");
  std::error_code ec;
  for (const char* ext : {".in", ".out", ".err"}) fs::remove(base + ext, ec);
  return r;
}

}  // namespace fylktest
