"""The manual pages of the programs, read through man, against their --help.

Each page must render without a warning and within 80 columns, and the help
the program prints must say, word for word, what the page says: the
overview of fylktrans its synopsis, description, options and exit status,
each `fylktrans COMMAND --help` its subsection of COMMANDS, `gtx2luv --help`
its page.  The help is rendered from the page at build time by manhelp, so
a difference is a fault of that rendering (text lost, doubled or reordered)
or a page that uses what the rendering does not know.

The generator itself refuses, with the line, what it cannot render alike.

Environment: FYLK_SOURCE_DIR, FYLKTRANS, GTX2LUV, MAN, MANHELP; FYLK_SERVE
when fylk-serve is built.
"""

import os
import re
import subprocess
import tempfile
import unittest

SOURCE = os.environ["FYLK_SOURCE_DIR"]
MAN = os.environ["MAN"]
MANHELP = os.environ["MANHELP"]
PAGES = {
    "fylktrans": (os.path.join(SOURCE, "apps/fylktrans/fylktrans.1"), os.environ["FYLKTRANS"]),
    "gtx2luv": (os.path.join(SOURCE, "apps/gtx2luv/gtx2luv.1"), os.environ["GTX2LUV"]),
}
if os.environ.get("FYLK_SERVE"):
    PAGES["fylk-serve"] = (os.path.join(SOURCE, "apps/fylk-serve/fylk-serve.1"), os.environ["FYLK_SERVE"])


def man(page, locale="C", warnings=False):
    """The page as man shows it at 80 columns, and what it said on stderr."""
    env = dict(os.environ, MANWIDTH="80", LC_ALL=locale)
    args = [MAN] + (["--warnings"] if warnings else []) + ["-l", page]
    done = subprocess.run(args, capture_output=True, text=True, env=env, timeout=60)
    return done.returncode, done.stdout, done.stderr


def sections(text):
    """The rendered page's sections: title -> lines (bold and underline
    removed, as man does for a pipe)."""
    found, title = {}, None
    for line in text.splitlines():
        if re.match(r"^[A-Z][A-Z ]+$", line):
            title = line
            found[title] = []
        elif title:
            found[title].append(line)
    return found


def subsections(lines):
    """A section's subsections (headings indented three blanks)."""
    found, title = {}, None
    for line in lines:
        m = re.match(r"^   (\S.*)$", line)
        if m:
            title = m.group(1)
            found[title] = []
        elif title:
            found[title].append(line)
    return found


def words(text):
    """The words of a text; a heading's colon dropped, since the help writes
    "Options:" where the page has OPTIONS."""
    return [w.rstrip(":") for w in text.split()]


def help_of(program, *args):
    done = subprocess.run([program, *args, "--help"], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


class ManualTest(unittest.TestCase):
    def test_pages_render_without_warnings_within_80_columns(self):
        for name, (page, _) in PAGES.items():
            for locale in ("C", "C.UTF-8"):
                with self.subTest(page=name, locale=locale):
                    status, out, err = man(page, locale, warnings=True)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(err, "")
                    self.assertIn("NAME\n       %s - " % name, out)
                    for line in out.splitlines():
                        self.assertLessEqual(len(line), 80, line)

    def assert_in_order(self, help_words, page_words, what):
        """page_words stand in help_words as one run of words."""
        n = len(page_words)
        self.assertGreater(n, 0, what)
        for start in range(len(help_words) - n + 1):
            if help_words[start:start + n] == page_words:
                return
        # Say where they part: the longest run of page_words that matches.
        best = (0, 0)
        for start in range(len(help_words)):
            k = 0
            while k < n and start + k < len(help_words) and help_words[start + k] == page_words[k]:
                k += 1
            best = max(best, (k, start))
        k, start = best
        self.fail("%s: the help parts from the page after %r: page %r, help %r"
                  % (what, " ".join(page_words[max(0, k - 8):k]), page_words[k:k + 8],
                     help_words[start + k:start + k + 8]))

    def test_each_command_help_is_its_subsection(self):
        page, program = PAGES["fylktrans"]
        _, out, _ = man(page)
        commands = subsections(sections(out)["COMMANDS"])
        status, overview, _ = help_of(program)
        listed = re.findall(r"^  (\S+) ", overview.split("\nCommands:\n")[1], re.M)
        self.assertEqual(sorted(listed), sorted(commands), "the overview lists every subsection")
        for name, lines in commands.items():
            with self.subTest(command=name):
                status, text, err = help_of(program, name)
                self.assertEqual(status, 0, err)
                self.assertEqual(words(text), ["usage"] + words("\n".join(lines)))

    def test_overview_says_what_the_page_says(self):
        for name, (page, program) in PAGES.items():
            _, out, _ = man(page)
            found = sections(out)
            status, text, err = help_of(program)
            self.assertEqual(status, 0, err)
            help_words = words(text)
            self.assertEqual(help_words[:len(words("\n".join(found["SYNOPSIS"]))) + 1],
                             ["usage"] + words("\n".join(found["SYNOPSIS"])), name)
            for title in ("DESCRIPTION", "OPTIONS", "EXIT STATUS"):
                with self.subTest(page=name, section=title):
                    self.assert_in_order(help_words, words("\n".join(found[title])),
                                         "%s %s" % (name, title))


# A small page, and lines that break it from its line 12 on.
PAGE = """.TH T 1
.SH SYNOPSIS
.nf
\\fBt\\fR \\fIFILE\\fR
.fi
.SH COMMANDS
.SS run
.nf
\\fBt run\\fR
.fi
Runs.
%s
"""


class GeneratorTest(unittest.TestCase):
    def generate(self, page):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.1")
            with open(path, "w") as f:
                f.write(page)
            done = subprocess.run([MANHELP, path, os.path.join(d, "t_help.hpp"), "t::help",
                                   "SYNOPSIS", "COMMANDS"], capture_output=True, text=True,
                                  timeout=60)
            header = ""
            if done.returncode == 0:
                with open(os.path.join(d, "t_help.hpp")) as f:
                    header = f.read()
            return done.returncode, done.stderr.replace(path, "t.1"), header

    def test_a_page_in_the_subset_becomes_the_help(self):
        status, err, header = self.generate(PAGE % ".\\\" a comment")
        self.assertEqual(status, 0, err)
        self.assertIn('"usage:\\n"\n    "  t FILE\\n"', header)
        self.assertIn('{"run",\n    "usage:\\n"\n    "  t run\\n"\n    "\\n"\n    "Runs.\\n"', header)
        self.assertIn('"Commands:\\n"\n    "  run                   Runs\\n"', header)

    def test_what_it_cannot_render_is_refused_with_its_line(self):
        for line, why in [
                (".SM small", ".SM is outside the subset"),
                ("a \\(bu bullet", "unknown special character \\(bu"),
                ("\\fCcode\\fR", "only \\fB, \\fI, \\fR and \\fP change the font"),
                ("a \\*(Tm string", "unknown escape \\*"),
                ("", "a blank line"),
                ("'br", "a line may not begin with '"),
                (".TP", ".TP without its tag line"),
                (".nf\n" + "x" * 80 + "\n.fi", "longer than 79 columns")]:
            with self.subTest(line=line):
                status, err, _ = self.generate(PAGE % line)
                self.assertEqual(status, 1)
                self.assertRegex(err, r"^manhelp: t\.1:1[23]: ")
                self.assertIn(why, err)


if __name__ == "__main__":
    unittest.main()
