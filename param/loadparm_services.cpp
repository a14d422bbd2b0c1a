// The services: the table ServicePtrs of service records, each made from a template (the
// default service or another service), found by name, checked when its section ends, added
// automatically (home directories, printers, the IPC service) and removed. Also the dumps
// that write the settings back out as configuration text, the saved defaults they leave out,
// and the server type bits a server announces.
//
// Loading a file of n sections looks every section name up, so names are found through an
// index by their normalised form (upper case through the case map, blanks dropped), not by a
// scan; the index is rebuilt when the case map changes. Free slots are kept in order, so the
// lowest one is reused first, and the array of records grows by doubling. A number that names
// no valid service is refused everywhere one comes in: -1, false, or the default service's
// value.

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../lib/util_str_internal.h"
#include "loadparm_load.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/loadparm.h"
#include "zelko/slprintf.h"
#include "zelko/username.h"
#include "zelko/util_path.h"
#include "zelko/util_str.h"
#include "zelko/util_sub.h"

namespace zelko::parameters {
namespace {

constexpr size_t kPstringLimit = sizeof(pstring) - 1;
constexpr size_t kCaseMapSize = 256;

// The fixed service names.
constexpr char kHomesName[] = "homes";
constexpr char kPrintersName[] = "printers";
constexpr char kIpcName[] = "IPC$";

// The characters that separate the user names of "auto services".
constexpr char kAutoServiceSeparators[] = " \t,;:\n\r";

// Server type bits of the browse protocol.
constexpr uint32_t kTypeWorkstation = 0x1;
constexpr uint32_t kTypeServer = 0x2;
constexpr uint32_t kTypeTimeSource = 0x20;
constexpr uint32_t kTypePrintQueueServer = 0x200;
constexpr uint32_t kTypeServerUnix = 0x800;
constexpr uint32_t kTypeNt = 0x1000;
constexpr uint32_t kTypeWfw = 0x2000;
constexpr uint32_t kTypeServerNt = 0x8000;
constexpr uint32_t kTypeWin95 = 0x400000;
constexpr uint32_t kBaseServerType =
    kTypeWorkstation | kTypeServer | kTypePrintQueueServer | kTypeServerUnix;
static_assert(kBaseServerType == 0xA03);

// The values of "announce as".
enum AnnounceAs {
  kAnnounceNt = 1,
  kAnnounceWin95 = 2,
  kAnnounceWfw = 3,
  kAnnounceNtWorkstation = 4
};

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

const char *text_or_empty(const char *text) {
  return text != nullptr ? text : "";
}

// ---- The table's shape. ----

// How copy_service copies a field of the kind.
enum class CopyClass { kNone, kInteger, kCharacter, kString, kUpperString };

CopyClass copy_class(parm_kind kind) {
  switch (kind) {
    case PARM_BOOLEAN:
    case PARM_INVERTED_BOOLEAN:
    case PARM_INTEGER:
    case PARM_OCTAL:
    case PARM_ENUM:
      return CopyClass::kInteger;
    case PARM_CHAR:
      return CopyClass::kCharacter;
    case PARM_STRING:
      return CopyClass::kString;
    case PARM_UPPER_STRING:
      return CopyClass::kUpperString;
    case PARM_BUFFER_STRING:
    case PARM_UPPER_BUFFER_STRING:
    case PARM_SEPARATOR:
      return CopyClass::kNone;
  }
  return CopyClass::kNone;
}

// A per-service entry as copy_service walks it.
struct LocalField {
  int index;
  ptrdiff_t offset;  // of the field in a service record
  CopyClass copy;
  // The entry before it has the same storage and copy class: when that one is copied, this
  // one would copy the same value again.
  bool repeats_previous;
};

// Bytes of a service record that a full copy takes as they are.
struct PlainBytes {
  ptrdiff_t offset;
  size_t size;
};

// A string field that a full copy copies, once.
struct StringField {
  ptrdiff_t offset;
  bool upper;
};

struct TableShape {
  std::array<Run, kTableSlots> runs{};
  std::vector<LocalField> local_fields;
  // A full copy (no mask) in few steps: the integer and character fields as runs of bytes,
  // then each string. Valid when no storage is both a string and a plain value.
  bool full_copy_in_steps = true;
  std::vector<PlainBytes> plain_bytes;
  std::vector<StringField> string_fields;
};

// The byte runs of the plain fields, sorted, with overlapping and touching runs joined.
std::vector<PlainBytes> join_runs(std::vector<PlainBytes> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const PlainBytes &a, const PlainBytes &b) { return a.offset < b.offset; });
  std::vector<PlainBytes> joined;
  for (const PlainBytes &run : runs) {
    if (!joined.empty() &&
        run.offset <= joined.back().offset + static_cast<ptrdiff_t>(joined.back().size)) {
      const ptrdiff_t end =
          std::max(joined.back().offset + static_cast<ptrdiff_t>(joined.back().size),
                   run.offset + static_cast<ptrdiff_t>(run.size));
      joined.back().size = static_cast<size_t>(end - joined.back().offset);
    } else {
      joined.push_back(run);
    }
  }
  return joined;
}

