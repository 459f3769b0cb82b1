// Writes a manual page (olvix's or olvix-stat's) from its template, filling in the version,
// the synopsis, the options and (where the page has them) the themes from what the built
// program itself prints for --version, --help and --theme, so the page cannot drift from the
// usage text:
//   olvix_manpage PROGRAM TEMPLATE OUTPUT
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool run_program(const std::string& program, const char* option, std::string& out) {
  std::string quoted = "'";
  for (char c : program) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string command = quoted + " " + option;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) {
    std::fprintf(stderr, "error: '%s' failed or printed nothing\n", command.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Text as roff prints it literally: an ASCII minus for every "-" (so that options can be
// searched for and pasted), straight quotes, and no control character at a line start.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else if (c == '\'')
      out += "\\(aq";
    else if (c == '`')
      out += "\\(ga";
    else
      out += c;
  }
  if (!out.empty() && out[0] == '.') out = "\\&" + out;
  return out;
}

// "--theme=<name>" or "--render-mode MODE": the option words bold, their arguments italic.
std::string option_spec(const std::string& spec) {
  std::string out;
  std::istringstream words(spec);
  for (std::string w; words >> w;) {
    if (!out.empty()) out += ' ';
    const size_t eq = w.find('=');
    if (w[0] == '-' && eq != std::string::npos)
      out += "\\fB" + roff(w.substr(0, eq + 1)) + "\\fR\\fI" + roff(w.substr(eq + 1)) + "\\fR";
    else if (w[0] == '-')
      out += "\\fB" + roff(w) + "\\fR";
    else if (w == "/")
      out += w;
    else
      out += "\\fI" + roff(w) + "\\fR";
  }
  return out;
}

// Splits "  --name ARG     description" at the first run of two spaces after the option.
void split_entry(const std::string& line, std::string& spec, std::string& desc) {
  const std::string t = trim(line);
  const size_t gap = t.find("  ");
  spec = t.substr(0, gap);
  desc = gap == std::string::npos ? "" : trim(t.substr(gap));
}

struct Entry {
  std::string spec, desc;
};

// The usage text: "usage: NAME ..." gives the synopsis; lines indented by two spaces and
// starting with "-" are options, and so are "  term  description" lines (a word, two spaces,
// its text); more deeply indented lines (and a flush-left line right after an option, unless
// it ends in ":") continue its description; a flush-left line ending in ":" is a subsection
// heading, any
// other a paragraph, and the lines of a paragraph that follow each other join it. Every word
// of the text is kept, so the rendered section reads like the usage text.
void usage_to_roff(const std::string& usage, std::string& synopsis, std::string& options) {
  std::vector<Entry> pending;
  bool in_paragraph = false;
  auto flush = [&] {
    for (const Entry& e : pending)
      options += ".TP\n" + option_spec(e.spec) + "\n" + roff(e.desc) + "\n";
    pending.clear();
  };
  for (const std::string& line : split_lines(usage)) {
    const std::string t = trim(line);
    if (t.empty()) {
      in_paragraph = false;  // a blank line ends a paragraph
      continue;
    }
    if (line.rfind("usage: ", 0) == 0) {
      const std::string rest = line.substr(7);
      const size_t sp = rest.find(' ');
      synopsis = ".B " + roff(rest.substr(0, sp)) + "\n";
      if (sp != std::string::npos) {
        std::string args;
        for (char c : rest.substr(sp + 1)) {
          if (c == '[')
            args += "[\\fI";
          else if (c == ']')
            args += "\\fR]";
          else
            args += roff(std::string(1, c));
        }
        synopsis += args + "\n";
      }
    } else if (line.rfind("  ", 0) == 0 &&
               (t[0] == '-' || (line[2] != ' ' && t.find("  ") != std::string::npos))) {
      Entry e;
      split_entry(line, e.spec, e.desc);
      pending.push_back(e);
      in_paragraph = false;
    } else if (!pending.empty() && (line[0] != ' ' || line.rfind("   ", 0) == 0) &&
               !(line[0] != ' ' && t.back() == ':')) {
      pending.back().desc += (pending.back().desc.empty() ? "" : " ") + t;
    } else {
      flush();
      if (t.back() == ':') {
        options += ".SS " + roff(t) + "\n";
        in_paragraph = false;
      } else if (in_paragraph) {
        options += roff(t) + "\n";
      } else {
        options += ".PP\n" + roff(t) + "\n";
        in_paragraph = true;
      }
    }
  }
  flush();
}

// The theme list: a heading line, then "  name   description" per theme.
std::string themes_to_roff(const std::string& list) {
  std::string out;
  for (const std::string& line : split_lines(list)) {
    if (line.rfind("  ", 0) != 0 || trim(line).empty()) continue;
    std::string name, desc;
    split_entry(line, name, desc);
    out += ".TP\n.B " + roff(name) + "\n" + roff(desc) + "\n";
  }
  return out;
}

void replace_all(std::string& text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: olvix_manpage PROGRAM TEMPLATE OUTPUT\n");
    return 2;
  }
  std::string version, usage, themes;
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "error: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only a page with a theme list asks the program for one.
  const bool with_themes = page.find("@THEMES@") != std::string::npos;
  if (!run_program(argv[1], "--version", version) || !run_program(argv[1], "--help", usage) ||
      (with_themes && !run_program(argv[1], "--theme", themes)))
    return 1;

  std::string synopsis, options;
  usage_to_roff(usage, synopsis, options);
  if (synopsis.empty() || options.empty()) {
    std::fprintf(stderr, "error: no usage line or no options in the output of --help\n");
    return 1;
  }
  // Lines of their own are replaced whole; the version sits inside the title line.
  replace_all(page, "@SYNOPSIS@\n", synopsis);
  replace_all(page, "@OPTIONS@\n", options);
  if (with_themes) replace_all(page, "@THEMES@\n", themes_to_roff(themes));
  replace_all(page, "@VERSION@", roff(trim(split_lines(version).front())));

  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << page;
  out.close();
  if (!out) {
    std::fprintf(stderr, "error: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
