// Variable substitution: every escape of both operations, the environment escapes, the room
// of a pstring and its refusals, values that the client chooses, and the multibyte search.
// User and group lookups come from the test's own database; host names from a resolver the
// test chooses.

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "lib/child.h"
#include "lib/util_names_internal.h"
#include "param/loadparm_internal.h"
#include "param/services.h"
#include "support/capture.h"
#include "support/user_db.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/session.h"
#include "zelko/util_sock.h"
#include "zelko/util_str.h"
#include "zelko/util_sub.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::UserDatabase;

[[maybe_unused]] const auto *const kUserDatabase =
    ::testing::AddGlobalTestEnvironment(new zelko_test::UserDatabaseEnvironment);

// The users and groups of the tests: alice and bob in staff, carol with a home directory and a
// group name that a shell would read.
const std::string kPasswd =
    "alice:x:1000:3000::/home/alice:/bin/false\n"
    "bob:x:1001:3000::/home/bob:/bin/false\n"
    "carol:x:1002:3001::/srv/c a;r`o$l/../x:/bin/false\n";
const std::string kGroups =
    "staff:x:3000:\n"
    "we|ird&gr<ou>p(1){2}*?!~#=[]^\\ 'q\"x:x:3001:\n";

// ---- A resolver that answers for this host and for one client chosen by the test. ----

std::string client_host = "client.example";
std::array<char, 4> loopback_address = {127, 0, 0, 1};
std::array<char *, 2> forward_list{};
hostent reverse_entry{};
hostent forward_entry{};

hostent *chosen_reverse(const void *, socklen_t, int) {
  reverse_entry.h_name = client_host.data();
  return &reverse_entry;
}
hostent *chosen_forward(const char *name) {
  if (client_host != name) return nullptr;
  forward_list = {loopback_address.data(), nullptr};
  forward_entry.h_name = client_host.data();
  forward_entry.h_addrtype = AF_INET;
  forward_entry.h_length = 4;
  forward_entry.h_addr_list = forward_list.data();
  return &forward_entry;
}
int chosen_host_name(char *name, size_t len) {
  safe_strcpy(name, "testhost.example", len - 1);
  return 0;
}

