// manhelp: renders the help texts of a program from its manual page, so
// that `--help` and `man` say the same thing from one source.  It runs at
// build time (the build needs no formatter for it) and writes a C++ header:
//
//   manhelp PAGE OUT.hpp NAMESPACE SECTION...
//
//   namespace NAMESPACE {
//   inline constexpr const char* kHelp = "...";   // the overview
//   struct CommandHelp { const char* name; const char* text; };
//   inline constexpr CommandHelp kCommandHelp[] = {{"axis", "..."}, ...,
//                                                  {nullptr, nullptr}};
//   }
//
// The overview is the named sections of the page in the order given:
// SYNOPSIS becomes the lines under "usage:", DESCRIPTION its paragraphs, any other
// section its paragraphs under its title ("EXIT STATUS" as "Exit status:").
// A section COMMANDS holds one subsection (.SS NAME) per command: each
// becomes that command's help, its leading no-fill block the usage lines;
// in the overview COMMANDS shows its paragraphs before the first subsection
// and one line per command, the first sentence of its first paragraph.
//
// The page is written in this subset of man(7), and anything else is an
// error with the line number, so that the page and the help stay within
// what both render alike:
//   .TH .SH .SS .PP .P .LP .TP .IP .RS .RE .nf .fi .EX .EE .br .sp .nh .ad .hy
//   .B .I .BR .BI .IB .IR .RB .RI   (arguments, quoted with "..." when needed)
//   .\" comments
//   \fB \fI \fR \fP  \-  \e  \&  \(blank)  \|  \%  \(aq \(dq \(ti \(ha
// Help lines are filled to 79 columns; a no-fill line longer than that is
// an error.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kWidth = 79;
constexpr std::size_t kTagIndent = 2, kBodyIndent = 24, kRsIndent = 4;
constexpr char kNoBreakSpace = '\x1f';  // "\ ": a blank that does not break

struct SourceLine {
  int number;
  std::string text;
};

struct Section {
  std::string title;
  std::vector<SourceLine> lines;
};

[[noreturn]] void fail(const std::string& page, int line, const std::string& why) {
  throw std::runtime_error(page + ":" + std::to_string(line) + ": " + why);
}

std::string page_name;

// The text of a line with its escapes resolved and fonts dropped.
std::string unescape(const std::string& s, int line) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) fail(page_name, line, "a line ends in a backslash");
    const char c = s[i];
    if (c == 'f') {
      if (i + 1 >= s.size() || std::string("BIRP").find(s[i + 1]) == std::string::npos)
        fail(page_name, line, "only \\fB, \\fI, \\fR and \\fP change the font");
      ++i;
    } else if (c == '-') {
      out += '-';
    } else if (c == 'e') {
      out += '\\';
    } else if (c == '&' || c == '|' || c == '%') {
    } else if (c == ' ') {
      out += kNoBreakSpace;
    } else if (c == '(') {
      const std::string name = s.substr(i + 1, 2);
      i += 2;
      if (name == "aq") out += '\'';
      else if (name == "dq") out += '"';
      else if (name == "ti") out += '~';
      else if (name == "ha") out += '^';
      else fail(page_name, line, "unknown special character \\(" + name);
    } else {
      fail(page_name, line, std::string("unknown escape \\") + c);
    }
  }
  return out;
}

