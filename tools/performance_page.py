#!/usr/bin/env python3
"""Runs the benchmarks and writes their figures into docs/performance.md.

Each table of the page stands between two markers,

    <!-- table NAME -->
    ...
    <!-- end NAME -->

and is made here from the output of one command (COMMANDS below; the page
names it above the table). The raw output of each command is kept in
build/performance/ (NAME.json, NAME.txt, NAME.md), so that the page can
be made again from it without running anything.

    tools/performance_page.py                   run every command, then write the page
    tools/performance_page.py --only python     run some of them (the rest from build/performance;
                                                a table with no saved output stays as the page has it)
    tools/performance_page.py --saved           write the page from build/performance alone
    tools/performance_page.py --check           exit 1 when the page's tables are not those of the saved output

The native benchmarks build with at most CMAKE_BUILD_PARALLEL_LEVEL jobs
(default 4) before their scripts run, so that the scripts find nothing
left to build. The Wine run takes minutes; none of this is part of
tools/test.sh.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
from pathlib import Path
from typing import Callable, Dict, List, Optional, Sequence, Tuple

TOP = Path(__file__).resolve().parents[1]
PAGE = TOP / "docs" / "performance.md"
SAVED = TOP / "build" / "performance"
GB = ["--benchmark_format=json"]

# name: (file the output goes to, environment, command).
COMMANDS: Dict[str, Tuple[str, Dict[str, str], List[str]]] = {
    "cost": ("cost.txt", {}, ["tools/cost.sh"]),
    "wall": ("wall.json", {}, ["tools/bench.sh", "--benchmark_filter=^Multi_", "--benchmark_repetitions=10",
                               "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.1"] + GB),
    "wakeup": ("wakeup.json", {"BENCH_SCALING": "0"},
               ["tools/bench.sh", "--benchmark_filter=WakeUp", "--benchmark_repetitions=15",
                "--benchmark_enable_random_interleaving=true"] + GB),
    "throughput": ("throughput.json", {"BENCH_SCALING": "0"},
                   ["tools/bench.sh", "--benchmark_filter=Throughput", "--benchmark_repetitions=3",
                    "--benchmark_report_aggregates_only=true"] + GB),
    "scaling": ("scaling.json", {"BENCH_SCALING": "only"},
                ["tools/bench.sh", "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"] + GB),
    "wine": ("wine.txt", {}, ["tools/bench.sh", "--wine"]),
    "python": ("python.md", {"QUELVIX_LIBRARY": str(TOP / "build/host/libquelvix.so")},
               ["/usr/bin/python3", "bindings/python/bench/call_cost.py"]),
    "dotnet": ("dotnet.md", {}, ["bench/dotnet/run.sh"]),
}


def shown(name: str) -> str:
    """The command as the page shows it."""
    _, env, command = COMMANDS[name]
    words = [f"{k}={v}" for k, v in env.items() if k != "QUELVIX_LIBRARY"]
    if "QUELVIX_LIBRARY" in env:
        words.append("QUELVIX_LIBRARY=build/host/libquelvix.so")
    words += [f"'{w}'" if any(c in w for c in "^*") else w for w in command]
    return " ".join(words)


# ---- Running -------------------------------------------------------------------

def prebuild(names: Sequence[str]) -> None:
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    steps = []
    if {"cost", "wall", "wakeup", "throughput", "scaling"} & set(names):
        steps += [["cmake", "--preset", "bench", "-B", "build/bench"],
                  ["cmake", "--build", "build/bench", "--target", "quelvix_bench", "quelvix_bench_scaling",
                   "quelvix_cost", "-j", jobs]]
    if "wine" in names:
        for preset in ("windows", "windows-x64"):
            steps += [["cmake", "--preset", preset],
                      ["cmake", "--build", "--preset", preset, "--target", "quelvix_bench_pipes", "-j", jobs]]
    if {"python", "dotnet"} & set(names):
        steps += [["cmake", "--preset", "host"], ["cmake", "--build", "--preset", "host", "-j", jobs]]
    for step in steps:
        subprocess.run(step, cwd=TOP, check=True, stdout=subprocess.DEVNULL)


def run(name: str) -> None:
    file, env, command = COMMANDS[name]
    print(f"== {name}: {shown(name)}", file=sys.stderr)
    SAVED.mkdir(parents=True, exist_ok=True)
    result = subprocess.run(command, cwd=TOP, env={**os.environ, **env}, stdout=subprocess.PIPE, text=True)
    if result.returncode not in (0, 1) or (result.returncode == 1 and name != "cost"):
        # cost.sh exits 1 when a ratio is above its limit: its figures still stand.
        raise SystemExit(f"performance_page: {name} failed (exit code {result.returncode})")
    output = result.stdout
    if name == "dotnet":
        reports = sorted((TOP / "build/dotnet-bench/results").glob("*-report-github.md"))
        if not reports:
            raise SystemExit("performance_page: BenchmarkDotNet wrote no report")
        output = reports[-1].read_text()
    (SAVED / file).write_text(output)


def saved(name: str) -> str:
    path = SAVED / COMMANDS[name][0]
    if not path.exists():
        raise SystemExit(f"performance_page: no {path.relative_to(TOP)}: run without --saved, or --only {name}")
    return path.read_text()


# ---- Tables --------------------------------------------------------------------

def table(header: Sequence[str], align: str, rows: Sequence[Sequence[str]]) -> str:
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" if a == "l" else "---:" for a in align) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def number(value: float) -> str:
    """An instruction count with thin groups: 12 345."""
    return f"{value:,.0f}".replace(",", " ")


COST_LINE = re.compile(r"^(\S+): library/bare = ([\d.]+) \(own ([+-]\d+); library (\d+), bare (\d+) ")
RECORDED_LINE = re.compile(r"^(\S+) recorded: ([+-]\d+) instructions per call \((\d+) recorded, (\d+) not\)")


def cost_table(text: str) -> str:
    rows = []
    for line in text.splitlines():
        m = COST_LINE.match(line)
        if m:
            name, ratio, own, library, bare = m.groups()
            rows.append([f"`{name}`", number(int(library)), number(int(bare)), own, ratio])
    worst = [line for line in text.splitlines() if line.startswith("worst ")]
    return (table(["pair and state", "library", "`_bare`", "library's own", "ratio"], "lrrrr", rows)
            + ("\n\nHighest ratio: `" + worst[0].split()[1] + "`, " + worst[0].split()[2] + "." if worst else ""))


def recorded_table(text: str) -> str:
    rows = []
    for line in text.splitlines():
        m = RECORDED_LINE.match(line)
        if m:
            name, added, recorded, plain = m.groups()
            rows.append([f"`{name}`", number(int(plain)), number(int(recorded)), added])
    return table(["call", "not recorded", "recorded", "added"], "lrrr", rows)


def repetitions(text: str) -> Dict[str, List[Dict[str, float]]]:
    """Each benchmark's repetitions, by name, in the order of the output."""
    runs: Dict[str, List[Dict[str, float]]] = {}
    for b in json.loads(text)["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b)
    return runs


def medians(text: str, what: str = "median") -> Dict[str, Dict[str, float]]:
    """The aggregate `what` of each benchmark, by name."""
    found = {}
    for b in json.loads(text)["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == what:
            found[b["run_name"]] = b
    return found


def twin(name: str) -> str:
    base, _, argument = name.partition("/")
    return base + "_bare" + ("/" + argument if argument else "")


def spread(values: Sequence[float], scale: float, digits: int) -> str:
    m = statistics.median(values) / scale
    return f"{m:.{digits}f} ({min(values) / scale:.{digits}f}-{max(values) / scale:.{digits}f})"


def wall_table(text: str) -> str:
    runs = repetitions(text)
    rows = []
    for name in sorted(runs, key=lambda n: (n.split("/")[0], int(re.sub(r"\D", "", n.split("/")[-1]) or 0))):
        if "_bare" in name or twin(name) not in runs:
            continue
        library = [b["real_time"] for b in runs[name]]
        bare = [b["real_time"] for b in runs[twin(name)]]
        allocs = runs[name][0].get("allocs_per_call")
        rows.append([f"`{name}`", spread(library, 1, 0), spread(bare, 1, 0),
                     f"{statistics.median(library) / statistics.median(bare):.2f}",
                     "" if allocs is None else f"{allocs:g}"])
    return table(["benchmark", "library (ns)", "`_bare` (ns)", "ratio of medians", "allocs_per_call"], "lrrrr", rows)


def wakeup_table(text: str) -> str:
    runs = repetitions(text)
    times = {name.split("/")[0]: [b["real_time"] for b in bs] for name, bs in runs.items()}
    rows = [[f"`{name}`", spread(values, 1000, 1)] for name, values in times.items()]
    table_text = table(["benchmark", "us: median (lowest-highest)"], "lr", rows)
    if {"WakeUp_Multi_ReadData", "WakeUp_Multi_ReadData_bare"} <= set(times):
        ratio = statistics.median(times["WakeUp_Multi_ReadData"]) / statistics.median(times["WakeUp_Multi_ReadData_bare"])
        table_text += f"\n\nExport over bare, medians: {ratio:.2f}."
    return table_text


def rate(value: float) -> str:
    for unit, scale in (("G/s", 1e9), ("M/s", 1e6), ("k/s", 1e3)):
        if value >= scale:
            shown_value = value / scale
            return f"{shown_value:.3g} {unit}" if shown_value < 100 else f"{shown_value:.0f} {unit}"
    return f"{value:.0f}/s"


def threads_table(text: str, families: Sequence[str]) -> str:
    """Calls per second over all threads (medians), and against one thread."""
    found = medians(text)
    by: Dict[str, Dict[int, float]] = {}
    for name, b in found.items():
        family = name.split("/")[0]
        threads = int(name.rsplit("threads:", 1)[1])
        by.setdefault(family, {})[threads] = b["items_per_second"]
    counts = sorted({t for f in families for t in by.get(f, {})})
    header = ["threads"]
    for family in families:
        header += [f"`{family}`", "scaling"]
    rows = []
    for t in counts:
        row = [str(t)]
        for family in families:
            per = by.get(family, {})
            row += [rate(per[t]), f"{per[t] / per[1]:.2f}"] if t in per and 1 in per else ["", ""]
        rows.append(row)
    return table(header, "r" * len(header), rows)


WINE_LINE = re.compile(r"^(Multi_\w+)(, recorded)?: library/bare = ([\d.]+) \(library ([\d.]+) us, bare ([\d.]+) us"
                       r".*rounds of (\d+) calls: ([\d.]+-[\d.]+)")
WINE_RECORDING = re.compile(r"^recording: Multi_WriteData ([\d.]+), Multi_ReadData ([\d.]+)")


def wine_sections(text: str) -> List[Tuple[str, List[str]]]:
    sections: List[Tuple[str, List[str]]] = []
    for line in text.splitlines():
        m = re.match(r"^== Quelvix.dll for (\w+)", line)
        if m:
            sections.append((m.group(1), []))
        elif sections:
            sections[-1][1].append(line)
    return sections


def wine_table(text: str) -> str:
    rows = []
    for arch, lines in wine_sections(text):
        for line in lines:
            m = WINE_LINE.match(line)
            if m and not m.group(2):
                name, ratio, library, bare, _, rounds = m.group(1), m.group(3), m.group(4), m.group(5), m.group(6), m.group(7)
                rows.append([arch, f"`{name}`", ratio, library, bare, rounds])
    return table(["DLL", "export", "library / bare (medians)", "library (us)", "bare (us)", "rounds"], "llrrrr", rows)


def wine_recording_table(text: str) -> str:
    rows = []
    for arch, lines in wine_sections(text):
        for line in lines:
            m = WINE_RECORDING.match(line)
            if m:
                rows.append([arch, m.group(1), m.group(2)])
    return table(["DLL", "`Multi_WriteData`: recorded / not", "`Multi_ReadData`: recorded / not"], "lrr", rows)


def markdown_table(text: str) -> str:
    """The Markdown table in the output, and the line above it."""
    lines = text.strip().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("|"))
    return "\n".join(line for line in lines[:start] if line.strip()) + "\n\n" + "\n".join(lines[start:])


def dotnet_table(text: str) -> str:
    """BenchmarkDotNet's GitHub table, with the lines above it that say the machine and runtime."""
    lines = text.strip().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("|"))
    environment = [line.strip() for line in lines[:start] if line.strip() and not line.startswith("```")]
    rows = [re.sub(r"\*\*", "", line) for line in lines[start:] if line.strip() and not re.match(r"^\|\s*(\|\s*)+$", line)]
    return "```\n" + "\n".join(environment) + "\n```\n\n" + "\n".join(rows)


