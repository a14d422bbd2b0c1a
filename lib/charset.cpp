// Code page tables: the case maps and the valid DOS name characters of the client code page.
// charset_initialise sets the ASCII defaults; codepage_initialise, once per process, adds the
// case pairs of the client code page from its "codepage.NNN" file (or the built-in table of
// code page 850 when the file is missing or unfit) and switches the multibyte vectors and the
// DOS Unicode maps to the same code page; add_char_string adds the "valid chars" setting.
//
// The code page file is defined in codepage_format.h.

#include "zelko/charset.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charset_internal.h"
#include "chartables_internal.h"
#include "codepage_format.h"
#include "file_io.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/paths.h"
#include "zelko/util_str.h"
#include "zelko/util_unistr.h"

using zelko::codepages::codepage_p;

namespace {

namespace codepage_format = zelko::codepage_format;
using zelko_detail::DataFile;

// Entries of each map: one per byte.
constexpr size_t kMapSize = 256;

// Punctuation that DOS file names may hold besides letters and digits.
constexpr const char *kValidDosPunctuation = "._^$~!#%&-{}()@'`";

// A record of the code page file.
constexpr size_t kRecordSize = codepage_format::kRecordSize;
static_assert(sizeof(codepage_p) == kRecordSize);

// The client code page used when the requested one cannot be loaded.
constexpr int kDefaultCodepage = 850;

// Separators of the "valid chars" setting.
constexpr const char *kValidCharsSeparators = " \t\r\n";

// Code page 850: thirty lower/upper pairs, then the pound sign declared valid on its own.
constexpr codepage_p cp_850[] = {
    {0x85, 0xB7, 1, 1}, {0xA0, 0xB5, 1, 1}, {0x83, 0xB6, 1, 1}, {0xC6, 0xC7, 1, 1},
    {0x84, 0x8E, 1, 1}, {0x86, 0x8F, 1, 1}, {0x91, 0x92, 1, 1}, {0x87, 0x80, 1, 1},
    {0x8A, 0xD4, 1, 1}, {0x82, 0x90, 1, 1}, {0x88, 0xD2, 1, 1}, {0x89, 0xD3, 1, 1},
    {0x8D, 0xDE, 1, 1}, {0xA1, 0xD6, 1, 1}, {0x8C, 0xD7, 1, 1}, {0x8B, 0xD8, 1, 1},
    {0xD0, 0xD1, 1, 1}, {0xA4, 0xA5, 1, 1}, {0x95, 0xE3, 1, 1}, {0xA2, 0xE0, 1, 1},
    {0x93, 0xE2, 1, 1}, {0xE4, 0xE5, 1, 1}, {0x94, 0x99, 1, 1}, {0x9B, 0x9D, 1, 1},
    {0x97, 0xEB, 1, 1}, {0xA3, 0xE9, 1, 1}, {0x96, 0xEA, 1, 1}, {0x81, 0x9A, 1, 1},
    {0xEC, 0xED, 1, 1}, {0xE7, 0xE8, 1, 1}, {0x9C, 0x00, 0, 0}, {0x00, 0x00, 0, 0},
};

// The list that the first codepage_initialise chose; kept for the life of the process (a loaded
// list is never freed). Reset by zelko::codepages::reset.
const codepage_p *cp = nullptr;

bool is_ascii_alnum(int b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

bool is_end_record(const codepage_p &record) {
  return record[0] == 0 && record[1] == 0;
}

}  // namespace

namespace zelko::codepages {

std::span<const codepage_p> builtin_codepage_850() {
  return cp_850;
}

void add_dos_char(int lower, int map_upper, int upper, int map_lower) {
  lower &= 0xff;
  upper &= 0xff;
  DEBUG_MORE(6, ("Adding chars 0x%x 0x%x (l->u = %s) (u->l = %s)\n", lower, upper,
                 map_upper ? "True" : "False", map_lower ? "True" : "False"));
  if (lower != 0) dos_char_map[lower] = 1;
  if (upper != 0) dos_char_map[upper] = 1;
  lower_char_map[lower] = static_cast<unsigned char>(lower);
  upper_char_map[upper] = static_cast<unsigned char>(upper);
  if (lower != 0 && upper != 0) {
    if (map_lower) lower_char_map[upper] = static_cast<unsigned char>(lower);
    if (map_upper) upper_char_map[lower] = static_cast<unsigned char>(upper);
  }
  zelko::chartables::case_maps_changed();
}

void add_records(const codepage_p *list) {
  for (const codepage_p *record = list; !is_end_record(*record); record++) {
    const codepage_p &r = *record;
    add_dos_char(r[codepage_format::kLowerField], r[codepage_format::kMapUpperField],
                 r[codepage_format::kUpperField], r[codepage_format::kMapLowerField]);
  }
}

void reset() {
  // A loaded list is the one block the facility owns; the built-in table is static.
  if (cp != cp_850) std::free(const_cast<codepage_p *>(cp));
  cp = nullptr;
}

codepage_p *load_client_codepage(int client_codepage) {
  DEBUG(5, ("load_client_codepage: loading codepage %d.\n", client_codepage));

  pstring path;
  safe_strcpy(path, zelko_codepage_dir(), sizeof(pstring) - 1);
  safe_strcat(path, "/", sizeof(pstring) - 1);
  safe_strcat(path, codepage_format::kFilePrefix.data(), sizeof(pstring) - 1);
  const size_t used = std::strlen(path);
  std::snprintf(path + used, sizeof(pstring) - used, "%03d", client_codepage);

  DataFile file = DataFile::open(path, DataFile::Fifo::kDoNotWait);
  if (file.failure() == DataFile::Failure::kNoStatus) {
    DEBUG(0, ("load_client_codepage: filename %s does not exist.\n", path));
    return nullptr;
  }
  if (file.failure() == DataFile::Failure::kCannotOpen) {
    DEBUG(0, ("load_client_codepage: cannot open file %s. Error was %s\n", path,
              std::strerror(file.error())));
    return nullptr;
  }
  const off_t size = file.size();
  if (!file.is_regular() || size < static_cast<off_t>(codepage_format::kMinFileSize) ||
      size > static_cast<off_t>(codepage_format::kMaxFileSize)) {
    DEBUG(0, ("load_client_codepage: file %s is an incorrect size for a code page file "
              "(size=%d).\n",
              path, static_cast<int>(size)));
    return nullptr;
  }

  unsigned char header_bytes[codepage_format::kHeaderSize];
  if (!file.read_exact(header_bytes, sizeof(header_bytes))) {
    DEBUG(0, ("load_client_codepage: cannot read header from file %s. Error was %s\n", path,
              std::strerror(errno)));
    return nullptr;
  }
  const codepage_format::Header header = codepage_format::read_header(header_bytes);
  const auto data_size = static_cast<uint32_t>(size - codepage_format::kHeaderSize);

  if (header.version != codepage_format::kVersion) {
    DEBUG(0, ("load_client_codepage: filename %s has incorrect version id. Needed %hu, got "
              "%hu.\n",
              path, codepage_format::kVersion, header.version));
    return nullptr;
  }
  const auto wanted = static_cast<uint16_t>(client_codepage);
  if (header.codepage != wanted) {
    DEBUG(0, ("load_client_codepage: filename %s has incorrect codepage. Needed %hu, got "
              "%hu.\n",
              path, wanted, header.codepage));
    return nullptr;
  }
  if (header.length != data_size) {
    DEBUG(0, ("load_client_codepage: filename %s has incorrect size headers. Needed %u, got "
              "%u.\n",
              path, data_size, header.length));
    return nullptr;
  }
  if (data_size % kRecordSize != 0) {
    DEBUG(0,
          ("load_client_codepage: filename %s has a codepage size not a multiple of 4.\n", path));
    return nullptr;
  }

  auto *list = static_cast<codepage_p *>(std::malloc(data_size + kRecordSize));
  if (list == nullptr) {
    DEBUG(0, ("load_client_codepage: malloc fail.\n"));
    return nullptr;
  }
  if (!file.read_exact(list, data_size)) {
    DEBUG(0, ("load_client_codepage: read fail on file %s. Error was %s.\n", path,
              std::strerror(errno)));
    std::free(list);
    return nullptr;
  }
  std::memset(list[data_size / kRecordSize], 0, kRecordSize);
  return list;
}

}  // namespace zelko::codepages

extern "C" void charset_initialise(void) {
  std::memset(dos_char_map, 0, kMapSize);
  for (int b = 0; b < 128; b++) {
    if (is_ascii_alnum(b) || (b != 0 && multibyte_strchr(kValidDosPunctuation, b) != nullptr)) {
      zelko::codepages::add_dos_char(b, 0, 0, 0);
    }
  }
  zelko::chartables::set_ascii_case_maps();
}

extern "C" void codepage_initialise(int client_codepage) {
  if (cp != nullptr) {
    DEBUG(6, ("codepage_initialise: called twice - ignoring second client code page = %d\n",
              client_codepage));
    return;
  }
  DEBUG(6, ("codepage_initialise: client code page = %d\n", client_codepage));

  const codepage_p *list = zelko::codepages::load_client_codepage(client_codepage);
  if (list == nullptr) {
    DEBUG(6, ("codepage_initialise: loading dynamic codepage file %s/codepage.%d for code page "
              "%d failed. Using default client codepage 850\n",
              zelko_codepage_dir(), client_codepage, client_codepage));
    list = cp_850;
    client_codepage = kDefaultCodepage;
  }
  cp = list;

  initialize_multibyte_vectors(client_codepage);
  zelko::codepages::add_records(cp);
  load_dos_unicode_map(client_codepage);
}

extern "C" void add_char_string(const char *s) {
  if (s == nullptr) return;
  char *extra_chars = strdup(s);
  if (extra_chars == nullptr) return;
  for (char *t = multibyte_strtok(extra_chars, kValidCharsSeparators); t != nullptr;
       t = multibyte_strtok(nullptr, kValidCharsSeparators)) {
    int c1 = 0;
    int c2 = 0;
    if ((*t >= '0' && *t <= '9') || *t == '-') {
      std::sscanf(t, "%i:%i", &c1, &c2);
    } else {
      char ch1 = 0;
      char ch2 = 0;
      std::sscanf(t, "%c:%c", &ch1, &ch2);
      c1 = static_cast<unsigned char>(ch1);
      c2 = static_cast<unsigned char>(ch2);
    }
    zelko::codepages::add_dos_char(c1, 1, c2, 1);
  }
  std::free(extra_chars);
}