// The library's end of a loopback connection, made the client socket.
class ClientConnection {
 public:
  ClientConnection() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    peer_ = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect(peer_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    Client = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~ClientConnection() {
    close(Client);
    Client = -1;
    close(peer_);
  }
  ClientConnection(const ClientConnection &) = delete;
  ClientConnection &operator=(const ClientConnection &) = delete;

 private:
  int peer_ = -1;
};

class Substitution : public ::testing::Test {
 protected:
  void SetUp() override {
    UserDatabase::set(kPasswd, kGroups);
    zelko::names::Resolver resolver = zelko::names::system_resolver();
    resolver.by_addr = chosen_reverse;
    resolver.by_name = chosen_forward;
    resolver.host_name = chosen_host_name;
    zelko::names::set_resolver(resolver);
    client_host = "client.example";
  }
};

// Expands text in a pstring of its own.
std::string basic(const std::string &text) {
  pstring buffer;
  safe_strcpy(buffer, text.c_str(), sizeof(buffer) - 1);
  standard_sub_basic(buffer);
  return buffer;
}

std::string full(const connection_struct *conn, const std::string &text) {
  pstring buffer;
  safe_strcpy(buffer, text.c_str(), sizeof(buffer) - 1);
  standard_sub(conn, buffer);
  return buffer;
}

struct Case {
  const char *text;
  std::string expanded;
};

TEST_F(Substitution, EveryEscapeOfTheSession) {
  set_local_machine("SERVER");
  set_remote_machine("PC1");
  set_remote_proto("NT1");
  set_remote_arch(ARCH_WINNT);
  set_sesssetup_user("alice");
  ClientConnection connection;
  const std::string pid = std::to_string(getpid());
  const std::vector<Case> cases = {
      {"%U", "alice"},
      {"%G", "staff"},
      {"%N", "SERVER"},
      {"%I", "127.0.0.1"},
      {"%L", "SERVER"},
      {"%M", "client.example"},
      {"%R", "NT1"},
      {"%a", "WinNT"},
      {"%d", pid},
      {"%h", "testhost"},
      {"%m", "PC1"},
      {"%v", ZELKO_VERSION},
      {"%m.%m", "PC1.PC1"},
      {"[%m] %U@%L (%a, %R)", "[PC1] alice@SERVER (WinNT, NT1)"},
      {"/var/log/log.%m", "/var/log/log.PC1"},
      // Not escapes, or escapes of a connection.
      {"100%", "100%"},
      {"%x %% %", "%x %% %"},
      {"%S %u %H %P %g %p", "%S %u %H %P %g %p"},
      {"%%m", "%%m"},
      {"", ""},
      {"no escapes", "no escapes"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(basic(c.text), c.expanded) << c.text;
}

TEST_F(Substitution, TheTimeIsTheLogTimeStamp) {
  const std::string before = timestring(0);
  const std::string expanded = basic("at %T.");
  const std::string after = timestring(0);
  EXPECT_TRUE(expanded == "at " + before + "." || expanded == "at " + after + ".") << expanded;
}

TEST_F(Substitution, BeforeTheProgramsSetAnything) {
  const std::vector<Case> cases = {
      {"%a", "UNKNOWN"}, {"%R", "UNKNOWN"}, {"[%L]", "[]"},    {"[%m]", "[]"},
      {"[%U]", "[]"},    {"%G", "%G"},      {"%I", "0.0.0.0"}, {"%M", "UNKNOWN"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(basic(c.text), c.expanded) << c.text;
}

TEST_F(Substitution, TheSessionUserIsTheSamLogonUserWhenFlagged) {
  set_sesssetup_user("alice");
  set_samlogon_user("carol");
  EXPECT_EQ(basic("%U"), "alice");
  set_sam_logon_in_ssb(1);
  EXPECT_EQ(basic("%U"), "carol");
  EXPECT_EQ(basic("%G"), "we_ird_gr_ou_p_1__2_____________q_x");
}

TEST_F(Substitution, AnUnknownUserKeepsTheGroupEscape) {
  set_sesssetup_user("nobody-here");
  LogCapture log(10);
  EXPECT_EQ(basic("%U/%G"), "nobody-here/%G");
}

TEST_F(Substitution, HomeServerAndPathAreLogged) {
  set_local_machine("SERVER");
  LogCapture log(4);
  EXPECT_EQ(basic("%N"), "SERVER");
  EXPECT_EQ(log.bodies(), "Home server: SERVER\n");
}

// ---- The environment. ----

TEST_F(Substitution, EnvironmentVariables) {
  ASSERT_EQ(setenv("ZELKO_SUB_HOME", "/home/a", 1), 0);
  ASSERT_EQ(setenv("ZELKO_SUB_EMPTY", "", 1), 0);
  ASSERT_EQ(setenv("ZELKO_SUB_SHELL", "a;b`c`$d%e'f\"g", 1), 0);
  unsetenv("ZELKO_SUB_UNSET");
  struct EnvCase {
    const char *text;
    const char *expanded;
    const char *message;
  };
  const std::vector<EnvCase> cases = {
      {"%$(ZELKO_SUB_HOME)/x", "/home/a/x", ""},
      {"%$(ZELKO_SUB_HOME):%$(ZELKO_SUB_HOME)", "/home/a:/home/a", ""},
      {"[%$(ZELKO_SUB_EMPTY)]", "[]", ""},
      {"%$(ZELKO_SUB_SHELL)", "a_b_c__d_e_f_g", ""},
      {"%$(ZELKO_SUB_UNSET)/x", "%$(ZELKO_SUB_UNSET)/x",
       "expand_env_var: Environment variable [ZELKO_SUB_UNSET] not set\n"},
      {"%$(ZELKO_SUB_HOME", "%$(ZELKO_SUB_HOME",
       "expand_env_var: Unterminated environment variable [%$(ZELKO_SUB_HOME]\n"},
      {"%$ZELKO_SUB_HOME", "%$ZELKO_SUB_HOME", ""},
      {"%$", "%$", ""},
      {"%$()", "%$()", "expand_env_var: Environment variable [] not set\n"},
  };
  for (const EnvCase &c : cases) {
    LogCapture log(0);
    EXPECT_EQ(basic(c.text), c.expanded) << c.text;
    EXPECT_EQ(log.bodies(), c.message) << c.text;
  }
}

// A name longer than an fstring's limit is looked up by its first 127 characters, and only the
// first 127 characters of the escape are replaced.
TEST_F(Substitution, LongEnvironmentNamesAreCut) {
  const std::string name(130, 'V');
  ASSERT_EQ(setenv(name.substr(0, 127).c_str(), "value", 1), 0);
  const std::string escape = "%$(" + name + ")";
  EXPECT_EQ(basic(escape), "value" + escape.substr(127));
  unsetenv(name.substr(0, 127).c_str());
}

// ---- The room of a pstring. ----

// An expansion that does not fit is refused by string_sub; the escape stays and the scan goes
// on after it rather than trying it again for ever. Each case runs in a child with a time limit.
TEST_F(Substitution, ARefusedExpansionStaysAndTheScanGoesOn) {
  set_remote_machine(std::string(100, 'M').c_str());
  ASSERT_EQ(setenv("ZELKO_SUB_LONG", std::string(200, 'e').c_str(), 1), 0);
  struct RoomCase {
    std::string text;
    std::string expanded;
    std::string message;
  };
  const std::string filler(1000, 'f');
  const std::vector<RoomCase> cases = {
      {std::string(1020, 'x') + "%T", std::string(1020, 'x') + "%T",
       "ERROR: string overflow by 15 in string_sub(%T, 4)\n"},
      {filler + "%m%m", filler + "%m%m",
       "ERROR: string overflow by 78 in string_sub(%m, 24)\n"
       "ERROR: string overflow by 78 in string_sub(%m, 22)\n"},
      {filler + "%$(ZELKO_SUB_LONG)", filler + "%$(ZELKO_SUB_LONG)",
       "ERROR: string overflow by 176 in string_sub(%$(ZELKO_SUB_LONG), 24)\n"},
      {filler + "%G%m", filler + "%G%m", "ERROR: string overflow by 78 in string_sub(%m, 22)\n"},
  };
  for (const RoomCase &c : cases) {
    SCOPED_TRACE(c.text.substr(1000));
    LogCapture log(0);
    const int status = zelko_test::run_in_child([&] {
      const bool same = basic(c.text) == c.expanded;
      dbgflush();
      return same ? 0 : 1;
    });
    EXPECT_EQ(zelko_test::exit_code(status), 0);
    EXPECT_EQ(log.bodies(), c.message);
  }
}

// At an escape 1024 or more bytes from the start there is no room: the expansion stops there
// and the string stays as it is.
TEST_F(Substitution, NoRoomStopsTheExpansion) {
  set_remote_machine("PC1");
  for (const size_t offset : {1024, 1030}) {
    const std::string text = std::string(offset, 'x') + "%m";
    std::vector<char> exact(text.begin(), text.end());
    exact.push_back('\0');
    LogCapture log(0);
    standard_sub_basic(exact.data());
    EXPECT_EQ(std::string(exact.data()), text);
    EXPECT_EQ(log.bodies(), "ERROR: string overflow by " + std::to_string(offset - 1024) +
                                " in standard_sub_basic(" + std::string(50, 'x') + ")\n");
  }
}

// The last escape a pstring can hold: only a value no longer than the escape fits.
TEST_F(Substitution, TheLastBytesOfAFullPstring) {
  set_remote_machine("PC1");
  for (const char *escape : {"%m", "%L"}) {
    const std::string text = std::string(sizeof(pstring) - 3, 'x') + escape;
    std::vector<char> exact(text.begin(), text.end());
    exact.push_back('\0');
    ASSERT_EQ(exact.size(), sizeof(pstring));
    LogCapture log(0);
    standard_sub_basic(exact.data());
    const bool fits = std::string(escape) == "%L";  // local_machine is empty
    EXPECT_EQ(std::string(exact.data()), fits ? std::string(sizeof(pstring) - 3, 'x') : text);
    EXPECT_EQ(log.bodies(), fits ? "" : "ERROR: string overflow by 0 in string_sub(%m, 3)\n");
  }
}

// ---- Values that the client chooses. ----

// The bytes a client-chosen value keeps: ASCII letters and digits, bytes of 0x80 and above,
// and these marks. Every other byte becomes '_'.
bool kept_in_client_values(unsigned char b) {
  const std::string marks = "._-@+,:";
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b >= 0x80 ||
         marks.find(static_cast<char>(b)) != std::string::npos;
}

// The escapes whose values come from session facts that the client chooses, with the setter
// of each fact.
struct ClientFact {
  const char *escape;
  void (*set)(const char *value);
};
const std::vector<ClientFact> &client_facts() {
  static const std::vector<ClientFact> facts = {
      {"%m", set_remote_machine},
      {"%L", set_local_machine},
      {"%N", set_local_machine},
      {"%R", set_remote_proto},
      {"%a", [](const char *value) { safe_strcpy(remote_arch, value, sizeof(fstring) - 1); }},
      {"%U", set_sesssetup_user},
  };
  return facts;
}

TEST_F(Substitution, EveryByteOfAClientValueOutsideTheSafeSetBecomesAnUnderscore) {
  for (int b = 1; b < 256; b++) {
    const std::string value = std::string("a") + static_cast<char>(b) + "z";
    const std::string expected =
        std::string("a") + (kept_in_client_values(b) ? static_cast<char>(b) : '_') + "z";
    for (const ClientFact &fact : client_facts()) {
      fact.set(value.c_str());
      EXPECT_EQ(basic(std::string("<") + fact.escape + ">"), "<" + expected + ">")
          << fact.escape << " byte " << b;
    }
  }
}

// Texts that would run a command, leave a directory or name another file.
const std::vector<Case> &hostile_values() {
  static const std::vector<Case> cases = {
      {"$(id)", "__id_"},
      {"`id`", "_id_"},
      {"../../etc", ".._.._etc"},
      {".", "_"},
      {"..", "__"},
      {"...", "..."},
      {"a b\tc", "a_b_c"},
      {"x&y|z;w", "x_y_z_w"},
      {"<>(){}\\/", "________"},
      {"'q'\"d\"", "_q__d_"},
      {"n\r\nl", "n__l"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"pc-1.lan_2@x+y,z:w", "pc-1.lan_2@x+y,z:w"},
  };
  return cases;
}

TEST_F(Substitution, HostileSessionFactsCannotReachAShellOrAPath) {
  for (const Case &c : hostile_values()) {
    for (const ClientFact &fact : client_facts()) {
      fact.set(c.text);
      EXPECT_EQ(basic(std::string("/var/log/") + fact.escape), "/var/log/" + c.expanded)
          << fact.escape << " " << c.text;
    }
  }
}

TEST_F(Substitution, HostileNamesFromTheResolverAndTheGroupDatabase) {
  ClientConnection connection;
  client_host = "$(reboot).`id`.example";
  EXPECT_EQ(basic("%M"), "__reboot_._id_.example");
  set_sesssetup_user("carol");
  EXPECT_EQ(basic("%G"), "we_ird_gr_ou_p_1__2_____________q_x");
}

// ---- Connections. ----

class ConnectionSubstitution : public Substitution {
 protected:
  void SetUp() override {
    Substitution::SetUp();
    zelko::parameters::init_globals();
    for (const char *name : {"zero", "one", "two", "three", "bob", "carol", "$(rm -rf ~)"})
      zelko_test::add_service(name);
    set_remote_machine("PC1");
  }
  char path_[16] = "/srv/data";
  char user_[8] = "bob";
  connection_struct conn_ = {3, path_, user_, 3000};
};

TEST_F(ConnectionSubstitution, EveryEscapeOfAConnection) {
  const std::vector<Case> cases = {
      {"%S:%u", "three:bob"}, {"%H", "/home/bob"}, {"%P", "/srv/data"},
      {"%g", "staff"},        {"%p", ""},          {"%u on %m", "bob on PC1"},
      {"%x %% %", "%x %% %"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(full(&conn_, c.text), c.expanded) << c.text;
  EXPECT_EQ(basic("%S:%u"), "%S:%u") << "only standard_sub knows a connection";
}

TEST_F(ConnectionSubstitution, AutomountPathIsTheHomeOfTheUserNamedLikeTheService) {
  conn_.service = 4;
  LogCapture log(4);
  EXPECT_EQ(full(&conn_, "%p"), "/home/bob");
  EXPECT_EQ(log.bodies(), "Home server path: /home/bob\n");
  conn_.service = 5;  // carol's home holds bytes that a shell reads and a parent directory
  EXPECT_EQ(full(&conn_, "%p"), "/srv/c_a_r_o_l/__/x");
}

TEST_F(ConnectionSubstitution, AUserWithoutHomeKeepsTheHomeEscape) {
  char stranger[] = "stranger";
  conn_.user = stranger;
  EXPECT_EQ(full(&conn_, "%H|%u"), "%H|stranger");
}

TEST_F(ConnectionSubstitution, WithoutAConnectionOnlyTheServiceEscapesExpand) {
  EXPECT_EQ(full(nullptr, "%H %P %g %u [%S] [%p] %m"), "%H %P %g %u [] [] PC1");
}

// The connection's values are inserted first, and what they bring is never expanded again.
TEST_F(ConnectionSubstitution, ConnectionValuesAreNotExpandedAgain) {
  char user[] = "a%mb";
  conn_.user = user;
  EXPECT_EQ(full(&conn_, "%u"), "a_mb");
  char path[] = "/srv/%m";
  conn_.path = path;
  EXPECT_EQ(full(&conn_, "%P"), "/srv/_m");
}

TEST_F(ConnectionSubstitution, HostileConnectionValues) {
  conn_.service = 6;
  EXPECT_EQ(full(&conn_, "%S"), "__rm_-rf___");
  for (const Case &c : hostile_values()) {
    std::string user = c.text;
    conn_.user = user.data();
    EXPECT_EQ(full(&conn_, "/home/%u"), std::string("/home/") + c.expanded) << c.text;
  }
  conn_.gid = 3001;
  EXPECT_EQ(full(&conn_, "%g"), "we_ird_gr_ou_p_1__2_____________q_x");
}

// ---- The multibyte search. ----

TEST_F(Substitution, APercentInsideADoubleByteCharacterIsNoEscape) {
  set_remote_machine("PC1");
  initialize_multibyte_vectors(932);
  EXPECT_EQ(basic("\x81%m %m"), "\x81%m PC1");
  initialize_multibyte_vectors(0);
  EXPECT_EQ(basic("\x81%m"), "\x81PC1");
}

TEST_F(Substitution, NullStringsAreIgnored) {
  standard_sub_basic(nullptr);
  standard_sub(nullptr, nullptr);
}

}  // namespace