// The full copy's steps for the local fields.
void work_out_full_copy(TableShape &shape) {
  std::vector<PlainBytes> plain;
  std::unordered_map<ptrdiff_t, CopyClass> class_at;
  for (const LocalField &field : shape.local_fields) {
    if (field.copy == CopyClass::kNone) continue;
    const auto [it, inserted] = class_at.try_emplace(field.offset, field.copy);
    const bool is_string =
        field.copy == CopyClass::kString || field.copy == CopyClass::kUpperString;
    const bool was_string =
        it->second == CopyClass::kString || it->second == CopyClass::kUpperString;
    if (!inserted && is_string != was_string) shape.full_copy_in_steps = false;
    if (is_string) {
      if (field.repeats_previous) continue;
      shape.string_fields.push_back({field.offset, field.copy == CopyClass::kUpperString});
    } else {
      plain.push_back({field.offset, field.copy == CopyClass::kInteger ? sizeof(int) : 1});
    }
  }
  shape.plain_bytes = join_runs(std::move(plain));
}

ptrdiff_t offset_of(const parm_entry &entry) {
  return static_cast<const char *>(entry.storage) - reinterpret_cast<const char *>(&sDefault);
}

TableShape work_out_shape() {
  TableShape shape;
  int count = 0;
  while (parm_table[count].name != nullptr)
    count++;
  for (int i = 0; i < count; i++) {
    const void *storage = parm_table[i].storage;
    int first = i;
    int end = i + 1;
    if (storage != nullptr) {
      while (first > 0 && parm_table[first - 1].storage == storage)
        first--;
      while (end < count && parm_table[end].storage == storage)
        end++;
    }
    shape.runs[static_cast<size_t>(i)] = {first, end};
  }
  // Synonyms follow their main entry directly: no storage appears in two places.
  std::unordered_map<const void *, int> last_of_storage;
  for (int i = 0; i < count; i++) {
    const void *storage = parm_table[i].storage;
    if (storage == nullptr) continue;
    auto [it, inserted] = last_of_storage.try_emplace(storage, i);
    assert(inserted || it->second == i - 1);
    it->second = i;
  }
  for (int i = 0; i < count; i++) {
    const parm_entry &entry = parm_table[i];
    if (entry.storage == nullptr || entry.scope != PARM_SCOPE_LOCAL) continue;
    const CopyClass copy = copy_class(entry.kind);
    const bool repeats = i > 0 && parm_table[i - 1].storage == entry.storage &&
                         copy_class(parm_table[i - 1].kind) == copy;
    shape.local_fields.push_back({i, offset_of(entry), copy, repeats});
  }
  work_out_full_copy(shape);
  return shape;
}

const TableShape &shape() {
  static const TableShape table_shape = work_out_shape();
  return table_shape;
}

// The empty heap string that string_init gives for every empty text, shared by all and never
// released; copying it is taking the pointer.
const char *shared_empty_string() {
  static char *const shared = [] {
    char *text = nullptr;
    string_init(&text, "");
    return text;
  }();
  return shared;
}

// ---- Names. ----

// The hash of a name's normalised form (what strwicmp compares: upper case through the case
// map, blanks dropped), so that names equal by strwicmp hash alike.
uint32_t name_hash(const char *name) {
  constexpr uint32_t kBasis = 2166136261u;
  constexpr uint32_t kPrime = 16777619u;
  uint32_t hash = kBasis;
  for (; *name != '\0'; name++) {
    if (is_blank(*name)) continue;
    const unsigned char c = upper_char_map[static_cast<unsigned char>(*name)];
    if (c == '\0') break;  // the comparison would end here
    hash = (hash ^ c) * kPrime;
  }
  return hash;
}

// The services by the hash of their normalised names: an open-addressing table of slot
// numbers. Each slot is entered under the name it had when it was last given one; a lookup
// takes the highest slot among those with the hash that is still valid and has an equal name
// (strwicmp), so collisions and stale entries do no harm. The index follows the case map
// (rebuilt when it changes) and picks up slots added behind its back.
class ServiceIndex {
 public:
  int find(const char *name) {
    sync();
    if (cells_.empty()) return -1;
    const uint32_t hash = name_hash(name);
    int found = -1;
    for (size_t at = hash & mask(); cells_[at].slot != kEmpty; at = (at + 1) & mask()) {
      const Cell &cell = cells_[at];
      if (cell.hash != hash || cell.slot <= found) continue;
      const service_settings *service = valid_service(cell.slot);
      if (service != nullptr && strwicmp(service->service_name, name) == 0) found = cell.slot;
    }
    return found;
  }

