"""Runs every example of a page of the documentation (README.md, docs/*.md)
and compares what it prints with the text; checks that the page's links and
the folders and files of the tree that it names exist.

How to write an example that this test runs (and so keeps true):

  ```console                       a shell example: fenced with "console"
  $ fylktrans zone 5.75            a command: the line starts with "$ "
  zone 32                          its output: every line up to the next
  $ fylktrans axis -4.7            "$ " line or the end of the block,
  axis 1                           exactly as a terminal shows it (standard
  ```                              output and standard error together)

  - A command may go on over several lines, each but the last ending in " \\".
  - A line that is exactly "..." in an output stands for any number of lines
    (none included): for abridged outputs.  Use it sparingly.
  - The commands run one after the other, in the order of the page, with
    bash, in one scratch folder per page that holds a copy of examples/; the
    build folder (fylktrans, gtx2luv, fylkdemo) comes first on PATH.  So write
    `fylktrans ...` and `examples/points-axis1.txt`, as a user does from the
    top of the source tree with build/ on PATH.  Files an example writes stay
    for the examples after it.  The output runs through a pseudo-terminal,
    so it comes in the order a user sees it.
  - Python examples are fenced with "pycon" (">>> " and "... " prompts) and
    run by doctest, all blocks of a page in one session with the module of
    the source tree, in the same kind of scratch folder; an exception is
    written as Python prints it ("Traceback (most recent call last):",
    "...", then its last line).
  - A page whose examples need more than the build (GDAL's programs, PROJ's,
    Python modules) names them in a line of its own, registered by
    tests/tools/CMakeLists.txt:
      <!-- the examples need: ogr2ogr=gdal-bin python:numpy=python3-numpy gdal=libgdal-dev -->
  - Other fences (sh, cmake, none) and indented code are not run: use them
    for commands that build, install or need what the test machine may lack.
  - Links to other pages and files are relative ([Python](docs/python.md),
    [errors](error-codes.md#quality-classes)): the file must exist, and an
    anchor must be the anchor of a heading of that page (GitHub's rule:
    lower case, punctuation dropped, blanks as "-").  A path in backquotes
    whose first folder is a folder of the source tree (`apps/gtx2luv/`,
    `tests/golden/make_golden.py`, `examples/extra_points_*.txt`) must exist
    too; write installed and built paths (`build/...`, `share/fylk/...`)
    as such.

Arguments: the source folder, the build folder, the page (relative to the
source folder), and optionally the names of the tests to run."""

import doctest
import glob
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
BUILD_DIR = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
PAGE = sys.argv[3] if len(sys.argv) > 3 else "README.md"
PROMPT = "$ "
ANY_LINES = "..."
TIMEOUT = 60  # seconds for one command


def blocks(text, language):
    """(first line number, lines) of each fenced block of the language."""
    found = []
    lines = text.split("\n")
    k = 0
    while k < len(lines):
        if lines[k].strip() == "```" + language:
            start = k + 1
            end = start
            while end < len(lines) and lines[end].strip() != "```":
                end += 1
            found.append((start + 1, lines[start:end]))
            k = end
        k += 1
    return found


def examples(block_lines):
    """(command, expected output lines) of one console block."""
    result = []
    k = 0
    while k < len(block_lines):
        line = block_lines[k]
        if not line.startswith(PROMPT):
            raise ValueError("a console block must start with a '$ ' command, not %r" % line)
        command = line[len(PROMPT):]
        while command.endswith("\\") and k + 1 < len(block_lines):
            k += 1
            command = command + "\n" + block_lines[k]  # bash joins the lines
        k += 1
        output = []
        while k < len(block_lines) and not block_lines[k].startswith(PROMPT):
            output.append(block_lines[k])
            k += 1
        result.append((command, output))
    return result


