"""Renders the benchmark's JSON output: the full tables into bench/README.md
and a small summary into README.md (each between the bench markers), and the
gnuplot data files of the plot.

Usage: render.py RESULTS_JSON BENCH_README README GRID_DAT SWEEP_DAT COMMAND
Standard library only: it runs on the system interpreter.
"""

import json
import math
import re
import sys

BEGIN = "<!-- bench:begin -->"
END = "<!-- bench:end -->"
HUGE_CELLS = 1 << 24
# Above this many cells the library sums over the occupied cells and is held
# to the accurate evaluation within its bound, not to the baseline's bits.
DEFINED_ORDER_CELLS = 1 << 20
SPARSE_RATIO = 16  # K above 16 * numObs: the sparse path
SWEEP_OBS = 100000
GOAL_SPEEDUP = 3.0
GOAL_FLOOR_RATIO = 2.5
NAME = re.compile(r"^(floor|baseline|library)/n(\d+)_v(\d+)_(?:r(\d+)|(mixed))(?:/.*)?$")


def cpu_model():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def load(path):
    with open(path) as f:
        results = json.load(f)
    errors = [b for b in results["benchmarks"] if b.get("error_occurred")]
    for b in errors:
        print(f"{b['name']}: {b.get('error_message', 'error')}", file=sys.stderr)
    if errors:
        sys.exit(1)
    # Per run: the median aggregate, or the one run of a benchmark that ran
    # once (no aggregates then).
    runs = {}
    for b in results["benchmarks"]:
        name = b["run_name"]
        if b["run_type"] == "aggregate" and b["aggregate_name"] == "median":
            runs[name] = dict(b, statistic="median")
        elif b["run_type"] == "iteration" and b["repetitions"] == 1:
            runs.setdefault(name, dict(b, statistic="once"))
    cases = {}
    for name, b in runs.items():
        m = NAME.match(name)
        if not m:
            continue
        kind, obs, nvars = m.group(1), int(m.group(2)), int(m.group(3))
        levels = int(m.group(4)) if m.group(4) else None  # None: mixed 2, 3, 4, ...
        assert b["time_unit"] == "ns", b["time_unit"]
        cases.setdefault((obs, nvars, levels), {})[kind] = b
    return results["context"], cases


def cells_of(nvars, levels):
    return levels ** nvars if levels else math.factorial(nvars + 1)


def last_levels(nvars, levels):
    return levels if levels else nvars + 1


def repetitions(cases):
    counts = {b["repetitions"] for case in cases.values() for b in case.values()
              if b["statistic"] == "median"}
    return max(counts) if counts else 1


def ns(value):
    return f"{value:,.0f}"


def nbytes(value):
    for unit, size in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if value >= size:
            return f"{value / size:.3g} {unit}"
    return f"{value:.0f} B"


def ratio(value):
    return f"{value:,.3g}×" if value < 1000 else f"{value:,.0f}×"


def rows(cases):
    """One row per case; the baseline of a case that did not run it is
    estimated from the 2^24-cell case scaled by K."""
    reference = None
    for (obs, nvars, levels), case in cases.items():
        if cells_of(nvars, levels) == HUGE_CELLS and "baseline" in case:
            reference = case["baseline"]["real_time"] / HUGE_CELLS
    out = []
    for (obs, nvars, levels), case in cases.items():
        cells = cells_of(nvars, levels)
        marginal = cells // last_levels(nvars, levels)
        row = {"obs": obs, "vars": nvars, "levels": levels, "K": cells, "estimated": False,
               "dense": cells <= SPARSE_RATIO * obs}
        row["library"] = case["library"]["real_time"] if "library" in case else None
        row["floor"] = case["floor"]["real_time"] if "floor" in case else None
        row["libraryBytes"] = case.get("library", {}).get("scratchBytes")
        if "baseline" in case:
            row["baseline"] = case["baseline"]["real_time"]
            row["baselineBytes"] = case["baseline"].get("scratchBytes")
            row["baselineOnce"] = case["baseline"]["statistic"] == "once"
        elif reference is not None and cells > HUGE_CELLS:
            row["baseline"] = reference * cells
            # The baseline's two dense tables, as its code allocates them.
            row["baselineBytes"] = 4 * (cells + marginal)
            row["estimated"] = True
        else:
            row["baseline"] = None
            row["baselineBytes"] = None
        row["checked"] = case.get("library", {}).get("bitsChecked") == 1
        row["speedup"] = (row["baseline"] / row["library"]
                          if row["baseline"] and row["library"] else None)
        row["floorRatio"] = (row["library"] / row["floor"]
                             if row["library"] and row["floor"] else None)
        out.append(row)
    return out