  // The slot's name has been set: it is found by that name from now on.
  void remember(int slot) {
    // Forgotten under any name it had before the index catches up with the new slots, which
    // would otherwise enter it once under its new name and then again.
    forget(slot);
    sync();
    index_slot(slot);
  }

  // The slot's name is about to be released.
  void forget(int slot) {
    const size_t at = static_cast<size_t>(slot);
    if (at >= indexed_.size() || !indexed_[at]) return;
    indexed_[at] = false;
    const uint32_t hash = hash_of_slot_[at];
    for (size_t i = hash & mask(); cells_[i].slot != kEmpty; i = (i + 1) & mask()) {
      if (cells_[i].slot == slot) {
        cells_[i].slot = kRemoved;
        return;
      }
    }
  }

 private:
  static constexpr int32_t kEmpty = -1;
  static constexpr int32_t kRemoved = -2;
  static constexpr size_t kFirstCells = 64;
  struct Cell {
    uint32_t hash;
    int32_t slot;  // kEmpty, kRemoved or a slot number
  };

  size_t mask() const { return cells_.size() - 1; }

  void sync() {
    const uint64_t epoch = case_map_epoch();
    if ((epoch == 0 || epoch != checked_epoch_) &&
        std::memcmp(case_map_.data(), upper_char_map, kCaseMapSize) != 0) {
      std::memcpy(case_map_.data(), upper_char_map, kCaseMapSize);
      cells_.clear();
      used_cells_ = 0;
      hash_of_slot_.clear();
      indexed_.clear();
      synced_slots_ = 0;
    }
    checked_epoch_ = epoch;
    for (; synced_slots_ < iNumServices; synced_slots_++)
      index_slot(synced_slots_);
  }

  void index_slot(int slot) {
    const service_settings *service = ServicePtrs[slot];
    if (service == nullptr || service->service_name == nullptr) return;
    const size_t at = static_cast<size_t>(slot);
    if (indexed_.size() <= at) {
      indexed_.resize(at + 1);
      hash_of_slot_.resize(at + 1);
    }
    if (indexed_[at]) return;
    const uint32_t hash = name_hash(service->service_name);
    hash_of_slot_[at] = hash;
    indexed_[at] = true;
    // At most half the cells used (removed ones count), so that probes stay short.
    if ((used_cells_ + 1) * 2 > cells_.size()) grow();
    place({hash, slot});
  }

  void place(const Cell &cell) {
    size_t at = cell.hash & mask();
    while (cells_[at].slot >= 0)
      at = (at + 1) & mask();
    if (cells_[at].slot == kEmpty) used_cells_++;
    cells_[at] = cell;
  }

  // Twice the cells (or as many again when removed ones fill them), the live ones placed anew.
  void grow() {
    std::vector<Cell> old = std::move(cells_);
    size_t live = 0;
    for (const Cell &cell : old)
      live += cell.slot >= 0;
    size_t size = std::max(kFirstCells, old.size());
    while ((live + 1) * 2 > size / 2)
      size *= 2;
    cells_.assign(size, Cell{0, kEmpty});
    used_cells_ = 0;
    for (const Cell &cell : old)
      if (cell.slot >= 0) place(cell);
  }

  std::vector<Cell> cells_;  // a power of two of them, or none
  size_t used_cells_ = 0;    // cells not empty: live and removed
  std::vector<uint32_t> hash_of_slot_;
  std::vector<bool> indexed_;
  int synced_slots_ = 0;  // slots below this were looked at
  std::array<unsigned char, kCaseMapSize> case_map_{};
  uint64_t checked_epoch_ = 0;  // the case map was compared in this epoch
};

// Everything the services keep besides the records themselves.
struct ServiceTable {
  ServiceIndex index;
  // Slots whose service was removed, lowest first; an entry may have been taken since (checked
  // when it comes up).
  std::priority_queue<int, std::vector<int>, std::greater<int>> free_slots;
  // The array as last grown here, with its room in slots. Services are added only here; an
  // array changed behind this record's back is taken to hold iNumServices slots.
  service_settings **array = nullptr;
  int capacity = 0;
  bool defaults_saved = false;  // lp_save_defaults has run (and no dump showed defaults since)
  uint32_t default_server_announce = 0;
};
ServiceTable table;

int capacity_now() {
  return ServicePtrs == table.array ? table.capacity : iNumServices;
}

// Room for one more slot. False when memory runs out (nothing changed then).
bool make_room_for_slot() {
  const int capacity = capacity_now();
  if (iNumServices < capacity) return true;
  constexpr int kFirstCapacity = 16;
  if (capacity > INT32_MAX / 2) return false;
  const int grown_capacity = std::max(kFirstCapacity, capacity * 2);
  auto *grown = static_cast<service_settings **>(
      std::realloc(ServicePtrs, sizeof(service_settings *) * static_cast<size_t>(grown_capacity)));
  if (grown == nullptr) return false;
  std::fill(grown + capacity, grown + grown_capacity, nullptr);
  ServicePtrs = grown;
  table.array = grown;
  table.capacity = grown_capacity;
  return true;
}

