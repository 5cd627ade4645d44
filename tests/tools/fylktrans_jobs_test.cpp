// The converter on several threads and its output file: --jobs N writes the
// very bytes of --jobs 1 (output, messages, summary, exit status) for every
// kind of job and input; -o puts the file in place only when the run is
// complete, and a failed run or one stopped by SIGINT or SIGTERM leaves no
// file there and no temporary file beside it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "grid_fixture.hpp"
#include "loaded_library.hpp"
#include "program_run.hpp"

namespace fylktest {
namespace {

namespace fs = std::filesystem;

// Runs the converter in `dir` with standard input from the file `input`
// (a folder gives a read error) and the environment changes given.
Outcome run(const TempDir& dir, const std::vector<std::string>& args, const std::string& input,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return run_program({.program = FYLKTRANS_PATH,
                      .args = args,
                      .stdin_file = input,
                      .folder = dir.path().string(),
                      .unset_env = {"FYLK_LIBRARY_DIR", "FYLK_DATA_DIR"},
                      .set_env = env});
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The files in a folder.
std::vector<std::string> files_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A survey file of `count` lines on MRB 1948 axis 1: labelled and
// unlabelled points, points outside the county, unreadable lines, comments
// and blank lines, extra fields; a byte-order mark on the first line.
std::string survey(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> n(-30000, 230000), e(-115000, 90000), h(0, 900);
  std::ostringstream s;
  s << "\xEF\xBB\xBF# survey\n";
  char line[160];
  for (std::size_t i = 1; i < count; ++i) {
    switch (rng() % 40) {
      case 0: s << "Bad" << i << " 6499251 abc\n"; continue;
      case 1: s << "\n"; continue;
      case 2: s << "# comment " << i << "\n"; continue;
      case 3: s << "Far" << i << " 900000 0 0\n"; continue;
      case 4: s << "Short" << i << " 1000\n"; continue;
      default: break;
    }
    if (rng() % 3 == 0) {
      std::snprintf(line, sizeof line, "%.3f,%.3f,%.2f,extra%zu\n", n(rng), e(rng), h(rng), i);
    } else {
      std::snprintf(line, sizeof line, "P%zu %.3f %.3f %.2f  # note\n", i, n(rng), e(rng), h(rng));
    }
    s << line;
  }
  return s.str();
}

TEST(ConverterJobs, EveryNumberOfJobsWritesTheBytesOfOneJob) {
  TempDir dir;
  const std::string points = dir.file("points.txt"), more = dir.file("more.txt");
  std::ofstream(points, std::ios::binary) << survey(21000, 1);
  std::ofstream(more, std::ios::binary) << survey(3000, 2);
  const std::string extra = source_dir() + "/examples/extra_points_pne.txt";
  const std::string grid = source_dir() + "/data/LUVREF96.BIN";
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"fylkold, long file", {"--from", "1", "--to", "22", points}},
      {"fylkren from standard input and two files", {"--basis", "renovated", "--from", "1", "--to", "84",
        "--out-angles", "dms", more, "-", more}},
      {"both, common points, header", {"--basis", "both", "--from", "1", "--to", "22",
        "--common-points", "--header", more}},
      {"types with the zone chosen, extra points alone", {"--basis", "renovated", "--from-type",
        "4:1", "--to-type", "7", "--extra-points", extra, "--extra-mode", "replace", more}},
      {"geocentric through the height model", {"--from-type", "4:1", "--to-type", "8",
        "--height-model", grid, more}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome one = run(dir, with(c.args, {"--jobs", "1"}), more);
    EXPECT_EQ(one.status, 1);  // the survey has failed points and unreadable lines
    EXPECT_NE(one.err.find("unreadable lines"), std::string::npos) << one.err;
    for (const char* jobs : {"2", "7", "16"}) {
      const Outcome many = run(dir, with(c.args, {"--jobs", jobs}), more);
      EXPECT_EQ(many.status, one.status) << jobs;
      EXPECT_TRUE(many.out == one.out) << jobs << " jobs: the output differs";
      EXPECT_EQ(many.err, one.err) << jobs;
    }
    // The default, one job per core, is the same too.
    const Outcome all = run(dir, c.args, more);
    EXPECT_TRUE(all.out == one.out);
    EXPECT_EQ(all.err, one.err);
  }
}

TEST(ConverterJobs, BadJobCountsAndLoadsThatCannotBeMadeStopBeforeAnyPoint) {
  TempDir dir;
  const std::string points = dir.file("points.txt");
  std::ofstream(points) << survey(100, 3);
  const struct {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    const char* message;
  } cases[] = {
      {{"--jobs", "0"}, {}, "--jobs takes a number of threads of at least 1 and at most 1024, not \"0\""},
      {{"-j", "two"}, {}, "not \"two\""},
      {{"--jobs", "1025"}, {}, "not \"1025\""},
      {{"--jobs", "4"}, {{"TMPDIR", dir.file("none")}},
       "cannot create a private copy in "},
  };
  for (const auto& c : cases) {
    const Outcome r = run(dir, with({"--from", "1", "--to", "22", "-o", "out.txt", points}, c.args),
                          points, c.env);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"points.txt"});
  }
}