// The arguments of a request: blank-separated, "..." quoted ("" a quote).
std::vector<std::string> arguments(const std::string& rest, int line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (rest[i] == '"') {
      ++i;
      for (;; ++i) {
        if (i >= rest.size()) fail(page_name, line, "unclosed quote");
        if (rest[i] == '"') {
          if (i + 1 < rest.size() && rest[i + 1] == '"') {
            arg += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        arg += rest[i];
      }
    } else {
      while (i < rest.size() && rest[i] != ' ') arg += rest[i++];
    }
    args.push_back(arg);
  }
  return args;
}

// The title of .SH or .SS: its arguments, one blank between them.
std::string title(const std::string& rest, int line) {
  std::string t;
  for (const auto& a : arguments(rest, line)) t += (t.empty() ? "" : " ") + a;
  if (t.empty()) fail(page_name, line, "a heading without its title");
  return t;
}

void split_request(const std::string& text, std::string* name, std::string* rest) {
  const std::size_t end = text.find(' ');
  *name = text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  *rest = end == std::string::npos ? "" : text.substr(end + 1);
}

std::vector<Section> read_page(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Section> sections;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (text.rfind(".\\\"", 0) == 0) continue;
    if (!text.empty() && text[0] == '\'') fail(path, number, "a line may not begin with '");
    if (text.rfind(".SH", 0) == 0) {
      sections.push_back({title(text.substr(3), number), {}});
      continue;
    }
    if (sections.empty()) {
      if (text.rfind(".TH ", 0) != 0 && text != ".nh" && text.rfind(".ad", 0) != 0)
        fail(path, number, "only .TH, .nh and .ad come before the first .SH");
      continue;
    }
    sections.back().lines.push_back({number, text});
  }
  return sections;
}

// Builds help text: filled paragraphs, tagged paragraphs, no-fill lines.
class Writer {
 public:
  std::string text() const { return out_; }

  void blank() {
    if (!out_.empty() && !after_heading_) pending_blank_ = true;
  }

  // A title line, with its text right below it.
  void heading(const std::string& title, int source_line) {
    line(0, title, source_line);
    after_heading_ = true;
  }

  // One line, at the indent given, as it stands.
  void line(std::size_t indent, const std::string& s, int source_line) {
    std::string l = std::string(indent, ' ') + s;
    for (char& c : l)
      if (c == kNoBreakSpace) c = ' ';
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (l.size() > kWidth)
      fail(page_name, source_line, "the help line is longer than 79 columns: " + l);
    if (pending_blank_) out_ += '\n';
    pending_blank_ = after_heading_ = false;
    out_ += l + '\n';
  }

  // Words filled from `indent`; a tag, if any, stands at `tag_indent` before
  // them, on a line of its own when it reaches into the body.
  void fill(const std::vector<std::string>& words, std::size_t indent, const std::string& tag,
            std::size_t tag_indent, int source_line) {
    std::string current;
    bool first = true;
    if (!tag.empty()) {
      if (tag_indent + tag.size() + 2 > indent) {
        line(tag_indent, tag, source_line);
      } else {
        current = std::string(tag_indent, ' ') + tag;
        current.resize(indent, ' ');
        first = false;
      }
    }
    auto start = [&] {
      current = std::string(indent, ' ');
      first = false;
    };
    bool empty_line = true;
    for (const std::string& w : words) {
      if (first) start();
      if (!empty_line && current.size() + 1 + w.size() > kWidth) {
        line(0, current, source_line);
        start();
        empty_line = true;
      }
      if (!empty_line) current += ' ';
      current += w;
      empty_line = false;
    }
    if (!first) line(0, current, source_line);
  }

 private:
  std::string out_;
  bool pending_blank_ = false, after_heading_ = false;
};

std::string title_case(const std::string& title) {
  std::string t;
  for (std::size_t i = 0; i < title.size(); ++i)
    t += static_cast<char>(i == 0 ? title[i] : std::tolower(static_cast<unsigned char>(title[i])));
  return t + ":";
}

// Renders the body of a section (or subsection) into the writer.
class Renderer {
 public:
  explicit Renderer(Writer& w) : w_(w) {}

  void render(const std::vector<SourceLine>& lines) {
    for (const SourceLine& l : lines) take(l);
    flush();
  }

  // The first sentence of the first filled paragraph, without its full
  // stop (the summary of a command).
  static std::string first_sentence(const std::vector<SourceLine>& lines) {
    std::string text;
    bool nofill = false;
    for (const SourceLine& l : lines) {
      if (l.text == ".nf" || l.text == ".EX") nofill = true;
      if (l.text == ".fi" || l.text == ".EE") {
        nofill = false;
        continue;
      }
      if (nofill) continue;
      if (!l.text.empty() && l.text[0] == '.') {
        std::string name, rest;
        split_request(l.text, &name, &rest);
        if (name == "PP" || name == "P" || name == "LP" || name == "TP" || name == "IP") {
          if (!text.empty()) break;
          continue;
        }
        for (const auto& a : arguments(rest, l.number)) text += " " + unescape(a, l.number);
        continue;
      }
      text += " " + unescape(l.text, l.number);
      if (text.find(". ") != std::string::npos || text.back() == '.') break;
    }
    std::size_t end = text.find(". ");
    if (end == std::string::npos) end = text.size() - (text.empty() || text.back() != '.' ? 0 : 1);
    std::string s = text.substr(0, end);
    s.erase(0, s.find_first_not_of(' '));
    return s;
  }