// The lowest slot whose service was removed, or -1.
int take_free_slot() {
  auto &slots = table.free_slots;
  while (!slots.empty()) {
    const int slot = slots.top();
    slots.pop();
    if (slot < iNumServices && ServicePtrs[slot] != nullptr && !ServicePtrs[slot]->valid)
      return slot;
  }
  return -1;
}

// Takes a record for a new service: a removed slot, or a new one at the end. Null when
// memory runs out; *slot is then untouched.
service_settings *new_slot(int &slot) {
  const int free_slot = take_free_slot();
  if (free_slot >= 0) {
    table.index.forget(free_slot);
    free_service(ServicePtrs[free_slot]);
    slot = free_slot;
    return ServicePtrs[free_slot];
  }
  if (!make_room_for_slot()) return nullptr;
  service_settings *&record = ServicePtrs[iNumServices];
  if (record != nullptr) {
    // Left from before lp_resetnumservices: used again.
    table.index.forget(iNumServices);
    free_service(record);
  } else {
    // Zeroed by add_a_service before anything reads it.
    record = static_cast<service_settings *>(std::malloc(sizeof(service_settings)));
    if (record == nullptr) return nullptr;
  }
  slot = iNumServices++;
  return record;
}

// The name lp_servicename gives for a stored name: double quotes at both ends removed and
// escapes expanded. Names without either are returned as they are.
const char *served_name(const char *name, std::string &buffer) {
  name = text_or_empty(name);
  const size_t length = std::strlen(name);
  const bool quoted = length > 0 && (name[0] == '"' || name[length - 1] == '"');
  if (!quoted && std::strchr(name, '%') == nullptr) return name;
  constexpr size_t kExtraRoom = 100;  // as the string accessors give
  buffer.assign(std::max(length + kExtraRoom, sizeof(pstring)), '\0');
  std::memcpy(buffer.data(), name, length);
  trim_string(buffer.data(), "\"", "\"");
  standard_sub_basic(buffer.data());
  return buffer.c_str();
}

// A printer service named name from template number printers_number; its number, or -1.
int add_printer(const char *name, int template_number) {
  const service_settings *templ = valid_service(template_number);
  if (templ == nullptr || name == nullptr) return -1;
  const int snum = add_a_service(*templ, name);
  if (snum < 0) return -1;
  service_settings &service = *ServicePtrs[snum];
  string_set(&service.printer_name, name);
  string_set(&service.comment, "From Printcap");
  service.browseable = sDefault.browseable;
  service.read_only = false;
  service.share_modes = false;
  service.oplocks = false;
  service.print_ok = true;
  DEBUG(3, ("adding printer service %s\n", name));
  return snum;
}

// Entries the dumps leave out although they have a value: "copy" and "include" carry out
// an action when they are read. Their effect is in the dump already, so writing them again
// would repeat it when the dump is read (values copied over the ones written after them,
// an included file's sections breaking into the service being written).
bool carries_out_action(const parm_entry &entry) {
  return entry.handler != nullptr && (entry.attributes & PARM_FLAG_HIDE) != 0;
}

// Whether index is the first entry of its storage.
bool first_of_storage(int index) {
  return index == 0 || parm_table[index].storage != parm_table[index - 1].storage;
}

bool dumped_at_all(int index) {
  const parm_entry &entry = parm_table[index];
  return entry.storage != nullptr && first_of_storage(index) &&
         (entry.attributes & PARM_FLAG_DEPRECATED) == 0 && !carries_out_action(entry);
}

void print_line(const parm_entry &entry, const void *storage, FILE *f) {
  std::fprintf(f, "\t%s = ", entry.name);
  print_parameter(entry, storage, f);
  std::fputc('\n', f);
}

// The table entry that parm points to, or null when it points elsewhere.
const parm_entry *table_entry(const parm_entry *parm) {
  if (parm < parm_table || parm >= parm_table + kTableSlots - 1) return nullptr;
  return parm;
}

}  // namespace

// ---- The table's shape. ----

Run run_of(int index) {
  assert(index >= 0 && static_cast<size_t>(index) < kTableSlots - 1);
  return shape().runs[static_cast<size_t>(index)];
}

void *field_in(service_settings &service, const parm_entry &entry) {
  return reinterpret_cast<char *>(&service) + offset_of(entry);
}

const void *field_in(const service_settings &service, const parm_entry &entry) {
  return reinterpret_cast<const char *>(&service) + offset_of(entry);
}

// ---- Services. ----

