#!/usr/bin/env python3
"""Installs the build tree into a fresh prefix with a blank in its name and uses it as a consumer
would: a C program built with pkg-config and a CMake project built with find_package(zelko), both
against the umbrella header, must compile warning-free and find the code pages under that
prefix. The README's pkg-config command line is run as written, with the prefix put in. The
umbrella header must include every installed header, and a further consumer refers to every
public name of api_names.txt (the address of each function and variable, each type, each
constant's value) through the installed <zelko.h>, and must compile, link and run as C and as
C++ at -Wall -Wextra -Werror."""

import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "support"))
import build_tree  # noqa: E402

CONSUMER_C = r"""
#include <stdio.h>
#include <string.h>
#include <zelko.h>

int main(void) {
  char buf[8];
  fstring name;
  ucs2_char units[8];
  char back[8];
  safe_strcpy(buf, "abcdefghij", sizeof(buf) - 1);
  if (strcmp(buf, "abcdefg") != 0) return 2;
  if (slprintf(name, sizeof(name) - 1, "%s-%d", "cp", 850) != 6) return 3;
  /* The installed maps: code page 850 from its own files, ISO8859-1 on the host side. */
  charset_initialise();
  codepage_initialise(850);
  if (!load_unix_unicode_map("ISO8859-1")) return 4;
  dos_to_unicode(units, "\x82\x9c", sizeof(units));          /* e-acute, pound sign */
  if (units[0] != 0x00E9 || units[1] != 0x00A3 || units[2] != 0) return 5;
  unicode_to_unix(back, units, sizeof(back));
  if (strcmp(back, "\xe9\xa3") != 0) return 6;
  if (StrCaseCmp("\x82", "\x90") != 0) return 7; /* a case pair of code page 850 */
  printf("%s\n%s\n", name, zelko_codepage_dir());
  return 0;
}
"""

CONSUMER_CMAKE = """
cmake_minimum_required(VERSION 3.22)
project(consumer LANGUAGES C)
find_package(zelko REQUIRED)
add_executable(consumer consumer.c)
target_compile_options(consumer PRIVATE -Wall -Wextra -Werror)
target_link_libraries(consumer PRIVATE zelko::zelko)
"""


API_NAMES = pathlib.Path(__file__).resolve().with_name("api_names.txt")


def api_names():
    """(kind, name, value or None) for every line of api_names.txt."""
    entries = []
    for line in API_NAMES.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith(("#", "[")):
            continue
        kind, name, *value = line.split()
        if kind not in ("function", "variable", "type", "record", "constant", "macro"):
            sys.exit(f"FAILED: unknown kind {kind!r} in {API_NAMES.name}")
        entries.append((kind, name, value[0] if value else None))
    return entries


def api_consumer_source(entries):
    """A C (and C++) program that names every entry. Each function and variable is referred to
    by address from a table the program reads at run time, so the linker has to resolve it; each
    type and record is used in a declaration (and its size checked where one is given); each
    constant is checked against its value at compile time; each macro must be defined. Function addresses are stored as void (*)(void),
    the one pointer type a function pointer converts to without a warning."""
    functions = [n for k, n, _ in entries if k == "function"]
    variables = [n for k, n, _ in entries if k == "variable"]
    lines = ["#include <zelko.h>", "",
             "typedef void (*zelko_any_fn)(void);", ""]
    lines += [f"#ifndef {n}\n#error \"{n} is not defined\"\n#endif" for k, n, _ in entries
              if k == "macro"]
    for k, n, v in entries:
        if k == "constant":
            lines.append(f"typedef char check_{n}[({n}) == ({v}) ? 1 : -1];")
        elif k in ("type", "record") and v is not None:
            tag = "struct " if k == "record" else ""
            lines.append(f"typedef char size_of_{n}[sizeof({tag}{n}) == {v} ? 1 : -1];")
    lines.append("struct zelko_api_types {")
    for i, (k, n, _) in enumerate(entries):
        if k == "type":
            lines.append(f"  {n} *type_{i};")
        elif k == "record":
            lines.append(f"  struct {n} *record_{i};")
            lines.append(f"  {n} *typedef_{i};")
    lines.append("};")
    lines.append("static const zelko_any_fn functions[] = {")
    lines += [f"    (zelko_any_fn)&{n}," for n in functions]
    lines.append("};")
    lines.append("static const volatile void *const variables[] = {")
    lines += [f"    (const volatile void *)&{n}," for n in variables]
    lines.append("};")
    lines.append(f"""
int main(void) {{
  static zelko_any_fn volatile function_sink;
  static const volatile void *volatile variable_sink;
  static struct zelko_api_types types;
  unsigned i;
  int missing = 0;
  for (i = 0; i < sizeof(functions) / sizeof(functions[0]); ++i) {{
    function_sink = functions[i];
    if (function_sink == 0) ++missing;
  }}
  for (i = 0; i < sizeof(variables) / sizeof(variables[0]); ++i) {{
    variable_sink = variables[i];
    if (variable_sink == 0) ++missing;
  }}
  (void)types;
  DEBUG(100, ("%s\\n", "never shown"));
  DEBUG_MORE(100, ("%d\\n", {len(functions)}));
  return missing;
}}
""")
    return "\n".join(lines)


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        sys.exit(f"FAILED: {' '.join(args)}\n{result.stdout}\n{result.stderr}")
    return result.stdout


