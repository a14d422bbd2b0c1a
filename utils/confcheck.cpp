// confcheck: checks a configuration file for administrators. It loads the file as the servers
// do and reports each problem on standard error as "file:line: problem" (unknown parameters
// with the nearest known name, values that were not taken, global parameters in a service
// section, include files missing or refused, failed copies, services that fail their checks,
// lines the reader drops), then writes the settings as configuration text on standard output.
// It exits with 0 when the file is clean and 1 otherwise.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../param/loadparm_load.h"
#include "../param/params_internal.h"
#include "zelko/loadparm.h"

namespace {

constexpr char kUsage[] =
    "Usage: %s [-d] [-s service] configfile\n"
    "  -d          show every value, the defaults too\n"
    "  -s service  show only that service\n";

int problems = 0;

void print_problem(const std::string &file, int line, const std::string &text) {
  problems++;
  if (file.empty()) {
    std::fprintf(stderr, "%s\n", text.c_str());
  } else if (line <= 0) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), text.c_str());
  } else {
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, text.c_str());
  }
}

// A name as the table compares names: lower case, without blanks.
std::string comparable(const std::string &name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ' || c == '\t') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

size_t edit_distance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++)
    row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The parameter name nearest to name, when one is near enough to be a likely slip; empty
// otherwise.
std::string nearest_parameter(const std::string &name) {
  using zelko::parameters::parm_table;
  const std::string wanted = comparable(name);
  std::string best;
  size_t best_distance = SIZE_MAX;
  for (int i = 0; parm_table[i].name != nullptr; i++) {
    const parm_entry &entry = parm_table[i];
    if (entry.scope == PARM_SCOPE_SEPARATOR || entry.name[0] == '-') continue;
    const size_t distance = edit_distance(wanted, comparable(entry.name));
    if (distance < best_distance) {
      best_distance = distance;
      best = entry.name;
    }
  }
  // A slip of a letter or two, or of a quarter of a long name.
  const size_t allowed = std::max<size_t>(2, wanted.size() / 4);
  return best_distance <= allowed ? best : std::string();
}

void on_load_problem(const zelko::parameters::ProblemReport &report, void *) {
  std::string text = report.text;
  if (report.kind == zelko::parameters::Problem::kUnknownParameter) {
    const std::string suggestion = nearest_parameter(report.detail);
    if (!suggestion.empty()) text += "; did you mean \"" + suggestion + "\"?";
  }
  print_problem(report.file, report.line, text);
}

void on_reader_problem(const zelko::confreader::Position &where, const char *problem) {
  print_problem(where.file != nullptr ? where.file : "", where.line, problem);
}

struct Options {
  bool show_defaults = false;
  const char *service = nullptr;
  const char *file = nullptr;
};

bool parse_options(int argc, char **argv, Options &options) {
  int c;
  while ((c = getopt(argc, argv, "ds:")) != -1) {
    switch (c) {
      case 'd':
        options.show_defaults = true;
        break;
      case 's':
        options.service = optarg;
        break;
      default:
        return false;
    }
  }
  if (optind != argc - 1) return false;
  options.file = argv[optind];
  return true;
}

// The settings as configuration text. The pool of string results is released after each
// service, so that a file of many services is checked in bounded memory.
void dump(const Options &options) {
  if (options.service != nullptr) {
    const int snum = lp_servicenumber(options.service);
    lp_talloc_free();
    if (snum < 0) {
      print_problem("", 0, std::string("no service [") + options.service + "]");
      return;
    }
    lp_dump_one(stdout, options.show_defaults, snum);
    return;
  }
  lp_dump(stdout, options.show_defaults, 0);
  for (int snum = 0; snum < lp_numservices(); snum++) {
    lp_dump_one(stdout, options.show_defaults, snum);
    lp_talloc_free();
  }
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 1;
  }
  zelko::confreader::set_problem_listener(on_reader_problem);
  zelko::parameters::set_problem_listener(on_load_problem, nullptr);
  const bool loaded = lp_load(options.file, 0, 1, 0);
  lp_talloc_free();
  if (!loaded && problems == 0)
    print_problem(options.file, 0, "the configuration could not be read whole");
  dump(options);
  std::fflush(stdout);
  return problems == 0 ? 0 : 1;
}