int strwicmp(const char *a, const char *b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (;;) {
    while (is_blank(*a))
      a++;
    while (is_blank(*b))
      b++;
    const int ca = upper_char_map[static_cast<unsigned char>(*a)];
    const int cb = upper_char_map[static_cast<unsigned char>(*b)];
    if (ca != cb || *a == '\0' || *b == '\0') return ca - cb;
    a++;
    b++;
  }
}

void init_service(service_settings &service) {
  std::memset(&service, 0, sizeof(service));
  copy_service(service, sDefault, nullptr);
}

void free_service(service_settings *service) {
  if (service == nullptr) return;
  if (service->service_name != nullptr)
    DEBUG(5, ("free_service: Freeing service %s\n", service->service_name));
  release_service_strings(*service);
}

void init_copymap(service_settings &service) {
  std::free(service.copy_allowed);
  service.copy_allowed = static_cast<unsigned char *>(std::malloc(kCopyMapBytes));
  if (service.copy_allowed == nullptr) {
    DEBUG(0, ("Couldn't allocate copymap!! (size %d)\n", static_cast<int>(kCopyMapSize)));
    return;
  }
  std::fill_n(service.copy_allowed, kCopyMapBytes, 0xff);
}

namespace {

// Copies a string field as copy_service does: the shared empty string, and a shared default
// text that is not upper-cased in the copy, by its pointer.
void copy_string_field(char **text, const char *source, bool upper) {
  // A new record's fields are null: nothing to release first.
  if (*text != nullptr) string_free(text);
  if (source != nullptr &&
      (source == shared_empty_string() || (!upper && zelko::strings::is_shared_text(source)))) {
    *text = const_cast<char *>(source);  // what string_init gives for "", or read only
  } else {
    string_init(text, source);
  }
  if (upper && *text != nullptr) strupper(*text);
}

// copy_service without a mask, in the steps the shape worked out: the same result as copying
// field by field in the table's order, as no field is both a string and a plain value.
void copy_every_field(service_settings &destination, const service_settings &source) {
  char *const to = reinterpret_cast<char *>(&destination);
  const char *const from = reinterpret_cast<const char *>(&source);
  const TableShape &table_shape = shape();
  for (const PlainBytes &run : table_shape.plain_bytes)
    std::memmove(to + run.offset, from + run.offset, run.size);
  for (const StringField &field : table_shape.string_fields) {
    copy_string_field(reinterpret_cast<char **>(to + field.offset),
                      *reinterpret_cast<char *const *>(from + field.offset), field.upper);
  }
}

// Copies the values whose slot in mask is true (every value when mask is null) one table entry
// at a time, in the table's order.
void copy_fields_by_table(service_settings &destination, const service_settings &source,
                          const unsigned char *mask) {
  char *const to = reinterpret_cast<char *>(&destination);
  const char *const from = reinterpret_cast<const char *>(&source);
  for (const LocalField &field : shape().local_fields) {
    if (mask != nullptr && !copy_allowed(mask, field.index)) continue;
    if (field.repeats_previous && (mask == nullptr || copy_allowed(mask, field.index - 1)))
      continue;
    void *target = to + field.offset;
    const void *value = from + field.offset;
    switch (field.copy) {
      case CopyClass::kInteger:
        *static_cast<int *>(target) = *static_cast<const int *>(value);
        break;
      case CopyClass::kCharacter:
        *static_cast<char *>(target) = *static_cast<const char *>(value);
        break;
      case CopyClass::kString:
      case CopyClass::kUpperString:
        copy_string_field(static_cast<char **>(target), *static_cast<char *const *>(value),
                          field.copy == CopyClass::kUpperString);
        break;
      case CopyClass::kNone:
        break;
    }
  }
}

}  // namespace

void copy_service(service_settings &destination, const service_settings &source,
                  const unsigned char *mask) {
  if (mask == nullptr && shape().full_copy_in_steps) {
    copy_every_field(destination, source);
  } else {
    copy_fields_by_table(destination, source, mask);
  }
  if (mask != nullptr) return;
  init_copymap(destination);
  if (destination.copy_allowed != nullptr && source.copy_allowed != nullptr)
    std::copy_n(source.copy_allowed, kCopyMapBytes, destination.copy_allowed);
}

int add_a_service(const service_settings &templ, const char *name) {
  // The template's values as they are now (its strings stay where they are: records never
  // move, only the array of pointers to them does).
  const service_settings template_copy = templ;
  if (name != nullptr) {
    const int existing = getservicebyname(name, nullptr);
    if (existing >= 0) return existing;
  }
  int slot = -1;
  service_settings *record = new_slot(slot);
  if (record == nullptr) return -1;
  // A new record starts as the default service and then becomes a copy of the template: a
  // full copy sets every per-service field and the copy map, so the template alone decides.
  std::memset(record, 0, sizeof(*record));
  copy_service(*record, template_copy, nullptr);
  assert(record->valid);
  if (name != nullptr) {
    string_set(&record->service_name, name);
    if (record->service_name != nullptr) _unix_to_dos(record->service_name, 1);
    table.index.remember(slot);
  }
  return slot;
}