def readme_pkg_config_example():
    """The README's shell block that builds prog.c with pkg-config."""
    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text()
    for block in re.findall(r"```sh\n(.*?)```", readme, re.S):
        if "pkg-config --cflags --libs zelko" in block:
            return block
    sys.exit("FAILED: the README shows no pkg-config command line")


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    if build_tree.is_sanitizer_build(build):
        print("sanitizer build: consumers are built in the normal tree only")
        return
    with tempfile.TemporaryDirectory(prefix="zelko-install-") as tmp:
        tmp = pathlib.Path(tmp)
        prefix = tmp / "prefix with space"
        run(["cmake", "--install", str(build), "--prefix", str(prefix)])
        for rel in ["include/zelko.h", "include/zelko/util_str.h", "lib/libzelko.a",
                    "bin/cpforge", "lib/pkgconfig/zelko.pc",
                    "lib/cmake/zelko/zelkoConfig.cmake", "lib/codepages"]:
            if not (prefix / rel).exists():
                sys.exit(f"FAILED: {rel} not installed")
        umbrella = (prefix / "include/zelko.h").read_text()
        headers = sorted(p.name for p in (prefix / "include/zelko").glob("*.h"))
        left_out = [h for h in headers if f'#include "zelko/{h}"' not in umbrella]
        if left_out:
            sys.exit(f"FAILED: zelko.h does not include {left_out}")
        maps = sorted(p.name for p in (prefix / "lib/codepages").iterdir())
        built = sorted(p.name for p in (build / "codepages").iterdir()) \
            if (build / "codepages").exists() else []
        if maps != built:
            sys.exit(f"FAILED: installed code pages {maps} differ from built {built}")

        (tmp / "consumer.c").write_text(CONSUMER_C)
        env = dict(os.environ, PKG_CONFIG_PATH=str(prefix / "lib/pkgconfig"))
        # pkg-config escapes the blank of the prefix as a shell would read it.
        flags = shlex.split(run(["pkg-config", "--cflags", "--libs", "zelko"], env=env))
        run(["cc", "-std=c11", "-Wall", "-Wextra", "-Werror", str(tmp / "consumer.c"),
             "-o", str(tmp / "consumer")] + flags, env=env)
        expected = f"cp-850\n{prefix}/lib/codepages\n"
        out = run([str(tmp / "consumer")])
        if out != expected:
            sys.exit(f"FAILED: pkg-config consumer printed {out!r}, expected {expected!r}")

        # The README's command line, as written, for this prefix.
        example = readme_pkg_config_example()
        if not re.search(r"^prefix=\S+$", example, re.M):
            sys.exit(f"FAILED: the README's pkg-config example sets no prefix:\n{example}")
        script = re.sub(r"^prefix=\S+$", lambda _: "prefix=" + shlex.quote(str(prefix)),
                        example, count=1, flags=re.M)
        readme_dir = tmp / "readme-consumer"
        readme_dir.mkdir()
        (readme_dir / "prog.c").write_text(CONSUMER_C)
        env_without_path = {k: v for k, v in os.environ.items() if k != "PKG_CONFIG_PATH"}
        run(["sh", "-e", "-c", script], cwd=readme_dir, env=env_without_path)
        out = run([str(readme_dir / "prog")])
        if out != expected:
            sys.exit(f"FAILED: the README's pkg-config consumer printed {out!r}, "
                     f"expected {expected!r}")

        # The umbrella header also compiles as C++ without warnings.
        (tmp / "consumer.cpp").write_text(CONSUMER_C)
        run(["c++", "-std=c++20", "-Wall", "-Wextra", "-Werror", "-c",
             str(tmp / "consumer.cpp"), "-o", str(tmp / "consumer_cpp.o"),
             f"-I{prefix}/include"])

        # Every public name, as C and as C++, linked and run.
        entries = api_names()
        api_source = api_consumer_source(entries)
        for language, compiler, standard, suffix in [("C", "cc", "-std=c11", ".c"),
                                                     ("C++", "c++", "-std=c++20", ".cpp")]:
            source = tmp / f"api_names{suffix}"
            source.write_text(api_source)
            program = tmp / f"api_names_{suffix[1:]}"
            run([compiler, standard, "-Wall", "-Wextra", "-Werror", str(source), "-o",
                 str(program)] + flags, env=env)
            run([str(program)])
        print(f"{len(entries)} public names declared and linked as C and C++")

        project = tmp / "cmake-consumer"
        project.mkdir()
        (project / "consumer.c").write_text(CONSUMER_C)
        (project / "CMakeLists.txt").write_text(CONSUMER_CMAKE)
        run(["cmake", "-S", str(project), "-B", str(project / "build"),
             f"-DCMAKE_PREFIX_PATH={prefix}"])
        run(["cmake", "--build", str(project / "build")])
        out = run([str(project / "build" / "consumer")])
        if out != expected:
            sys.exit(f"FAILED: find_package consumer printed {out!r}, expected {expected!r}")
    print("installed tree works for pkg-config and find_package consumers")


if __name__ == "__main__":
    main()
