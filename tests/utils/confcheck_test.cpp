// confcheck as administrators run it: the sample configuration of the README is clean; each
// kind of problem is reported with its file and line; the dump with and without defaults, or
// of one service; the exit status.

#include <gtest/gtest.h>

#include <string>

#include "param/config_support.h"
#include "support/capture.h"

namespace {

using zelko_test::run;
using zelko_test::RunResult;
using zelko_test::TempDir;

// Both paths are compile-time strings joined by literal concatenation; the sample is the file
// whose whole dump the next test pins.
const std::string kProgram = ZELKO_BINARY_DIR "/confcheck";
const std::string kSample = ZELKO_SOURCE_DIR "/data/sample.conf";

// Replaces every "%D" in text with dir.
std::string with_dir(std::string text, const std::string &dir) {
  // Each pass searches again from the start for the first "%D" left, so every one is replaced:
  // "%D/a:%D/b" with dir /t becomes "/t/a:/t/b".
  for (size_t at; (at = text.find("%D")) != std::string::npos;)
    text.replace(at, 2, dir);
  return text;
}

// Without -d the dump lists only what the sample sets, in the program's own spelling of names and
// truth values (Yes/No); a clean file gives status 0 and nothing on standard error.
TEST(Confcheck, TheSampleConfigurationIsClean) {
  const RunResult r = run({kProgram, kSample});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "# Global parameters\n"
            "[global]\n"
            "\tworkgroup = OFFICE\n"
            "\tserver string = Files and printers of %h\n"
            "\tencrypt passwords = Yes\n"
            "\tlog file = /var/log/zelko/log.%m\n"
            "\tmax log size = 1000\n"
            "\n[homes]\n"
            "\tcomment = Home directories\n"
            "\twriteable = Yes\n"
            "\tbrowseable = No\n"
            "\n[projects]\n"
            "\tcomment = Projects of the office\n"
            "\tpath = /srv/projects\n"
            "\tvalid users = @staff\n"
            "\twriteable = Yes\n"
            "\tcreate mask = 0664\n"
            "\tdirectory mask = 0775\n"
            "\n[printers]\n"
            "\tcomment = All printers\n"
            "\tpath = /var/spool/zelko\n"
            "\tguest ok = Yes\n"
            "\tprintable = Yes\n");
}

TEST(Confcheck, EachProblemIsReportedWithItsFileAndLine) {
  TempDir dir;
  const std::string path = dir.file("problem.conf");
  // Each line is built to raise one kind of problem; the section headers, both paths and the
  // comment draw no message, and the second include names the file itself to provoke a loop.
  zelko_test::write_file(path, with_dir("[global]\n"
                                        "  workgrup = office\n"
                                        "  security = bogus\n"
                                        "  include = %D/missing.conf\n"
                                        "  include = %D/problem.conf\n"
                                        "[share]\n"
                                        "  path = /srv/share\n"
                                        "  writeable = maybe\n"
                                        "  os level = 20\n"
                                        "  copy = nowhere\n"
                                        "  just some words\n"
                                        "  create mask = xyz\n"
                                        "  alternate permissions = yes\n"
                                        "[printers]\n"
                                        "  path = /var/spool\n"
                                        "[nopath]\n"
                                        "  comment = x\n",
                                        dir.path()));
  // TMPDIR is pinned for the run because the message for [nopath] names the directory used in
  // place of a path, and the expected text says /tmp whatever the caller's environment holds.
  const zelko_test::ScopedEnv tmpdir("TMPDIR", "/tmp");
  const RunResult r = run({kProgram, path});
  // Any reported problem makes the exit status 1, yet the dump is still written, as the [share]
  // check below shows.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            with_dir("%D/problem.conf:2: unknown parameter \"workgrup\" ignored; did you mean "
                     "\"workgroup\"?\n"
                     "%D/problem.conf:3: \"bogus\" is not a choice of \"security\" (SHARE, "
                     "USER, SERVER, DOMAIN)\n"
                     "%D/problem.conf:4: include file \"%D/missing.conf\" not found\n"
                     "%D/problem.conf:5: include loop refused: %D/problem.conf -> "
                     "%D/problem.conf\n"
                     "%D/problem.conf:8: \"maybe\" is not a truth value for \"writeable\"\n"
                     "%D/problem.conf:9: global parameter \"os level\" in service section "
                     "[share] ignored\n"
                     "%D/problem.conf:10: copy of [nowhere]: no such service\n"
                     "%D/problem.conf:11: line without '=' ignored\n"
                     "%D/problem.conf:12: \"xyz\" is not an octal number for \"create mask\"\n"
                     "%D/problem.conf:13: parameter \"alternate permissions\" is deprecated\n"
                     "%D/problem.conf:14: service [printers] is not printable; made "
                     "printable\n"
                     "%D/problem.conf:16: service [nopath] has no path; /tmp is used\n",
                     dir.path()));
  EXPECT_NE(r.out.find("\n[share]\n\tpath = /srv/share\n"), std::string::npos) << r.out;
}