int getservicebyname(const char *name, service_settings *copy_to) {
  const int found = table.index.find(name);
  if (found >= 0 && copy_to != nullptr) copy_service(*copy_to, *ServicePtrs[found], nullptr);
  return found;
}

bool service_ok(int number) {
  service_settings *service = valid_service(number);
  if (service == nullptr) return false;
  bool ok = true;
  const char *name = text_or_empty(service->service_name);
  if (*name == '\0') {
    DEBUG(0, ("The following message indicates an internal error:\n"));
    DEBUG(0, ("No service name in service entry.\n"));
    report_problem(Problem::kServiceCheck, "a service without a name");
    ok = false;
  }
  if (strwicmp(name, kPrintersName) == 0 && !service->print_ok) {
    DEBUG(0, ("WARNING: [%s] service MUST be printable!\n", name));
    report_problem(Problem::kServiceCheck,
                   std::string("service [") + name + "] is not printable; made printable");
    service->print_ok = true;
  }
  if (*text_or_empty(service->path) == '\0' && strwicmp(name, kHomesName) != 0) {
    DEBUG(0, ("No path in service %s - using %s\n", name, tmpdir()));
    report_problem(Problem::kServiceCheck,
                   std::string("service [") + name + "] has no path; " + tmpdir() + " is used");
    string_set(&service->path, tmpdir());
  }
  if (!service->available) DEBUG(1, ("NOTE: Service %s is flagged unavailable.\n", name));
  return ok;
}

bool lp_add_ipc() {
  const int snum = add_a_service(sDefault, kIpcName);
  if (snum < 0) return false;
  service_settings &service = *ServicePtrs[snum];
  pstring comment;
  slprintf(comment, kPstringLimit, "IPC Service (%s)", text_or_empty(Globals.server_string));
  string_set(&service.path, tmpdir());
  string_set(&service.username, "");
  string_set(&service.comment, comment);
  string_set(&service.fstype, "IPC");
  service.status = false;
  service.max_connections = 0;
  service.available = true;
  service.read_only = true;
  service.guest_only = false;
  service.guest_ok = true;
  service.print_ok = false;
  service.browseable = sDefault.browseable;
  DEBUG(3, ("adding IPC service\n"));
  return true;
}

void lp_add_auto_services(const char *list) {
  if (list == nullptr) return;
  // The words first: the lookups below may use the tokenizer themselves.
  std::string copy = list;
  std::vector<std::string> users;
  for (char *word = multibyte_strtok(copy.data(), kAutoServiceSeparators); word != nullptr;
       word = multibyte_strtok(nullptr, kAutoServiceSeparators)) {
    users.emplace_back(word);
  }
  if (users.empty()) return;
  const int homes = lp_servicenumber(kHomesName);
  for (const std::string &user : users) {
    const char *home_found = get_user_home_dir(user.c_str());
    const std::string home = text_or_empty(home_found);
    if (lp_servicenumber(user.c_str()) < 0 && home_found != nullptr && homes >= 0)
      lp_add_home(user.c_str(), homes, home.c_str());
  }
}

// ---- Dumps. ----

void print_parameter(const parm_entry &entry, const void *storage, FILE *f) {
  switch (entry.kind) {
    case PARM_BOOLEAN:
      std::fputs(*static_cast<const int *>(storage) ? "Yes" : "No", f);
      break;
    case PARM_INVERTED_BOOLEAN:
      std::fputs(*static_cast<const int *>(storage) ? "No" : "Yes", f);
      break;
    case PARM_INTEGER:
      std::fprintf(f, "%d", *static_cast<const int *>(storage));
      break;
    case PARM_CHAR:
      std::fputc(*static_cast<const char *>(storage), f);
      break;
    case PARM_OCTAL:
      std::fputs(octal_string(*static_cast<const int *>(storage)), f);
      break;
    case PARM_STRING:
    case PARM_UPPER_STRING:
      if (const char *text = *static_cast<char *const *>(storage); text != nullptr)
        std::fputs(text, f);
      break;
    case PARM_BUFFER_STRING:
    case PARM_UPPER_BUFFER_STRING:
      std::fputs(static_cast<const char *>(storage), f);
      break;
    case PARM_ENUM:
      for (const parm_choice *choice = entry.choices; choice->text != nullptr; choice++) {
        if (choice->value == *static_cast<const int *>(storage)) {
          std::fputs(choice->text, f);
          break;
        }
      }
      break;
    case PARM_SEPARATOR:
      break;
  }
}