def in_sweep(r, grid):
    return (r["obs"], r["vars"], r["levels"]) not in grid


def cells_text(r):
    base = ns(r["baseline"]) if r["baseline"] is not None else "–"
    base_bytes = nbytes(r["baselineBytes"]) if r["baselineBytes"] is not None else "–"
    if r["estimated"]:
        base, base_bytes = f"≈ {base} (est.)", f"{base_bytes} (est.)"
    elif r.get("baselineOnce"):
        base += " (1 run)"
    speedup = ratio(r["speedup"]) if r["speedup"] else "–"
    if r["estimated"] and r["speedup"]:
        speedup = "≈ " + speedup
    return {
        "library": ns(r["library"]) if r["library"] is not None else "–",
        "baseline": base,
        "floor": ns(r["floor"]) if r["floor"] is not None else "–",
        "speedup": speedup,
        "floorRatio": ratio(r["floorRatio"]) if r["floorRatio"] else "–",
        "libraryBytes": nbytes(r["libraryBytes"]) if r["libraryBytes"] is not None else "–",
        "baselineBytes": base_bytes,
        "bits": ("identical" if r["checked"]
                 else "within bound" if r["K"] > DEFINED_ORDER_CELLS else "not compared"),
    }


def goal(r):
    if not r["dense"]:
        return "sparse"
    missed = []
    if r["speedup"] is not None and r["speedup"] < GOAL_SPEEDUP:
        missed.append(f"speedup < {GOAL_SPEEDUP:g}")
    if r["floorRatio"] is not None and r["floorRatio"] > GOAL_FLOOR_RATIO:
        missed.append(f"floor ratio > {GOAL_FLOOR_RATIO:g}")
    return "**missed**: " + ", ".join(missed) if missed else "met"


def grid_table(rows_):
    lines = [
        "| case (numObs × numVars, r) | K | library ns/call | baseline ns/call "
        "| floor ns/call | speedup | library / floor | scratch library | scratch baseline "
        "| bits |",
        "|---|--:|--:|--:|--:|--:|--:|--:|--:|---|",
    ]
    for r in sorted(rows_, key=lambda r: (r["K"], r["obs"])):
        c = cells_text(r)
        lines.append(
            f"| {r['obs']:,} × {r['vars']}, r = {r['levels']} | {r['K']:,} | {c['library']} "
            f"| {c['baseline']} | {c['floor']} | {c['speedup']} | {c['floorRatio']} "
            f"| {c['libraryBytes']} | {c['baselineBytes']} | {c['bits']} |")
    return "\n".join(lines)


def series_name(levels):
    return f"r = {levels}" if levels else "mixed 2, 3, 4, …"


def sweep_table(rows_):
    lines = [
        "| levels | numVars | K | path | library ns/call | baseline ns/call | floor ns/call "
        "| speedup | library / floor | scratch library | bits | goal |",
        "|---|--:|--:|---|--:|--:|--:|--:|--:|--:|---|---|",
    ]
    for r in sorted(rows_, key=lambda r: (r["levels"] or 99, r["vars"])):
        c = cells_text(r)
        lines.append(
            f"| {series_name(r['levels'])} | {r['vars']} | {r['K']:,} "
            f"| {'dense' if r['dense'] else 'sparse'} | {c['library']} | {c['baseline']} "
            f"| {c['floor']} | {c['speedup']} | {c['floorRatio']} | {c['libraryBytes']} "
            f"| {c['bits']} | {goal(r)} |")
    return "\n".join(lines)


def summary_table(sweep):
    lines = [
        "| sweep series (10^5 observations) | numVars | dense shapes meeting both goals "
        "| lowest speedup | highest library / floor |",
        "|---|--:|--:|--:|--:|",
    ]
    for levels in sorted({r["levels"] for r in sweep}, key=lambda level: level or 99):
        series = [r for r in sweep if r["levels"] == levels]
        dense = [r for r in series if r["dense"]]
        met = sum(1 for r in dense if goal(r) == "met")
        low = min((r for r in series if r["speedup"]), key=lambda r: r["speedup"])
        high = max((r for r in dense if r["floorRatio"]), key=lambda r: r["floorRatio"])
        lines.append(
            f"| {series_name(levels)} | 1–{max(r['vars'] for r in series)} "
            f"| {met} of {len(dense)} | {ratio(low['speedup'])} (numVars {low['vars']}) "
            f"| {ratio(high['floorRatio'])} (numVars {high['vars']}) |")
    return "\n".join(lines)