// At a terminal each line is answered as soon as it is typed, on every
// number of jobs: a block of lines is not held back waiting for more.
TEST(ConverterJobs, EachLineTypedAtATerminalIsAnsweredAtOnce) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      unsetenv("FYLK_LIBRARY_DIR");
      execl(FYLKTRANS_PATH, FYLKTRANS_PATH, "--from", "1", "--to", "22", "--jobs", jobs,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // Reads from the terminal until `expected` shows, for at most 10 s.
    auto answered = [&](const std::string& expected) {
      std::string seen;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (seen.find(expected) == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(got));
      }
      return seen.find(expected) != std::string::npos;
    };
    const std::string first = "Rv101 50157.292 -17879.711 12.4\n";
    ASSERT_EQ(write(master, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    EXPECT_TRUE(answered("6483496.614"));
    const std::string second = "Rv9 900000 0 0\n";
    ASSERT_EQ(write(master, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    EXPECT_TRUE(answered("Rv9              *"));
    const char end_of_input = 4;  // Ctrl-D
    ASSERT_EQ(write(master, &end_of_input, 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);  // the second point failed
  }
}

TEST(ConverterOutput, FileInPlaceOnlyWhenTheRunIsComplete) {
  TempDir dir;
  const std::string points = dir.file("points.txt");
  std::ofstream(points) << survey(500, 4);
  const std::vector<std::string> job{"--from", "1", "--to", "22", "-q"};
  const Outcome to_stdout = run(dir, with(job, {points}), points);

  // Complete (with failed points): the file holds the output, nothing else is left.
  Outcome r = run(dir, with(job, {"-o", "out.txt", points}), points);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("out.txt")), to_stdout.out);
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"out.txt", "points.txt"}));
  struct stat st{};
  ASSERT_EQ(stat(dir.file("out.txt").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // Incomplete runs leave an earlier file as it was and no temporary file.
  std::ofstream(dir.file("out.txt")) << "earlier\n";
  const struct {
    const char* name;
    std::vector<std::string> inputs;
    std::string stdin_from;
    const char* message;
  } failures[] = {
      {"standard input cannot be read", {"-"}, dir.path().string(), "read error"},
      {"an input is missing", {points, "missing.txt"}, points, "cannot open missing.txt"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    r = run(dir, with(with(job, {"-o", "out.txt"}), f.inputs), f.stdin_from);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("out.txt not written"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file("out.txt")), "earlier\n");
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"out.txt", "points.txt"}));
  }
}

TEST(ConverterOutput, StoppedBySignalLeavesNoFile) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[0], 0);
      close(pipe_fds[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      unsetenv("FYLK_LIBRARY_DIR");
      execl(FYLKTRANS_PATH, FYLKTRANS_PATH, "--from", "1", "--to", "22", "--jobs", "3", "-o",
            "out.txt", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[0]);
    // Points enough to be under way; the input stays open.
    const std::string text = survey(5000, 5);
    ASSERT_EQ(write(pipe_fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    bool under_way = false;
    for (int i = 0; i < 500 && !under_way; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (const auto& name : files_in(dir)) under_way |= name.find(".part") != std::string::npos;
    }
    EXPECT_TRUE(under_way);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipe_fds[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace fylktest