void lp_save_defaults() {
  for (int i = 0; parm_table[i].name != nullptr; i++) {
    parm_entry &entry = parm_table[i];
    if (entry.storage == nullptr || !first_of_storage(i)) continue;
    parm_saved_default &saved = entry.saved_default;
    switch (entry.kind) {
      case PARM_STRING:
      case PARM_UPPER_STRING:
        std::free(saved.string);
        saved.string = strdup(text_or_empty(*static_cast<char **>(entry.storage)));
        break;
      case PARM_BUFFER_STRING:
      case PARM_UPPER_BUFFER_STRING:
        std::free(saved.string);
        saved.string = strdup(static_cast<const char *>(entry.storage));
        break;
      case PARM_BOOLEAN:
      case PARM_INVERTED_BOOLEAN:
        saved.boolean = *static_cast<int *>(entry.storage);
        break;
      case PARM_CHAR:
        saved.character = *static_cast<char *>(entry.storage);
        break;
      case PARM_INTEGER:
      case PARM_OCTAL:
      case PARM_ENUM:
        saved.integer = *static_cast<int *>(entry.storage);
        break;
      case PARM_SEPARATOR:
        break;
    }
  }
  table.defaults_saved = true;
}

bool is_default(int index) {
  if (!table.defaults_saved) return false;
  const parm_entry &entry = parm_table[index];
  if (entry.storage == nullptr) return false;
  const parm_saved_default &saved = entry.saved_default;
  switch (entry.kind) {
    case PARM_STRING:
    case PARM_UPPER_STRING:
      return strequal(saved.string, text_or_empty(*static_cast<char *const *>(entry.storage)));
    case PARM_BUFFER_STRING:
    case PARM_UPPER_BUFFER_STRING:
      return strequal(saved.string, static_cast<const char *>(entry.storage));
    case PARM_BOOLEAN:
    case PARM_INVERTED_BOOLEAN:
      return saved.boolean == *static_cast<const int *>(entry.storage);
    case PARM_CHAR:
      return saved.character == *static_cast<const char *>(entry.storage);
    case PARM_INTEGER:
    case PARM_OCTAL:
    case PARM_ENUM:
      return saved.integer == *static_cast<const int *>(entry.storage);
    case PARM_SEPARATOR:
      return false;
  }
  return false;
}

void dump_globals(FILE *f) {
  std::fputs("# Global parameters\n[global]\n", f);
  for (int i = 0; parm_table[i].name != nullptr; i++) {
    const parm_entry &entry = parm_table[i];
    if (entry.scope != PARM_SCOPE_GLOBAL || !dumped_at_all(i)) continue;
    if (table.defaults_saved && is_default(i)) continue;
    print_line(entry, entry.storage, f);
  }
}

void dump_a_service(const service_settings &service, FILE *f) {
  const bool default_service = &service == &sDefault;
  if (!default_service) std::fprintf(f, "\n[%s]\n", text_or_empty(service.service_name));
  for (int i = 0; parm_table[i].name != nullptr; i++) {
    const parm_entry &entry = parm_table[i];
    if (entry.scope != PARM_SCOPE_LOCAL || entry.name[0] == '-' || !dumped_at_all(i)) continue;
    const void *value = field_in(service, entry);
    if (default_service) {
      if (table.defaults_saved && is_default(i)) continue;
    } else if (equal_parameter(entry.kind, value, entry.storage)) {
      continue;
    }
    print_line(entry, value, f);
  }
}

// ---- Server type. ----

void set_default_server_announce_type() {
  uint32_t type = kBaseServerType;
  switch (lp_announce_as()) {
    case kAnnounceNt:
      type |= kTypeServerNt | kTypeNt;
      break;
    case kAnnounceNtWorkstation:
      type |= kTypeNt;
      break;
    case kAnnounceWin95:
      type |= kTypeWin95;
      break;
    case kAnnounceWfw:
      type |= kTypeWfw;
      break;
    default:
      break;
  }
  if (lp_time_server()) type |= kTypeTimeSource;
  table.default_server_announce = type;
}

// ---- The state. ----

void release_services() {
  const int slots = std::max(iNumServices, capacity_now());
  for (int i = 0; i < slots; i++) {
    if (ServicePtrs[i] == nullptr) continue;
    release_service_strings(*ServicePtrs[i]);
    std::free(ServicePtrs[i]);
  }
  std::free(ServicePtrs);
  ServicePtrs = nullptr;
  iNumServices = 0;
}

void reset_services() {
  table = ServiceTable{};
}

}  // namespace zelko::parameters

// ---- The C interface. ----

using zelko::parameters::add_a_service;
using zelko::parameters::service_settings;
using zelko::parameters::ServicePtrs;
using zelko::parameters::valid_service;

extern "C" int lp_add_service(const char *name, int template_number) {
  try {
    const service_settings *templ = valid_service(template_number);
    if (templ == nullptr) return -1;
    return add_a_service(*templ, name);
  } catch (...) {
    return -1;
  }
}