def run_on_terminal(command, cwd, env):
    """What a terminal shows for the command (standard output and error)."""
    master, slave = pty.openpty()
    process = subprocess.Popen(["bash", "-c", command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)
    chunks = []
    while True:
        ready, _, _ = select.select([master], [], [], TIMEOUT)
        if not ready:
            process.kill()
            chunks.append(b"\n[no output for %d s: stopped]" % TIMEOUT)
            break
        try:
            data = os.read(master, 65536)
        except OSError:  # the terminal is closed when the command ends
            break
        if not data:
            break
        chunks.append(data)
    process.wait()
    os.close(master)
    text = b"".join(chunks).decode("utf-8", "replace").replace("\r\n", "\n")
    return text[:-1].split("\n") if text.endswith("\n") else (text.split("\n") if text else [])


def matches(expected, actual):
    """The output lines agree, a '...' line standing for any lines."""
    if not expected:
        return not actual
    if expected[0] == ANY_LINES:
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


def anchor(heading):
    """The anchor of a heading, as GitHub makes it."""
    text = re.sub(r"[`*_]|<[^>]*>", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(text):
    found = set()
    in_fence = False
    for line in text.split("\n"):
        if line.startswith("```"):
            in_fence = not in_fence
        elif not in_fence and re.match(r"#{1,6} ", line):
            found.add(anchor(line.lstrip("#")))
    return found


def prose(text):
    """The page without its fenced blocks (whose text is not linked)."""
    return re.sub(r"^```.*?^```[ \t]*$", "", text, flags=re.S | re.M)


class ReadmeExamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = os.path.join(SOURCE_DIR, PAGE)
        with open(cls.path, encoding="utf-8") as f:
            cls.readme = f.read()

    def scratch(self):
        """A scratch folder with a copy of examples/, removed afterwards."""
        folder = tempfile.TemporaryDirectory(prefix="fylk-examples-")
        self.addCleanup(folder.cleanup)
        shutil.copytree(os.path.join(SOURCE_DIR, "examples"), os.path.join(folder.name, "examples"))
        return folder.name

    def test_shell_examples_print_what_the_readme_shows(self):
        found = blocks(self.readme, "console")
        if not found:
            self.skipTest("%s holds no console examples" % PAGE)
        env = dict(os.environ)
        env["PATH"] = BUILD_DIR + os.pathsep + env.get("PATH", "")
        for name in ("FYLK_LIBRARY_DIR", "FYLK_DATA_DIR"):
            env.pop(name, None)
        env["COLUMNS"], env["LC_ALL"] = "80", "C.UTF-8"
        scratch = self.scratch()
        for line_number, block_lines in found:
            for command, expected in examples(block_lines):
                with self.subTest(line=line_number, command=command):
                    actual = run_on_terminal(command, scratch, env)
                    if not matches(expected, actual):
                        self.fail("%s, block at line %d: $ %s\nthe page shows:\n%s\n"
                                  "the command prints:\n%s" % (
                                      PAGE, line_number, command, "\n".join(expected),
                                      "\n".join(actual)))

    def test_python_examples_print_what_the_readme_shows(self):
        found = blocks(self.readme, "pycon")
        if not found:
            self.skipTest("%s holds no Python examples" % PAGE)
        sys.path.insert(0, os.path.join(SOURCE_DIR, "python"))
        os.environ["FYLK_LIBRARY_DIR"] = BUILD_DIR
        os.environ["PATH"] = BUILD_DIR + os.pathsep + os.environ.get("PATH", "")
        os.chdir(self.scratch())
        parser = doctest.DocTestParser()
        runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
        globs = {}
        for line_number, block_lines in found:
            test = parser.get_doctest("\n".join(block_lines) + "\n", globs, PAGE,
                                      PAGE, line_number - 1)
            runner.run(test, out=sys.stderr.write, clear_globs=False)
            globs = test.globs  # a DocTest works on a copy: the next block goes on from it
        failed, attempted = runner.summarize(verbose=False)
        self.assertEqual(failed, 0, "of %d Python example lines" % attempted)

    def test_links_and_named_files_exist(self):
        here = os.path.dirname(self.path)
        text = prose(self.readme)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue  # https:, mailto:
            file_part, _, fragment = target.partition("#")
            linked = os.path.normpath(os.path.join(here, file_part)) if file_part else self.path
            with self.subTest(link=target):
                self.assertTrue(os.path.exists(linked), "%s links to %s, which does not exist"
                                % (PAGE, target))
                if fragment and linked.endswith(".md"):
                    with open(linked, encoding="utf-8") as f:
                        self.assertIn(fragment, anchors(f.read()),
                                      "%s links to %s: no such heading there" % (PAGE, target))
        folders = {name for name in os.listdir(SOURCE_DIR)
                   if os.path.isdir(os.path.join(SOURCE_DIR, name))
                   and not name.startswith((".", "build"))}
        for span in re.findall(r"`([^`\s]+)`", text):
            first = span.split("/")[0]
            if "/" not in span or first not in folders or "<" in span:
                continue
            with self.subTest(path=span):
                self.assertTrue(glob.glob(os.path.join(SOURCE_DIR, span)),
                                "%s names %s, which is not in the source tree" % (PAGE, span))


if __name__ == "__main__":
    # Further arguments name the tests to run (ReadmeExamples.test_...).
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
