// The round trip of the dump on configurations generated from the parameter table: load the
// generated file, dump every value, load that dump into a fresh library and dump again; the
// two dumps must be equal. The generator writes sections (service names of letters, digits
// and a few marks, "homes" and "printers" among them) with lines that name any parameter of
// the table under any of its names, in any case and with blanks inside, and a value of its
// kind (well formed or not), plus "copy" lines naming other sections.
//
// Left out are the parameters whose effect reaches outside the settings or that make the
// settings depend on the order of the lines: "include" and "source environment" (other files
// and the environment), "valid chars" (it changes which names are equal), "debug level" (the
// log's volume), and the coding systems that rewrite ASCII text ("hex", "cap"). Values are
// what the reader delivers unchanged: no blanks at either end, no line break, no backslash at
// the end; and no '%' in "netbios name", which is expanded and then upper-cased when it is set.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/loadparm_fuzz.h"
#include "zelko/loadparm.h"

namespace {

using zelko::parameters::parm_table;

constexpr char kNameCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-$";
constexpr char kValueCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-%@:,;#=\"' ";

bool left_out(const parm_entry &entry) {
  static const char *const kLeftOut[] = {"include", "source environment", "valid chars",
                                         "debug level", "log level"};
  for (const char *name : kLeftOut)
    if (std::strcmp(entry.name, name) == 0) return true;
  return entry.name[0] == '-';
}

std::string text_of(FuzzedDataProvider &in, const char *characters, size_t most) {
  const size_t count = std::strlen(characters);
  std::string text;
  const size_t length = in.ConsumeIntegralInRange<size_t>(0, most);
  for (size_t i = 0; i < length && in.remaining_bytes() > 0; i++)
    text += characters[in.ConsumeIntegralInRange<size_t>(0, count - 1)];
  // What the reader would drop: blanks at either end.
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  while (!text.empty() && text.front() == ' ')
    text.erase(0, 1);
  return text;
}

// A parameter name as a person might write it: another case, blanks inside.
std::string written_name(FuzzedDataProvider &in, const char *name) {
  std::string out;
  for (const char *p = name; *p != '\0'; p++) {
    char c = *p;
    if (in.ConsumeBool()) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out += c;
    if (c != ' ' && p[1] != '\0' && in.ConsumeIntegralInRange<int>(0, 15) == 0) out += "  ";
  }
  return out;
}

std::string value_of(FuzzedDataProvider &in, const parm_entry &entry,
                     const std::vector<std::string> &sections) {
  static const char *const kBooleans[] = {"yes", "No", "TRUE", "false", "1", "0", "maybe", "y"};
  static const char *const kCodingSystems[] = {"sbcs", "sjis",  "euc",  "jis7",
                                               "jis8", "junet", "j8@h", "SJIS"};
  static const char *const kCharacterSets[] = {"iso8859-1", "ISO8859-2", "iso8859-5",
                                               "koi8-r",    "roman8",    "unknown"};
  const std::string name = entry.name;
  if (name == "copy" && !sections.empty() && in.ConsumeBool())
    return sections[in.ConsumeIntegralInRange<size_t>(0, sections.size() - 1)];
  if (name == "coding system") return in.PickValueInArray(kCodingSystems);
  if (name == "character set") return in.PickValueInArray(kCharacterSets);
  if (name == "client code page") return in.PickValueInArray({"437", "850", "932", "866"});
  if (name == "netbios name") {
    // Expanded, then upper-cased when set: "%t" would become the escape "%T" and expand
    // anew when the dump is read. No '%' in it, then.
    std::string value = text_of(in, kValueCharacters, 15);
    std::erase(value, '%');
    return value;
  }
  switch (entry.kind) {
    case PARM_BOOLEAN:
    case PARM_INVERTED_BOOLEAN:
      return in.PickValueInArray(kBooleans);
    case PARM_INTEGER:
      return in.ConsumeBool() ? std::to_string(in.ConsumeIntegral<int>())
                              : text_of(in, kValueCharacters, 6);
    case PARM_OCTAL:
      return in.ConsumeBool() ? "0" + std::to_string(in.ConsumeIntegralInRange<int>(0, 7777))
                              : text_of(in, kValueCharacters, 6);
    case PARM_ENUM:
      if (in.ConsumeBool()) {
        size_t count = 0;
        while (entry.choices[count].text != nullptr)
          count++;
        return written_name(in,
                            entry.choices[in.ConsumeIntegralInRange<size_t>(0, count - 1)].text);
      }
      return text_of(in, kValueCharacters, 8);
    case PARM_CHAR:
      return text_of(in, kValueCharacters, 1);
    default:
      return text_of(in, kValueCharacters, 40);
  }
}

std::string generated_configuration(FuzzedDataProvider &in) {
  std::vector<int> usable;
  for (int i = 0; parm_table[i].name != nullptr; i++)
    if (!left_out(parm_table[i])) usable.push_back(i);
  std::vector<std::string> sections;
  std::string text;
  const int section_count = in.ConsumeIntegralInRange<int>(0, 8);
  for (int section = -1; section < section_count && in.remaining_bytes() > 0; section++) {
    if (section >= 0) {
      std::string name = in.ConsumeBool() ? in.PickValueInArray({"homes", "printers", "Homes"})
                                          : text_of(in, kNameCharacters, 10);
      if (name.empty()) name = "s";
      if (in.ConsumeBool()) text += "[global]\n";  // a global section between services
      text += "[" + name + "]\n";
      sections.push_back(name);
    }
    const int lines = in.ConsumeIntegralInRange<int>(0, 12);
    for (int line = 0; line < lines && in.remaining_bytes() > 0; line++) {
      const parm_entry &entry =
          parm_table[usable[in.ConsumeIntegralInRange<size_t>(0, usable.size() - 1)]];
      text += written_name(in, entry.name) + " = " + value_of(in, entry, sections) + "\n";
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_support::LoadparmFuzz::initialise_for("loadparm-roundtrip-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool add_ipc = in.ConsumeBool();
  fuzz_support::LoadparmFuzz::write("generated.conf", generated_configuration(in));

  fuzz_support::LoadparmFuzz::start_run(0);
  lp_load(fuzz_support::LoadparmFuzz::file("generated.conf").c_str(), 0, 0, add_ipc);
  const std::string first = fuzz_support::LoadparmFuzz::dump();
  fuzz_support::LoadparmFuzz::end_run();

  fuzz_support::LoadparmFuzz::write("dump.conf", first);
  fuzz_support::LoadparmFuzz::start_run(0);
  lp_load(fuzz_support::LoadparmFuzz::file("dump.conf").c_str(), 0, 0, 0);
  const std::string second = fuzz_support::LoadparmFuzz::dump();
  fuzz_support::LoadparmFuzz::end_run();
  if (first != second) {
    std::fprintf(stderr, "first dump:\n%s\nsecond dump:\n%s\n", first.c_str(), second.c_str());
    abort();
  }
  return 0;
}