 private:
  void take(const SourceLine& l) {
    const std::string& t = l.text;
    if (t.empty()) fail(page_name, l.number, "a blank line (use .PP between paragraphs)");
    if (nofill_ && t != ".fi" && t != ".EE") {
      if (t[0] == '.') fail(page_name, l.number, "a request inside a no-fill block");
      w_.line(base_, unescape(t, l.number), l.number);
      return;
    }
    if (t[0] != '.') {
      add_words(unescape(t, l.number), l.number);
      return;
    }
    std::string name, rest;
    split_request(t, &name, &rest);
    const auto args = arguments(rest, l.number);
    if (name == "B" || name == "I") {
      if (args.empty()) fail(page_name, l.number, "." + name + " needs its text on its line");
      std::string joined;
      for (const auto& a : args) joined += (joined.empty() ? "" : " ") + unescape(a, l.number);
      add_words(joined, l.number);
    } else if (name == "BR" || name == "BI" || name == "IB" || name == "IR" || name == "RB" ||
               name == "RI") {
      std::string joined;
      for (const auto& a : args) joined += unescape(a, l.number);
      add_words(joined, l.number);
    } else if (name == "PP" || name == "P" || name == "LP") {
      flush();
      tagged_ = false;
      w_.blank();
    } else if (name == "TP") {
      flush();
      if (!tagged_) w_.blank();
      tagged_ = true;
      awaiting_tag_ = true;
      line_ = l.number;
    } else if (name == "IP") {
      flush();
      if (!tagged_) w_.blank();
      tagged_ = true;
      tag_ = args.empty() ? "" : unescape(args[0], l.number);
      has_tag_ = true;
    } else if (name == "RS") {
      flush();
      base_ += kRsIndent;
    } else if (name == "RE") {
      flush();
      if (base_ < kRsIndent) fail(page_name, l.number, ".RE without .RS");
      base_ -= kRsIndent;
    } else if (name == "nf" || name == "EX") {
      flush();
      if (name == "EX") w_.blank();
      nofill_ = true;
    } else if (name == "fi" || name == "EE") {
      nofill_ = false;
      if (name == "EE") w_.blank();
    } else if (name == "br") {
      flush();
    } else if (name == "sp") {
      flush();
      w_.blank();
    } else if (name == "SS") {
      flush();
      tagged_ = false;
      w_.blank();
      w_.heading(std::string(base_, ' ') + unescape(title(rest, l.number), l.number) + ":",
                 l.number);
    } else if (name == "nh" || name == "ad" || name == "hy") {
    } else {
      fail(page_name, l.number, "." + name + " is outside the subset this page is written in");
    }
  }

  void add_words(const std::string& text, int line) {
    if (awaiting_tag_) {
      tag_ = text;
      has_tag_ = true;
      awaiting_tag_ = false;
      line_ = line;
      return;
    }
    std::istringstream in(text);
    for (std::string w; in >> w;) words_.push_back(w);
    line_ = line;
  }

  void flush() {
    if (awaiting_tag_) fail(page_name, line_, ".TP without its tag line");
    if (words_.empty() && !has_tag_) return;
    if (tagged_) {
      w_.fill(words_, base_ + kBodyIndent, has_tag_ ? tag_ : "", base_ + kTagIndent, line_);
    } else {
      w_.fill(words_, base_, "", 0, line_);
    }
    words_.clear();
    has_tag_ = false;
    tag_.clear();
  }

  Writer& w_;
  std::vector<std::string> words_;
  std::string tag_;
  bool tagged_ = false, awaiting_tag_ = false, has_tag_ = false, nofill_ = false;
  std::size_t base_ = 0;
  int line_ = 0;
};