def machine(context):
    return (f"Machine: {cpu_model()}, {context['num_cpus']} cores at {context['mhz_per_cpu']} MHz "
            f"(as the benchmark library reports them), glibc {context.get('libc', '?')}. "
            f"Compiler: {context.get('compiler', '?')}, flags `{context.get('flags', '?')}` "
            f"(library, baseline and floor alike). Run {context['date']}.")


def full_report(context, grid, sweep, reps, command):
    huge = [r for r in grid + sweep if r["K"] > HUGE_CELLS]
    if any(r["estimated"] for r in huge):
        huge_note = ("The baseline of the cases above 2^24 cells did not run (gigabytes of "
                     "tables): its time is the K = 2^24 case's median scaled by K, its scratch "
                     "the size of its two tables, and its bits are not compared (run with "
                     "`--huge-baseline` to run it).")
    elif huge:
        huge_note = ("The baseline of the cases above 2^24 cells ran once (one call). Above "
                     "2^20 cells the library is checked against an extended-precision "
                     "evaluation over the occupied cells, within its stated bound (*within "
                     "bound*), not against the baseline's bits.")
    else:
        huge_note = ""
    return "\n".join([
        machine(context),
        "",
        f"Statistic: median of {reps} repetitions of real (wall-clock) time per call, each "
        "repetition at least 0.2 s of calls (one call where a call takes longer); alpha = 1, "
        "codes uniformly random from a fixed seed. Speedup = baseline / library. " + huge_note,
        "",
        "### The sweep",
        "",
        f"Goals on every dense shape: speedup at least {GOAL_SPEEDUP:g}×, library / floor at "
        f"most {GOAL_FLOOR_RATIO:g}×.",
        "",
        sweep_table(sweep),
        "",
        "### The grid",
        "",
        grid_table(grid),
        "",
        "![Left: time per call of the grid against K; middle and right: speedup and library / "
        "floor of the sweep against numVars](results.png)",
        "",
        f"Regenerate with `{command}`.",
    ])


def short_report(context, sweep, command):
    return "\n".join([
        summary_table(sweep),
        "",
        f"{cpu_model()}, {context.get('compiler', '?')}; medians of one run of `{command}`. "
        "Every shape, the grid and the plot: [bench/README.md](bench/README.md).",
    ])


def write_data(path, rows_, key):
    with open(path, "w") as f:
        f.write("# K numObs numVars series library baseline floor baselineEstimated "
                "speedup floorRatio dense\n")
        for r in sorted(rows_, key=key):
            def v(x):
                return f"{x:.6g}" if x is not None else "NaN"
            f.write(f"{r['K']} {r['obs']} {r['vars']} {r['levels'] or 0} {v(r['library'])} "
                    f"{v(r['baseline'])} {v(r['floor'])} {1 if r['estimated'] else 0} "
                    f"{v(r['speedup'])} {v(r['floorRatio'])} {1 if r['dense'] else 0}\n")


def splice(path, block):
    with open(path) as f:
        text = f.read()
    start, stop = text.find(BEGIN), text.find(END)
    if start < 0 or stop < start:
        print(f"{path}: no {BEGIN} ... {END} block; left as it was", file=sys.stderr)
        return
    text = text[:start + len(BEGIN)] + "\n" + block + "\n" + text[stop:]
    with open(path, "w") as f:
        f.write(text)


def main():
    results, bench_readme, readme, grid_dat, sweep_dat, command = sys.argv[1:7]
    context, cases = load(results)
    all_rows = rows(cases)
    sweep = [r for r in all_rows if r["obs"] == SWEEP_OBS and r["vars"] <= 16
             and r["levels"] in (2, 3, None)]
    # The grid's 10^5 x 4, r = 3 case is also the sweep's: it is shown in both.
    grid = [r for r in all_rows if r not in sweep or (r["vars"], r["levels"]) == (4, 3)]
    write_data(grid_dat, grid, key=lambda r: (r["K"], r["obs"]))
    write_data(sweep_dat, sweep, key=lambda r: (r["levels"] or 99, r["vars"]))
    splice(bench_readme, full_report(context, grid, sweep, repetitions(cases), command))
    splice(readme, short_report(context, sweep, command))
    print(summary_table(sweep))
    print()
    print(sweep_table(sweep))
    print()
    print(grid_table(grid))


if __name__ == "__main__":
    main()