TEST(Confcheck, ProblemsInAnIncludedFileNameThatFile) {
  TempDir dir;
  zelko_test::write_file(dir.file("inc.conf"), "\n\n  guest ok = sometimes\n= broken\n");
  // main.conf holds [share], a path, the include and then an unknown parameter on its fourth line,
  // so a message for main.conf:4 shows the including file was read on after the include.
  zelko_test::write_file(dir.file("main.conf"), "[share]\npath = /srv\ninclude = " +
                                                    dir.file("inc.conf") + "\nbogus = 1\n");
  const RunResult r = run({kProgram, dir.file("main.conf")});
  EXPECT_EQ(r.status, 1);
  // Messages come in reading order: the included file's two before the including file's later
  // line.
  EXPECT_EQ(r.err, with_dir("%D/inc.conf:3: \"sometimes\" is not a truth value for \"guest ok\"\n"
                            "%D/inc.conf:4: no parameter name before '='\n"
                            "%D/main.conf:4: unknown parameter \"bogus\" ignored\n",
                            dir.path()))
      << "the stop of the included file ends its reading; the including file goes on";
}

TEST(Confcheck, SuggestionsOnlyForNamesNearEnough) {
  struct Case {
    const char *written;
    const char *suggested;  // null: no suggestion
  };
  // A name is only offered when it is close to the written one: an extra or missing letter, or one
  // dropped letter in a two-word name, is close; "Guest OK Yes" and "frobnicate" are not.
  const Case cases[] = {
      {"pathh", "path"},
      {"Guest OK Yes", nullptr},
      {"securty mask", "security mask"},
      {"client code pages", "client code page"},
      {"frobnicate", nullptr},
  };
  for (const Case &c : cases) {
    TempDir dir;
    // The parameter stands before any section header with the value 1, so the unknown name is the
    // only problem in the file.
    zelko_test::write_file(dir.file("s.conf"), std::string(c.written) + " = 1\n");
    const RunResult r = run({kProgram, dir.file("s.conf")});
    EXPECT_EQ(r.status, 1) << c.written;
    const std::string head =
        dir.file("s.conf") + ":1: unknown parameter \"" + c.written + "\" ignored";
    // The whole of standard error is compared, so a suggestion where none is expected fails the
    // case as surely as a missing one.
    EXPECT_EQ(r.err, c.suggested != nullptr ? head + "; did you mean \"" + c.suggested + "\"?\n"
                                            : head + "\n");
  }
}

TEST(Confcheck, DefaultsAndOneService) {
  // -d adds the defaults, such as the printcap name, while the plain dump of the same file leaves
  // them out.
  const RunResult defaults = run({kProgram, "-d", kSample});
  EXPECT_EQ(defaults.status, 0) << defaults.err;
  EXPECT_NE(defaults.out.find("\tprintcap name = /etc/printcap\n"), std::string::npos);
  EXPECT_NE(defaults.out.find("\n[projects]\n"), std::string::npos);
  EXPECT_EQ(run({kProgram, kSample}).out.find("printcap name"), std::string::npos);

  // The service is asked for as PROJECTS and found as [projects]; the output holds that section
  // alone, without the global one.
  const RunResult one = run({kProgram, "-s", "PROJECTS", kSample});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out,
            "\n[projects]\n"
            "\tcomment = Projects of the office\n"
            "\tpath = /srv/projects\n"
            "\tvalid users = @staff\n"
            "\twriteable = Yes\n"
            "\tcreate mask = 0664\n"
            "\tdirectory mask = 0775\n");

  // An unknown service fails with status 1 and prints nothing on standard output.
  const RunResult missing = run({kProgram, "-s", "nowhere", kSample});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "no service [nowhere]\n");
  EXPECT_EQ(missing.out, "");
}

TEST(Confcheck, UnreadableFilesAndWrongArguments) {
  const RunResult absent = run({kProgram, "/nonexistent/zelko.conf"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.err, "/nonexistent/zelko.conf: cannot be read: No such file or directory\n");
  // No file, an unknown option and two files each give the usage text on standard error, status 1
  // and empty standard output.
  for (const std::vector<std::string> &argv :
       {std::vector<std::string>{kProgram}, {kProgram, "-x", kSample}, {kProgram, "a", "b"}}) {
    const RunResult r = run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Usage: "), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