extern "C" int lp_add_home(const char *user, int template_number, const char *home_directory) {
  try {
    const service_settings *templ = valid_service(template_number);
    if (templ == nullptr || user == nullptr) return 0;
    const int snum = add_a_service(*templ, user);
    if (snum < 0) return 0;
    service_settings &service = *ServicePtrs[snum];
    const char *default_path = lp_pathname(-1);
    if (*zelko::parameters::text_or_empty(service.path) == '\0' ||
        (default_path != nullptr && strequal(service.path, default_path))) {
      string_set(&service.path, home_directory);
    }
    if (*zelko::parameters::text_or_empty(service.comment) == '\0') {
      pstring comment;
      slprintf(comment, sizeof(comment) - 1, "Home directory of %s", user);
      string_set(&service.comment, comment);
    }
    service.available = zelko::parameters::sDefault.available;
    service.browseable = zelko::parameters::sDefault.browseable;
    DEBUG(3, ("adding home directory %s at %s\n", user,
              zelko::parameters::text_or_empty(home_directory)));
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" int lp_add_printer(const char *name, int template_number) {
  try {
    return zelko::parameters::add_printer(name, template_number) >= 0;
  } catch (...) {
    return 0;
  }
}

extern "C" void lp_add_one_printer(const char *name, const char *comment) {
  try {
    if (name == nullptr || lp_servicenumber(name) >= 0) return;
    const int printers = lp_servicenumber(zelko::parameters::kPrintersName);
    if (printers < 0) {
      DEBUG(3, ("lp_add_one_printer: no [%s] service to add %s from\n",
                zelko::parameters::kPrintersName, name));
      return;
    }
    const int snum = zelko::parameters::add_printer(name, printers);
    if (snum >= 0) string_set(&ServicePtrs[snum]->comment, comment);
  } catch (...) {
  }
}

extern "C" void lp_killunused(int (*keep)(int snum)) {
  using namespace zelko::parameters;
  for (int i = 0; i < iNumServices; i++) {
    service_settings *service = valid_service(i);
    if (service == nullptr || (keep != nullptr && keep(i))) continue;
    service->valid = false;
    table.index.forget(i);
    free_service(service);
    table.free_slots.push(i);
  }
}

extern "C" void lp_remove_service(int snum) {
  using namespace zelko::parameters;
  service_settings *service = valid_service(snum);
  if (service == nullptr) return;
  service->valid = false;
  table.free_slots.push(snum);
}

extern "C" int lp_servicenumber(const char *name) {
  using namespace zelko::parameters;
  if (name == nullptr) return -1;
  try {
    std::string buffer;
    for (int i = iNumServices - 1; i >= 0; i--) {
      const service_settings *service = valid_service(i);
      if (service != nullptr && strequal(served_name(service->service_name, buffer), name))
        return i;
    }
  } catch (...) {
    return -1;
  }
  DEBUG(7, ("lp_servicenumber: couldn't find %s\n", name));
  return -1;
}

extern "C" int lp_snum_ok(int snum) {
  const service_settings *service = valid_service(snum);
  return service != nullptr && service->available;
}

extern "C" int lp_numservices(void) {
  return zelko::parameters::iNumServices;
}

extern "C" void lp_resetnumservices(void) {
  zelko::parameters::iNumServices = 0;
}

extern "C" char *volume_label(int snum) {
  char *volume = zelko::parameters::lp_volume(snum);
  if (volume != nullptr && *volume != '\0') return volume;
  return lp_servicename(snum);
}

extern "C" void lp_dump(FILE *f, int show_defaults, int count) {
  using namespace zelko::parameters;
  if (f == nullptr) return;
  if (show_defaults) table.defaults_saved = false;
  dump_globals(f);
  dump_a_service(sDefault, f);
  count = std::clamp(count, 0, iNumServices);
  for (int i = 0; i < count; i++)
    lp_dump_one(f, show_defaults, i);
}

extern "C" void lp_dump_one(FILE *f, int, int snum) {
  const service_settings *service = valid_service(snum);
  if (f == nullptr || service == nullptr) return;
  if (*zelko::parameters::text_or_empty(service->service_name) == '\0') return;
  zelko::parameters::dump_a_service(*service, f);
}

extern "C" int lp_is_default(int snum, struct parm_entry *parm) {
  using namespace zelko::parameters;
  const parm_entry *entry = table_entry(parm);
  if (entry == nullptr || entry->scope != PARM_SCOPE_LOCAL || entry->storage == nullptr) return 0;
  const service_settings *service = valid_service(snum);
  if (service == nullptr) service = &sDefault;
  return equal_parameter(entry->kind, field_in(*service, *entry), entry->storage);
}

extern "C" uint32_t lp_default_server_announce(void) {
  return zelko::parameters::table.default_server_announce;
}
