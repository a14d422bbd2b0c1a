// mapinfo: the administrator's view of compiled Unicode maps, mapping texts and code page
// directories.
//
//   mapinfo inspect <unicode map>...      name, form and number of mapped values of each map
//   mapinfo check <mapping text>...       lint texts before cpforge compiles them
//   mapinfo dump <unicode map>            a mapping text that compiles to the same map
//   mapinfo list [<directory>] [<N>...]   what each client code page N loads from a directory
//
// Reports go to standard output, failures to read a file to standard error. The exit status
// is 0 when all is well and 1 otherwise: a file that is not a valid map where it lies, a text
// that cpforge refuses or would compile otherwise than it reads, a map that no text compiles
// to, a directory that cannot be read, or a wrong command line.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "maptools.h"
#include "zelko/paths.h"

namespace {

constexpr const char *kUsage =
    "Usage: mapinfo inspect <unicode map>...\n"
    "       mapinfo check <mapping text>...\n"
    "       mapinfo dump <unicode map>\n"
    "       mapinfo list [<directory>] [<client code page>...]\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 1;
}

bool check(const std::vector<std::string> &paths) {
  bool all_good = true;
  for (const std::string &path : paths) {
    std::string text;
    if (const int error = maptools::read_whole_file(path.c_str(), text); error != 0) {
      std::fprintf(stderr, "mapinfo: cannot read %s: %s\n", path.c_str(), std::strerror(error));
      all_good = false;
      continue;
    }
    const maptools::Compiled compiled = maptools::compile_file(path.c_str());
    if (!maptools::check_text(text, path.c_str(), compiled, stdout)) all_good = false;
  }
  return all_good;
}

bool dump(const std::string &path) {
  std::vector<unsigned char> bytes;
  if (const int error =
          maptools::read_file_prefix(path.c_str(), zelko::map_format::kTwoByteFileSize + 1, bytes);
      error != 0) {
    std::fprintf(stderr, "mapinfo: cannot read %s: %s\n", path.c_str(), std::strerror(error));
    return false;
  }
  maptools::MapRead read = maptools::map_from_bytes(std::move(bytes));
  if (!read.map) {
    std::fprintf(stderr, "mapinfo: %s is not a Unicode map: %s\n", path.c_str(),
                 read.problem.c_str());
    return false;
  }
  const std::string_view file_name = std::string_view(path).substr(path.rfind('/') + 1);
  const maptools::Dump result = maptools::dump_map(*read.map, file_name);
  if (!result.text) {
    std::fprintf(stderr, "mapinfo: %s: %s\n", path.c_str(), result.problem.c_str());
    return false;
  }
  std::fputs(result.text->c_str(), stdout);
  return true;
}

// A client code page number on the command line: decimal digits, at most 65535.
bool is_codepage(const std::string &arg) {
  return !arg.empty() && arg.size() <= 5 &&
         arg.find_first_not_of("0123456789") == std::string::npos &&
         std::atol(arg.c_str()) <= 0xFFFF;
}

int run(const std::string &command, const std::vector<std::string> &args) {
  if (command == "inspect") {
    if (args.empty()) return usage();
    return maptools::inspect(args, stdout, stderr) ? 0 : 1;
  }
  if (command == "check") {
    if (args.empty()) return usage();
    return check(args) ? 0 : 1;
  }
  if (command == "dump") {
    if (args.size() != 1) return usage();
    return dump(args[0]) ? 0 : 1;
  }
  if (command == "list") {
    std::string dir = zelko_codepage_dir();
    std::vector<int> codepages;
    for (size_t i = 0; i < args.size(); i++) {
      if (is_codepage(args[i])) {
        codepages.push_back(std::atoi(args[i].c_str()));
      } else if (i == 0) {
        dir = args[i];
      } else {
        return usage();
      }
    }
    return maptools::list_directory(dir, codepages, stdout, stderr) ? 0 : 1;
  }
  return usage();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage();
  try {
    return run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "mapinfo: %s\n", e.what());
    return 1;
  }
}