// The leading no-fill block of a section as usage lines; returns the lines
// after it.
std::vector<SourceLine> usage(Writer& w, const std::vector<SourceLine>& lines,
                              const std::string& where) {
  std::size_t i = 0;
  if (lines.empty() || (lines[0].text != ".nf" && lines[0].text != ".EX"))
    fail(page_name, lines.empty() ? 0 : lines[0].number, where + " begins with its usage in .nf");
  w.heading("usage:", lines[0].number);
  for (i = 1; i < lines.size() && lines[i].text != ".fi" && lines[i].text != ".EE"; ++i)
    w.line(kTagIndent, unescape(lines[i].text, lines[i].number), lines[i].number);
  if (i == lines.size()) fail(page_name, lines[0].number, "unclosed .nf");
  w.blank();
  return {lines.begin() + static_cast<std::ptrdiff_t>(i + 1), lines.end()};
}

struct Command {
  std::string name;
  std::vector<SourceLine> lines;
};

// The intro lines of COMMANDS and its subsections.
std::vector<SourceLine> split_commands(const Section& s, std::vector<Command>* commands) {
  std::vector<SourceLine> intro;
  for (const SourceLine& l : s.lines) {
    if (l.text.rfind(".SS", 0) == 0) {
      commands->push_back({unescape(title(l.text.substr(3), l.number), l.number), {}});
    } else if (commands->empty()) {
      intro.push_back(l);
    } else {
      commands->back().lines.push_back(l);
    }
  }
  return intro;
}

std::string literal(const std::string& text) {
  std::string out = "\n    \"";
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n\"\n    \"";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: manhelp PAGE OUT.hpp NAMESPACE SECTION...\n");
    return 2;
  }
  page_name = argv[1];
  try {
    const std::vector<Section> sections = read_page(argv[1]);
    std::vector<Command> commands;
    Writer overview;
    for (int k = 4; k < argc; ++k) {
      const Section* s = nullptr;
      for (const Section& candidate : sections)
        if (candidate.title == argv[k]) s = &candidate;
      if (!s) throw std::runtime_error(page_name + ": no section " + argv[k]);
      Renderer r(overview);
      if (s->title == "SYNOPSIS") {
        Renderer(overview).render(usage(overview, s->lines, "SYNOPSIS"));
      } else if (s->title == "COMMANDS") {
        overview.blank();
        overview.heading(title_case(s->title), s->lines.empty() ? 0 : s->lines[0].number);
        const auto intro = split_commands(*s, &commands);
        r.render(intro);
        overview.blank();
        for (const Command& c : commands) {
          std::istringstream in(Renderer::first_sentence(c.lines));
          std::vector<std::string> words;
          for (std::string word; in >> word;) words.push_back(word);
          overview.fill(words, kBodyIndent, c.name, kTagIndent,
                        c.lines.empty() ? 0 : c.lines[0].number);
        }
      } else {
        overview.blank();
        if (s->title != "DESCRIPTION")
          overview.heading(title_case(s->title), s->lines.empty() ? 0 : s->lines[0].number);
        r.render(s->lines);
      }
    }
    if (commands.empty()) {
      for (const Section& s : sections)
        if (s.title == "COMMANDS") split_commands(s, &commands);
    }
    std::ostringstream header;
    header << "// Generated by manhelp from " << page_name
           << " when the program is built: edit the page, not this file.\n"
              "#pragma once\n\nnamespace "
           << argv[3] << " {\n\ninline constexpr const char* kHelp =" << literal(overview.text())
           << ";\n\nstruct CommandHelp {\n  const char* name;\n  const char* text;\n};\n\n"
              "inline constexpr CommandHelp kCommandHelp[] = {\n";
    for (const Command& c : commands) {
      Writer w;
      const auto body = usage(w, c.lines, ".SS " + c.name);
      Renderer(w).render(body);
      header << "    {\"" << c.name << "\"," << literal(w.text()) << "},\n";
    }
    header << "    {nullptr, nullptr}};\n\n}  // namespace " << argv[3] << "\n";
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << header.str();
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "manhelp: %s\n", e.what());
    return 1;
  }
  return 0;
}
