"""What the Python tests read from the build directory they are given."""
import re


def cache_value(build, name):
    """The value of a CMake cache entry of the build directory, or "" when it has none."""
    text = (build / "CMakeCache.txt").read_text()
    match = re.search(rf"^{name}:[A-Z]+=(.*)$", text, re.M)
    return match.group(1) if match else ""


def is_sanitizer_build(build):
    """Whether the build directory is the sanitizer build (installed consumers are not built
    there)."""
    return cache_value(build, "ZELKO_SANITIZE").upper() in ("ON", "1", "TRUE")
