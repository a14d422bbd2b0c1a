// The parameter table against its list, written out here on its own (not derived from the
// description the library generates the table from): every entry in order with its name,
// kind, scope, synonyms, attributes, handler and choices, and every stored value's default
// and whether a later load gives it again.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "param/loadparm_internal.h"
#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/paths.h"
#include "zelko/util_str.h"

namespace {

using zelko::parameters::parm_table;

// The value a field holds: a number (truth values 0 and 1, characters by their code), a
// text, or nothing (separators and synonyms, which have no default of their own).
using Value = std::variant<std::monostate, long, std::string>;

// Where a row's value lives: no storage at all for a separator, a field of Globals, a field of the
// default service sDefault, or a variable of its own. The first test maps kExternal to the global
// scope, yet requires its storage to lie outside both Globals and sDefault.
enum class Where { kSeparator, kGlobal, kLocal, kExternal };
// Whether a later load gives a global value its default again.
enum class Reset { kNone, kEveryLoad, kFirstLoadOnly };

// One expected table entry. Its position in the vector returned by expected_table must equal its
// index in parm_table, because every test pairs rows[i] with parm_table[i].
struct Row {
  const char *name;
  parm_kind kind;
  Where where;
  // True when the entry shares the storage of the entry just before it and so brings no default of
  // its own.
  bool synonym;
  // Compared with the entry's attributes as a whole number, so every bit must match, not just the
  // ones the tests name.
  unsigned attributes;
  Value initial;  // the default, or the initial value of a variable of its own
  // Only glob rows carry kEveryLoad or kFirstLoadOnly; every other row has kNone, and the reset
  // test treats kNone like kFirstLoadOnly, keeping whatever the load wrote.
  Reset reset;
};

// One- and two-letter aliases so that each entry of the expected table fits on a line.
constexpr parm_kind B = PARM_BOOLEAN, IB = PARM_INVERTED_BOOLEAN, C = PARM_CHAR, I = PARM_INTEGER,
                    O = PARM_OCTAL, S = PARM_STRING, US = PARM_UPPER_STRING,
                    BS = PARM_BUFFER_STRING, UBS = PARM_UPPER_BUFFER_STRING, E = PARM_ENUM;
// R marks a global that every init_globals gives back its default; NR marks one whose default
// comes only from the first init_globals, so a later init_globals keeps a changed value.
constexpr Reset R = Reset::kEveryLoad, NR = Reset::kFirstLoadOnly;

// Separators have neither storage nor default, so both the value and the attributes stay empty.
Row sep(const char *name) {
  return {name, PARM_SEPARATOR, Where::kSeparator, false, 0, {}, Reset::kNone};
}
Row glob(const char *name, parm_kind kind, Value initial, Reset reset, unsigned attributes = 0) {
  return {name, kind, Where::kGlobal, false, attributes, std::move(initial), reset};
}
// Default-service rows never reset; the reset test expects init_globals to leave them as a load
// left them.
Row loc(const char *name, parm_kind kind, Value initial, unsigned attributes = 0) {
  return {name, kind, Where::kLocal, false, attributes, std::move(initial), Reset::kNone};
}
// Variables of their own sit outside Globals and sDefault, and the reset test leaves them out.
Row ext(const char *name, parm_kind kind, Value initial, unsigned attributes = 0) {
  return {name, kind, Where::kExternal, false, attributes, std::move(initial), Reset::kNone};
}
// Synonym rows carry no value; the default tests skip them because they read the same storage as
// the entry before them.
Row gsyn(const char *name, parm_kind kind, unsigned attributes = 0) {
  return {name, kind, Where::kGlobal, true, attributes, {}, Reset::kNone};
}
Row lsyn(const char *name, parm_kind kind, unsigned attributes = 0) {
  return {name, kind, Where::kLocal, true, attributes, {}, Reset::kNone};
}
Row xsyn(const char *name, parm_kind kind, unsigned attributes = 0) {
  return {name, kind, Where::kExternal, true, attributes, {}, Reset::kNone};
}

// Builds the string alternative of Value explicitly.
Value text(const char *s) {
  return std::string(s);
}
// Octal defaults such as 0744 are stored here as their numeric value, so show prints them in
// decimal (0744 prints as 484).
Value num(long n) {
  return n;
}
// The empty default is an empty string, not monostate, so show keeps an empty text ("\"\"") apart
// from an absent one ("(none)").
const Value yes = 1L, no = 0L, empty = std::string();

// The directories under the installation prefix, as they read under the default prefix.
Value under_prefix(const char *path) {
  // The prefix and the path are joined with no separator added, so every path handed in begins
  // with '/'.
  return std::string(zelko_prefix()) + path;
}

// Returns the 255 entries in table order, 13 of them separators. The server string is built at
// call time so that it follows ZELKO_VERSION.
std::vector<Row> expected_table() {
  const std::string server_string = std::string("Zelko ") + ZELKO_VERSION;
  // Order is part of the check: moving a row, adding one or removing one shifts every later index
  // and fails the first test from that point on.
  return {
      sep("Base Options"),
      glob("coding system", S, empty, NR),
      glob("client code page", I, num(850), R),
      loc("comment", S, empty, 0x47),
      loc("path", S, empty, 0x47),
      lsyn("directory", S, 0x40),
      glob("workgroup", US, text("WORKGROUP"), R, 0x41),
      ext("netbios name", UBS, empty, 0x41),
      glob("netbios aliases", S, empty, NR, 0x40),
      ext("netbios scope", UBS, empty, 0x40),
      glob("server string", S, server_string, R, 0x41),
      glob("interfaces", S, empty, NR, 0x01),
      glob("bind interfaces only", B, no, R),

      sep("Security Options"),
      glob("security", E, num(1), R, 0x01),
      glob("encrypt passwords", B, no, R, 0x01),
      glob("update encrypted", B, no, R, 0x01),
      glob("allow trusted domains", B, yes, R),
      loc("alternate permissions", B, no, 0x18),
      glob("hosts equiv", S, empty, NR),
      glob("min password length", I, num(5), R),
      gsyn("min passwd length", I),
      glob("map to guest", E, num(0), R),
      glob("null passwords", B, no, R),
      glob("password server", S, empty, NR),
      glob("smb passwd file", S, under_prefix("/private/credfile"), R),
      glob("root directory", S, text("/"), R),
      gsyn("root dir", S),
      gsyn("root", S),
      glob("passwd program", S, text("/bin/passwd"), R),
      glob("passwd chat", S, text("*new*password* %n\\n *new*password* %n\\n *changed*"), R),
      glob("passwd chat debug", B, no, R),
      glob("username map", S, empty, NR),
      glob("password level", I, num(0), R),
      glob("username level", I, num(0), R),
      glob("unix password sync", B, no, R),
      glob("restrict anonymous", B, no, R),
      loc("revalidate", B, no, 0x0a),
      glob("use rhosts", B, no, R),
      loc("username", S, empty, 0x0a),
      lsyn("user", S),
      lsyn("users", S),
      loc("guest account", S, text("nobody"), 0x0f),
      loc("invalid users", S, empty, 0x0a),
      loc("valid users", S, empty, 0x0a),
      loc("admin users", S, empty, 0x0a),
      loc("read list", S, empty, 0x0a),
      loc("write list", S, empty, 0x0a),
      loc("force user", S, empty, 0x02),
      loc("force group", S, empty, 0x02),
      lsyn("group", S),
      loc("writeable", IB, yes, 0x03),
      lsyn("write ok", IB),
      lsyn("writable", IB),
      lsyn("read only", B),
      loc("create mask", O, num(0744), 0x0a),
      lsyn("create mode", O, 0x08),
      loc("force create mode", O, num(0), 0x0a),
      loc("security mask", O, num(-1), 0x0a),
      loc("force security mode", O, num(-1), 0x0a),
      loc("directory mask", O, num(0755), 0x0a),
      lsyn("directory mode", O, 0x08),
      loc("force directory mode", O, num(0), 0x0a),
      loc("directory security mask", O, num(-1), 0x0a),
      loc("force directory security mode", O, num(-1), 0x0a),
      loc("inherit permissions", B, no, 0x02),
      loc("guest only", B, no, 0x02),
      lsyn("only guest", B),
      loc("guest ok", B, no, 0x07),
      lsyn("public", B),
      loc("only user", B, no, 0x02),
      loc("hosts allow", S, empty, 0x0f),
      lsyn("allow hosts", S),
      loc("hosts deny", S, empty, 0x0f),
      lsyn("deny hosts", S),

      sep("Logging Options"),
      ext("debug level", I, num(1), 0x01),
      xsyn("log level", I),
      glob("syslog", I, num(1), R),
      glob("syslog only", B, no, R),
      glob("log file", S, empty, NR),
      glob("max log size", I, num(5000), R),
      glob("debug timestamp", B, yes, R),
      gsyn("timestamp logs", B),
      glob("debug hires timestamp", B, no, R),
      glob("debug pid", B, no, R),
      glob("debug uid", B, no, R),
      loc("status", B, yes, 0x0e),

      sep("Protocol Options"),
      glob("protocol", E, num(5), R),
      glob("read bmpx", B, no, R),
      glob("read raw", B, yes, R),
      glob("write raw", B, yes, R),
      glob("nt smb support", B, yes, R),
      glob("nt pipe support", B, yes, R),
      glob("nt acl support", B, yes, R),
      glob("announce version", S, text("4.2"), R),
      glob("announce as", E, num(1), R),
      glob("max mux", I, num(50), R),
      glob("max xmit", I, num(65535), R),
      glob("name resolve order", S, text("lmhosts host wins bcast"), R),
      glob("packet size", I, num(65535), R, 0x10),
      gsyn("max packet", I),
      glob("max ttl", I, num(259200), R),
      glob("max wins ttl", I, num(518400), R),
      glob("min wins ttl", I, num(21600), R),
      glob("time server", B, no, R),

      sep("Tuning Options"),
      glob("change notify timeout", I, num(60), R),
      glob("deadtime", I, num(0), R),
      ext("getwd cache", B, yes),
      ext("keepalive", I, num(300)),
      glob("lpq cache time", I, num(10), R),
      loc("max connections", I, num(0), 0x02),
      glob("max disk size", I, num(0), NR),
      glob("max open files", I, num(10000), R),
      loc("min print space", I, num(0), 0x04),
      glob("read prediction", B, no, R),
      glob("read size", I, num(16384), R),
      glob("shared mem size", I, num(1048576), R),
      ext("socket options", BS, text("TCP_NODELAY")),
      glob("stat cache size", I, num(50), R),
      loc("strict sync", B, no, 0x02),
      loc("sync always", B, no, 0x02),
      loc("write cache size", I, num(0), 0x02),

      sep("Printing Options"),
      glob("load printers", B, yes, R, 0x04),
      glob("printcap name", S, text("/etc/printcap"), R, 0x04),
      gsyn("printcap", S),
      glob("printer driver file", S, under_prefix("/lib/printers.def"), R, 0x04),
      loc("printable", B, no, 0x04),
      lsyn("print ok", B),
      loc("postscript", B, no, 0x04),
      loc("printing", E, num(0), 0x0c),
      // The print commands of the default style, "bsd", as init_locals gives them.
      loc("print command", S, text("lpr -r -P%p %s"), 0x0c),
      loc("lpq command", S, text("lpq -P%p"), 0x0c),
      loc("lprm command", S, text("lprm -P%p %j"), 0x0c),
      loc("lppause command", S, empty, 0x0c),
      loc("lpresume command", S, empty, 0x0c),
      loc("queuepause command", S, empty, 0x0c),
      loc("queueresume command", S, empty, 0x0c),
      loc("printer", S, empty, 0x04),
      lsyn("printer name", S),
      loc("printer driver", S, text("NULL"), 0x04),
      loc("printer driver location", S, empty, 0x0c),

      sep("Filename Handling"),
      glob("strip dot", B, no, R),
      glob("character set", S, empty, NR),
      glob("mangled stack", I, num(50), R),
      loc("default case", E, num(0), 0x02),
      loc("case sensitive", B, no, 0x0a),
      lsyn("casesignames", B),
      loc("preserve case", B, yes, 0x0a),
      loc("short preserve case", B, yes, 0x0a),
      loc("mangle case", B, no, 0x0a),
      loc("mangling char", C, num('~'), 0x0a),
      loc("hide dot files", B, yes, 0x0a),
      loc("delete veto files", B, no, 0x0a),
      loc("veto files", S, empty, 0x4a),
      loc("hide files", S, empty, 0x4a),
      loc("veto oplock files", S, empty, 0x4a),
      loc("map system", B, no, 0x0a),
      loc("map hidden", B, no, 0x0a),
      loc("map archive", B, yes, 0x0a),
      loc("mangled names", B, yes, 0x0a),
      loc("mangled map", S, empty, 0x0a),
      glob("stat cache", B, yes, R),

      sep("Domain Options"),
      glob("domain groups", S, empty, NR),
      glob("domain admin group", S, empty, NR),
      glob("domain guest group", S, empty, NR),
      glob("domain admin users", S, empty, NR),
      glob("domain guest users", S, empty, NR),
      glob("machine password timeout", I, num(604800), R),

      sep("Logon Options"),
      glob("add user script", S, empty, NR),
      glob("delete user script", S, empty, NR),
      glob("logon script", S, empty, NR, 0x40),
      glob("logon path", S, text("\\\\%N\\%U\\profile"), R, 0x40),
      glob("logon drive", S, empty, R),
      glob("logon home", S, text("\\\\%N\\%U"), R, 0x40),
      glob("domain logons", B, no, R),

      sep("Browse Options"),
      glob("os level", I, num(20), R, 0x01),
      glob("lm announce", E, num(2), R),
      glob("lm interval", I, num(60), R),
      glob("preferred master", B, no, R, 0x01),
      gsyn("prefered master", B),
      glob("local master", B, yes, R, 0x01),
      glob("domain master", B, no, R, 0x01),
      glob("browse list", B, yes, R),
      loc("browseable", B, yes, 0x07),
      lsyn("browsable", B),

      sep("WINS Options"),
      glob("dns proxy", B, yes, R),
      glob("wins proxy", B, no, R),
      glob("wins server", S, empty, NR, 0x01),
      glob("wins support", B, no, R, 0x01),
      glob("wins hook", S, empty, NR),

      sep("Locking Options"),
      loc("blocking locks", B, yes, 0x0a),
      loc("fake oplocks", B, no, 0x02),
      glob("kernel oplocks", B, yes, R, 0x08),
      loc("locking", B, yes, 0x0a),
      glob("ole locking compatibility", B, yes, R, 0x08),
      loc("oplocks", B, yes, 0x0a),
      loc("level2 oplocks", B, no, 0x0a),
      glob("oplock break wait time", I, num(10), R, 0x08),
      loc("oplock contention limit", I, num(2), 0x0a),
      loc("strict locking", B, no, 0x0a),
      loc("share modes", B, yes, 0x0a),

      sep("Miscellaneous Options"),
      glob("cmdshim", S, under_prefix("/bin/cmdshim"), R),
      glob("config file", S, empty, NR, 0x20),
      glob("auto services", S, empty, NR),
      gsyn("preload", S),
      glob("lock directory", S, under_prefix("/var/locks"), R),
      gsyn("lock dir", S),
      glob("default service", S, empty, NR),
      gsyn("default", S),
      glob("message command", S, empty, NR),
      glob("dfree command", S, empty, NR),
      glob("valid chars", S, empty, NR),
      glob("remote announce", S, empty, NR),
      glob("remote browse sync", S, empty, NR),
      glob("socket address", S, text("0.0.0.0"), R),
      glob("homedir map", S, empty, NR),
      ext("time offset", I, num(0)),
      glob("unix realname", B, no, R),
      glob("NIS homedir", B, no, NR),
      loc("-valid", B, yes, 0x20),
      loc("copy", S, empty, 0x20),
      loc("include", S, empty, 0x20),
      loc("preexec", S, empty, 0x06),
      lsyn("exec", S),
      loc("preexec close", B, no, 0x02),
      loc("postexec", S, empty, 0x06),
      loc("root preexec", S, empty, 0x06),
      loc("root preexec close", B, no, 0x02),
      loc("root postexec", S, empty, 0x06),
      loc("available", B, yes, 0x07),
      loc("volume", S, empty, 0x02),
      loc("fstype", S, text("NTFS"), 0x02),
      loc("set directory", IB, yes, 0x02),
      glob("source environment", S, empty, NR),
      loc("wide links", B, yes, 0x0a),
      loc("follow symlinks", B, yes, 0x0a),
      loc("dont descend", S, empty, 0x02),
      loc("magic script", S, empty, 0x02),
      loc("magic output", S, empty, 0x02),
      loc("delete readonly", B, no, 0x0a),
      loc("dos filetimes", B, no, 0x0a),
      loc("dos filetime resolution", B, no, 0x0a),
      loc("fake directory create times", B, no, 0x0a),
      glob("panic action", S, empty, NR),
  };
}

// The value at an entry's storage, as the test's Value.
Value stored(const parm_entry &entry) {
  // Picks how to read the storage from the entry's kind, because each kind keeps its value in a
  // different C type.
  switch (entry.kind) {
    case PARM_CHAR:
      // A character is widened to long, so the mangling char compares by its code, for example '~'
      // as 126.
      return static_cast<long>(*static_cast<const char *>(entry.storage));
    case PARM_STRING:
    case PARM_UPPER_STRING: {
      // Heap strings are char pointers stored in the field. A null pointer becomes monostate, so
      // an unset string shows as "(none)" and never as an empty text.
      const char *s = *static_cast<char *const *>(entry.storage);
      if (s == nullptr) return std::monostate{};
      return std::string(s);
    }
    case PARM_BUFFER_STRING:
    case PARM_UPPER_BUFFER_STRING:
      // Buffer strings are character arrays held in place, so the storage itself is the text and
      // there is no pointer to test for null.
      return std::string(static_cast<const char *>(entry.storage));
    case PARM_SEPARATOR:
      return std::monostate{};
    default:
      // Booleans, inverted booleans, integers, octals and enums are all read as int.
      return static_cast<long>(*static_cast<const int *>(entry.storage));
  }
}

// Values are compared through this text form so that a failing EXPECT prints a readable value for
// each alternative.
std::string show(const Value &value) {
  if (std::holds_alternative<long>(value)) return std::to_string(std::get<long>(value));
  if (std::holds_alternative<std::string>(value)) return '"' + std::get<std::string>(value) + '"';
  return "(none)";
}

// Every run of entries in the Part's list that shares one storage starts at a row that is
// not a synonym; the row's own index in the table is its position here.
TEST(ParameterTable, EveryEntryInOrderWithNameKindScopeSynonymsAndAttributes) {
  const std::vector<Row> rows = expected_table();
  // The count of 255 is what the table's index pairing relies on; with any other count the loop
  // would compare rows against the wrong entries.
  ASSERT_EQ(rows.size(), 255u);
  // The table has one slot more than the rows, for the terminator that is checked after the loop.
  ASSERT_EQ(zelko::parameters::kTableSlots, 256u);
  for (size_t i = 0; i < rows.size(); i++) {
    const Row &row = rows[i];
    const parm_entry &entry = parm_table[i];
    SCOPED_TRACE(std::string("entry ") + std::to_string(i) + " \"" + row.name + "\"");
    ASSERT_NE(entry.name, nullptr);
    EXPECT_STREQ(entry.name, row.name);
    EXPECT_EQ(entry.kind, row.kind);
    // Variables of their own use the global scope, like Globals fields; only separators and
    // default-service fields have scopes of their own.
    const parm_scope scope = row.where == Where::kSeparator ? PARM_SCOPE_SEPARATOR
                             : row.where == Where::kLocal   ? PARM_SCOPE_LOCAL
                                                            : PARM_SCOPE_GLOBAL;
    EXPECT_EQ(entry.scope, scope);
    EXPECT_EQ(entry.attributes, row.attributes);
    // Only separators have null storage; every parameter, synonyms included, points somewhere.
    EXPECT_EQ(entry.storage == nullptr, row.where == Where::kSeparator);
    // A synonym shares the storage of the entry before it; no other entry shares any.
    if (i > 0 && entry.storage != nullptr) {
      // The entry must share storage exactly when it is a synonym; a shared pointer on a
      // non-synonym fails, and so does a distinct pointer on a synonym.
      EXPECT_EQ(entry.storage == parm_table[i - 1].storage, row.synonym);
    }
    // Scans every earlier entry except the one just before it, which the check above already
    // covers. Synonyms are exempt because they share their run's storage by design.
    for (size_t j = 0; j + 1 < i && !row.synonym && entry.storage != nullptr; j++) {
      EXPECT_NE(parm_table[j].storage, entry.storage) << "shares storage with " << rows[j].name;
    }
    // Globals, the default service and the variables of their own are three places.
    const auto *p = static_cast<const char *>(entry.storage);
    // Each storage pointer is located by address range: inside Globals, inside sDefault, or in
    // neither, which is where a variable of its own must lie.
    const auto *globals = reinterpret_cast<const char *>(&zelko::parameters::Globals);
    const auto *local = reinterpret_cast<const char *>(&zelko::parameters::sDefault);
    const bool in_globals = p >= globals && p < globals + sizeof(zelko::parameters::Globals);
    const bool in_default = p >= local && p < local + sizeof(zelko::parameters::sDefault);
    // A separator's null storage falls in neither range, matching its kSeparator place.
    EXPECT_EQ(in_globals, row.where == Where::kGlobal);
    EXPECT_EQ(in_default, row.where == Where::kLocal);
  }
  // The slot after the last row must have a null name, the terminator that every walk over the
  // table stops at.
  EXPECT_EQ(parm_table[255].name, nullptr);
}

// Every entry is checked against both lists, so an entry missing from them must have no handler
// and no choices.
TEST(ParameterTable, HandlersAndChoices) {
  using namespace zelko::parameters;
  // Each handler takes the value text and the storage and returns an int.
  const std::vector<std::pair<std::string, int (*)(const char *, void *)>> handlers = {
      {"coding system", handle_coding_system},
      {"client code page", handle_client_code_page},
      {"netbios name", handle_netbios_name},
      {"character set", handle_character_set},
      {"valid chars", handle_valid_chars},
      {"copy", handle_copy},
      {"include", handle_include},
      {"source environment", handle_source_env},
  };
  // Choices are listed in table order. One value may have several texts, for example 2 for both
  // COREPLUS and CORE+, and 1 for both NT and NT Server.
  const std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>> choices = {
      {"protocol",
       {{5, "NT1"}, {4, "LANMAN2"}, {3, "LANMAN1"}, {1, "CORE"}, {2, "COREPLUS"}, {2, "CORE+"}}},
      {"security", {{0, "SHARE"}, {1, "USER"}, {2, "SERVER"}, {3, "DOMAIN"}}},
      {"printing",
       {{1, "sysv"},
        {2, "aix"},
        {3, "hpux"},
        {0, "bsd"},
        {4, "qnx"},
        {5, "plp"},
        {6, "lprng"},
        {7, "softq"},
        {8, "cups"}}},
      {"announce as",
       {{1, "NT"}, {1, "NT Server"}, {4, "NT Workstation"}, {2, "win95"}, {3, "WfW"}}},
      {"default case", {{0, "lower"}, {1, "upper"}}},
      {"lm announce", {{0, "False"}, {1, "True"}, {2, "Auto"}}},
      {"map to guest", {{0, "Never"}, {1, "Bad User"}, {2, "Bad Password"}}},
  };
  // Walks until the terminator rather than over the 255 expected rows, so an extra entry is also
  // checked.
  for (int i = 0; parm_table[i].name != nullptr; i++) {
    const parm_entry &entry = parm_table[i];
    SCOPED_TRACE(entry.name);
    int (*handler)(const char *, void *) = nullptr;
    for (const auto &[name, h] : handlers)
      if (name == entry.name) handler = h;
    EXPECT_EQ(entry.handler, handler);

    const std::vector<std::pair<int, std::string>> *list = nullptr;
    for (const auto &[name, l] : choices)
      if (name == entry.name) list = &l;
    // An entry has a choice list exactly when it is expected to, and only enum entries have one.
    EXPECT_EQ(entry.choices != nullptr, list != nullptr);
    EXPECT_EQ(entry.kind == PARM_ENUM, list != nullptr);
    // When either list is missing, the mismatch is already reported above and there is nothing to
    // compare pair by pair.
    if (list == nullptr || entry.choices == nullptr) continue;
    size_t n = 0;
    // The choice list ends at a null text. The ASSERT stops the loop before it indexes past the
    // expected list when the table has more choices than expected.
    for (; entry.choices[n].text != nullptr; n++) {
      ASSERT_LT(n, list->size());
      EXPECT_EQ(entry.choices[n].value, (*list)[n].first);
      // The right side is a std::string, so this compares the text contents, not the pointers.
      EXPECT_EQ(entry.choices[n].text, (*list)[n].second);
    }
    // Catches a table choice list that is shorter than the expected one.
    EXPECT_EQ(n, list->size());
  }
}

// These two lists have to agree with the attribute numbers in the expected table, because both
// tests check the same attributes field.
TEST(ParameterTable, DeprecatedAndDosStringMarksAreOnTheNamedEntriesOnly) {
  const std::vector<std::string> deprecated = {"alternate permissions", "packet size"};
  const std::vector<std::string> dos = {
      "comment",           "path",          "directory",     "workgroup",  "netbios name",
      "netbios aliases",   "netbios scope", "server string", "veto files", "hide files",
      "veto oplock files", "logon script",  "logon path",    "logon home"};
  // Linear lookup by exact, case-sensitive name.
  const auto named = [](const std::vector<std::string> &list, const char *name) {
    for (const std::string &n : list)
      if (n == name) return true;
    return false;
  };
  for (int i = 0; parm_table[i].name != nullptr; i++) {
    SCOPED_TRACE(parm_table[i].name);
    // The mark must be set on the listed entries and clear on every other entry, synonyms and
    // separators included.
    EXPECT_EQ((parm_table[i].attributes & PARM_FLAG_DEPRECATED) != 0,
              named(deprecated, parm_table[i].name));
    EXPECT_EQ((parm_table[i].attributes & PARM_FLAG_DOS_STRING) != 0,
              named(dos, parm_table[i].name));
  }
}

// The default service holds its values other than strings from the start; its strings and
// every global value come with the first init_globals.
TEST(ParameterTable, DefaultsBeforeAndAfterTheFirstLoad) {
  // Must run before any init_globals in this process state, because it first checks the values
  // that static storage starts with.
  const std::vector<Row> rows = expected_table();
  for (size_t i = 0; i < rows.size(); i++) {
    const Row &row = rows[i];
    // Synonyms and separators have no default of their own to check.
    if (row.synonym || row.where == Where::kSeparator) continue;
    SCOPED_TRACE(row.name);
    const Value before = stored(parm_table[i]);
    if (row.where == Where::kGlobal) {
      // Before init_globals, every global string pointer is null and every other global is zero.
      EXPECT_EQ(show(before), show(zelko::parameters::is_heap_string(row.kind) ? Value{} : 0L));
    } else if (row.where == Where::kLocal) {
      // Default-service numbers hold their defaults already, for example create mask 0744, while
      // its strings are still null.
      EXPECT_EQ(show(before),
                show(zelko::parameters::is_heap_string(row.kind) ? Value{} : row.initial));
    } else {
      // Variables of their own hold their defaults even before init, for example "socket options"
      // with TCP_NODELAY.
      EXPECT_EQ(show(before), show(row.initial));
    }
  }
  // init_locals has to follow init_globals; it fills in the print commands of the default printing
  // style, which the expected table holds.
  zelko::parameters::init_globals();
  zelko::parameters::init_locals();
  for (size_t i = 0; i < rows.size(); i++) {
    const Row &row = rows[i];
    if (row.synonym || row.where == Where::kSeparator) continue;
    SCOPED_TRACE(row.name);
    // After both calls, every non-synonym entry matches its row, variables of their own included.
    EXPECT_EQ(show(stored(parm_table[i])), show(row.initial));
  }
}

// A value that a load changed is given its default again by the next init_globals only when
// the default is reset; the default service keeps what loads gave it.
TEST(ParameterTable, ALaterLoadRestoresOnlyTheResetDefaults) {
  const std::vector<Row> rows = expected_table();
  // This call plays the first load, which gives every global its default.
  zelko::parameters::init_globals();
  for (size_t i = 0; i < rows.size(); i++) {
    const Row &row = rows[i];
    // Only Globals and default-service entries are changed here; synonyms would change the same
    // field twice.
    if (row.synonym || (row.where != Where::kGlobal && row.where != Where::kLocal)) continue;
    void *storage = parm_table[i].storage;
    if (zelko::parameters::is_heap_string(row.kind)) {
      // Heap strings are set through string_set, the library's setter for these fields, and not by
      // writing the pointer directly.
      string_set(static_cast<char **>(storage), "set by a load");
    } else if (row.kind == PARM_CHAR) {
      *static_cast<char *>(storage) = '#';
    } else {
      *static_cast<int *>(storage) += 12345;
    }
  }
  // Snapshots every row, separators included, so that after_load can be indexed by the same i as
  // rows.
  const std::vector<Value> after_load = [&] {
    std::vector<Value> values;
    for (size_t i = 0; i < rows.size(); i++)
      values.push_back(stored(parm_table[i]));
    return values;
  }();
  // The later load under test.
  zelko::parameters::init_globals();
  for (size_t i = 0; i < rows.size(); i++) {
    const Row &row = rows[i];
    if (row.synonym || (row.where != Where::kGlobal && row.where != Where::kLocal)) continue;
    SCOPED_TRACE(row.name);
    // For example, workgroup (R) goes back to "WORKGROUP", log file (NR) keeps "set by a load",
    // and create mask (a default-service field) keeps 0744 plus 12345.
    const Value expected = row.reset == Reset::kEveryLoad ? row.initial : after_load[i];
    EXPECT_EQ(show(stored(parm_table[i])), show(expected));
  }
}

TEST(ParameterTable, InitGlobalsLogsOnlyItsMessageAndGivesTheSocketOptionsAgain) {
  zelko_test::LogCapture log(10);
  // Puts a different value into the socket options buffer first, so the check below shows that
  // init_globals writes the default back.
  safe_strcpy(user_socket_options, "SO_KEEPALIVE", sizeof(pstring) - 1);
  zelko::parameters::init_globals();
  EXPECT_STREQ(user_socket_options, "TCP_NODELAY");
  // The first call logs exactly one line and nothing else.
  EXPECT_EQ(log.bodies(), "Initialising global parameters\n");
  // The capture must still read the same after a call at debug level 2, so the higher level adds
  // no further lines to it.
  DEBUGLEVEL = 2;
  zelko::parameters::init_globals();
  EXPECT_EQ(log.bodies(), "Initialising global parameters\n");
}

}  // namespace
