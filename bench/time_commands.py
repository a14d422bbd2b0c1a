#!/usr/bin/env python3
"""Times commands against each other: wall time per run, interleaved, medians.

Usage: time_commands.py <runs> --cmd <label> <program> [args...] [--cmd <label> ...]

Every round runs each command once, starting with a different command each round so that no
command always follows the same one; one warm-up round is not counted. Standard output and
standard error of the commands go to /dev/null; a command that fails stops the measurement.
Prints per command the median, minimum and maximum wall time and the median processor time
(user plus system, which waiting for the disk does not count) in milliseconds.
"""

import os
import statistics
import sys
import time

WARMUP_ROUNDS = 1


def parse(argv):
    if len(argv) < 4 or argv[2] != "--cmd":
        raise SystemExit(__doc__.split("\n\n")[1])
    runs = int(argv[1])
    commands = []
    for arg in argv[2:]:
        if arg == "--cmd":
            commands.append([])
        else:
            commands[-1].append(arg)
    if any(len(c) < 2 for c in commands):
        raise SystemExit("every --cmd needs a label and a program")
    return runs, [(c[0], c[1:]) for c in commands]


def run_once(argv, devnull):
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    start = time.perf_counter_ns()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(argv)} failed with status {status}")
    return elapsed / 1e6, (usage.ru_utime + usage.ru_stime) * 1e3


def main(argv):
    runs, commands = parse(argv)
    times = {label: [] for label, _ in commands}
    cpu = {label: [] for label, _ in commands}
    devnull = os.open(os.devnull, os.O_WRONLY)
    for round_no in range(WARMUP_ROUNDS + runs):
        shift = round_no % len(commands)
        for label, command in commands[shift:] + commands[:shift]:
            wall, processor = run_once(command, devnull)
            if round_no >= WARMUP_ROUNDS:
                times[label].append(wall)
                cpu[label].append(processor)
    for label, samples in times.items():
        print(f"{label} {statistics.median(samples):.3f} {min(samples):.3f} {max(samples):.3f} "
              f"{statistics.median(cpu[label]):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