# name of the table on the page: (command it comes from, how it is made).
TABLES: Dict[str, Tuple[str, Callable[[str], str]]] = {
    "cost": ("cost", cost_table),
    "cost-recorded": ("cost", recorded_table),
    "wall": ("wall", wall_table),
    "wakeup": ("wakeup", wakeup_table),
    "throughput": ("throughput", lambda t: threads_table(t, ["Throughput_WriteRead", "Throughput_WriteRead_bare"])),
    "throughput-own": ("throughput", lambda t: threads_table(t, ["Throughput_UnknownId", "Throughput_EmptyLoop"])),
    "scaling": ("scaling", lambda t: threads_table(t, ["Scaling_WriteRead", "Scaling_WriteRead_bare",
                                                       "Scaling_Vender_Read", "Scaling_Vender_Read_bare"])),
    "wine": ("wine", wine_table),
    "wine-recorded": ("wine", wine_recording_table),
    "python": ("python", markdown_table),
    "dotnet": ("dotnet", dotnet_table),
}

MARKED = re.compile(r"(<!-- table ([\w-]+) -->\n)(.*?)(<!-- end \2 -->)", re.S)


def page(text: str, outputs: Dict[str, str]) -> str:
    def fill(m: "re.Match[str]") -> str:
        name = m.group(2)
        if name not in TABLES:
            raise SystemExit(f"performance_page: the page has a table {name!r} that no command makes")
        source, make = TABLES[name]
        if source not in outputs:
            return m.group(0)
        return (m.group(1) + f"<!-- made by tools/performance_page.py from: {shown(source)} -->\n"
                + make(outputs[source]).rstrip() + "\n" + m.group(4))
    return MARKED.sub(fill, text)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--only", nargs="+", choices=sorted(COMMANDS), help="run these commands alone")
    parser.add_argument("--saved", action="store_true", help="run nothing: use build/performance")
    parser.add_argument("--check", action="store_true", help="compare the page with the saved output")
    options = parser.parse_args()
    if not (options.saved or options.check):
        names = options.only or list(COMMANDS)
        prebuild(names)
        for name in names:
            run(name)
    used = {source for source, _ in TABLES.values()}
    if options.only and not (options.saved or options.check):
        kept = sorted(name for name in used if not (SAVED / COMMANDS[name][0]).exists())
        if kept:
            print(f"performance_page: no saved output of {', '.join(kept)}: their tables stay as they are",
                  file=sys.stderr)
        used -= set(kept)
    outputs = {name: saved(name) for name in used}
    current = PAGE.read_text()
    made = page(current, outputs)
    if options.check:
        if made != current:
            print("performance_page: docs/performance.md is not made of build/performance", file=sys.stderr)
            return 1
        return 0
    PAGE.write_text(made)
    return 0


if __name__ == "__main__":
    sys.exit(main())
