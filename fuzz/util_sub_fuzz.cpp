// Fuzz target: standard_sub_basic and standard_sub over arbitrary strings and session facts.
//
// Input: NUL-separated fields — an options byte, then remote_machine, local_machine,
// remote_proto, remote_arch, the session set-up user, the SAM logon user, the connection's
// user, a service name, and the string to expand. Options: bit 0 standard_sub (else
// standard_sub_basic), bit 1 with a connection, bit 2 the SAM logon user is the session user,
// bit 3 the service exists (as number 0, the connection's service when bit 4 is set), bits 5-7
// the connection's group id.
//
// Each run expands the string in a buffer of exactly a pstring (AddressSanitizer catches a
// write past it) and checks that it still ends inside it. Then the same string is expanded
// with every client-chosen fact narrowed beforehand to the safe bytes: both results must be
// the same, so no byte outside the safe set survived from a fact. A third expansion, of the
// string with the unsafe bytes taken out and the raw facts, must give a result without any.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/util_names_internal.h"
#include "param/loadparm_internal.h"
#include "tests/param/services.h"
#include "zelko/debug.h"
#include "zelko/session.h"
#include "zelko/util_str.h"
#include "zelko/util_sub.h"

namespace {

constexpr size_t kFields = 10;

// The safe bytes of a client-chosen value.
bool kept(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b >= 0x80 ||
         std::strchr("._-@+,:", b) != nullptr;
}

std::string narrowed(const std::string &value) {
  std::string safe = value;
  for (char &c : safe)
    if (!kept(static_cast<unsigned char>(c))) c = '_';
  if (safe == ".") return "_";
  if (safe == "..") return "__";
  return safe;
}

// Bytes that only a client-chosen value could bring: the expansions that are not
// client-chosen (the time, this host, the version, the controlled environment, home
// directories) and the text itself are kept free of them.
bool unsafe(unsigned char b) {
  return !kept(b) && b != '%' && b != '/' && b != ' ' && b != '\0';
}

struct Facts {
  std::string remote_machine, local_machine, remote_proto, remote_arch, user, samlogon_user,
      conn_user, service_name;
};

void install(const Facts &facts, bool sam_logon) {
  set_remote_machine(facts.remote_machine.c_str());
  set_local_machine(facts.local_machine.c_str());
  set_remote_proto(facts.remote_proto.c_str());
  safe_strcpy(remote_arch, facts.remote_arch.c_str(), sizeof(fstring) - 1);
  set_sesssetup_user(facts.user.c_str());
  set_samlogon_user(facts.samlogon_user.c_str());
  set_sam_logon_in_ssb(sam_logon);
}

// Expands text (cut to a pstring) in a heap block of exactly a pstring.
std::string expand(const std::string &text, uint8_t options, const Facts &facts) {
  zelko::parameters::reset();
  if (options & 8) zelko_test::add_service(facts.service_name.c_str());
  install(facts, (options & 4) != 0);

  std::vector<char> buffer(sizeof(pstring));
  safe_strcpy(buffer.data(), text.c_str(), sizeof(pstring) - 1);
  std::string user = facts.conn_user;
  char path[] = "/srv/share";
  const connection_struct conn = {(options & 16) ? 0 : -1, path, user.data(),
                                  static_cast<gid_t>(options >> 5)};
  if (options & 1) {
    standard_sub((options & 2) ? &conn : nullptr, buffer.data());
  } else {
    standard_sub_basic(buffer.data());
  }
  if (std::memchr(buffer.data(), '\0', buffer.size()) == nullptr) __builtin_trap();
  return buffer.data();
}

int host_name(char *name, size_t len) {
  safe_strcpy(name, "fuzzhost", len - 1);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  DEBUGLEVEL = 0;
  // A controlled environment: %$(NAME) then expands to known texts.
  clearenv();
  setenv("ZF", "value-1", 1);
  setenv("ZF_PATH", "/srv/zf", 1);
  zelko::names::Resolver resolver = zelko::names::system_resolver();
  resolver.host_name = host_name;
  zelko::names::set_resolver(resolver);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> fields(kFields);
  size_t field = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\0' && field + 1 < kFields) {
      field++;
    } else if (data[i] != '\0') {
      fields[field] += static_cast<char>(data[i]);
    }
  }
  const uint8_t options = fields[0].empty() ? 0 : static_cast<uint8_t>(fields[0][0]);
  const Facts raw = {fields[1], fields[2], fields[3], fields[4],
                     fields[5], fields[6], fields[7], fields[8]};
  // The service name passes through its accessor, which expands and unquotes it before %S
  // narrows it: the comparison takes it narrowed in both expansions, the last check raw.
  Facts raw_but_service = raw;
  raw_but_service.service_name = narrowed(raw.service_name);
  const Facts safe = {narrowed(raw.remote_machine), narrowed(raw.local_machine),
                      narrowed(raw.remote_proto),   narrowed(raw.remote_arch),
                      narrowed(raw.user),           narrowed(raw.samlogon_user),
                      narrowed(raw.conn_user),      narrowed(raw.service_name)};
  const std::string &text = fields[9];

  // A user name the database holds may differ from its narrowed form only in bytes that no
  // such name has; the time may move on between two expansions.
  const std::string before = timestring(0);
  const std::string from_raw = expand(text, options, raw_but_service);
  const std::string from_safe = expand(text, options, safe);
  if (from_raw != from_safe && timestring(0) == before) __builtin_trap();

  std::string clean = text;
  for (char &c : clean)
    if (unsafe(static_cast<unsigned char>(c))) c = 'x';
  for (const char c : expand(clean, options, raw))
    if (unsafe(static_cast<unsigned char>(c))) __builtin_trap();
  return 0;
}
