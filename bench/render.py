"""Renders the benchmark's JSON output as a Markdown table, a gnuplot data
file, and the README block between the bench markers.

Usage: render.py RESULTS_JSON OUT_MD OUT_DAT README COMMAND
Standard library only: it runs on the system interpreter.
"""

import json
import os
import re
import sys

BEGIN = "<!-- bench:begin -->"
END = "<!-- bench:end -->"
HUGE_CELLS = 1 << 24
NAME = re.compile(r"^(floor|baseline|library)/n(\d+)_v(\d+)_r(\d+)(?:/.*)?$")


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
        kind, obs, nvars, levels = m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4))
        assert b["time_unit"] == "ns", b["time_unit"]
        case = cases.setdefault((obs, nvars, levels), {})
        case[kind] = b
    return results["context"], cases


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
    """One row per case, smallest K first; the baseline of a case that did
    not run it is estimated from the 2^24-cell case scaled by K."""
    reference = None
    for (obs, nvars, levels), case in cases.items():
        if levels ** nvars == HUGE_CELLS and "baseline" in case:
            reference = case["baseline"]["real_time"] / HUGE_CELLS
    out = []
    for (obs, nvars, levels), case in sorted(cases.items(),
                                             key=lambda item: (item[0][2] ** item[0][1], item[0][0])):
        cells = levels ** nvars
        marginal = cells // levels
        row = {"obs": obs, "vars": nvars, "levels": levels, "K": cells, "estimated": False}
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
        out.append(row)
    return out


def table(rows_):
    lines = [
        "| case (numObs × numVars, r) | K | numObs | library ns/call | baseline ns/call "
        "| floor ns/call | speedup | floor ratio | scratch library | scratch baseline | bits |",
        "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|",
    ]
    for r in rows_:
        def cell(value, fmt):
            return fmt(value) if value is not None else "–"
        base = cell(r["baseline"], ns)
        base_bytes = cell(r["baselineBytes"], nbytes)
        if r["estimated"]:
            base, base_bytes = f"≈ {base} (est.)", f"{base_bytes} (est.)"
        elif r.get("baselineOnce"):
            base += " (1 run)"
        speedup = (ratio(r["baseline"] / r["library"])
                   if r["baseline"] and r["library"] else "–")
        if r["estimated"] and speedup != "–":
            speedup = "≈ " + speedup
        floor_ratio = ratio(r["library"] / r["floor"]) if r["library"] and r["floor"] else "–"
        lines.append(
            f"| {r['obs']:,} × {r['vars']}, r = {r['levels']} | {r['K']:,} | {r['obs']:,} "
            f"| {cell(r['library'], ns)} | {base} | {cell(r['floor'], ns)} | {speedup} "
            f"| {floor_ratio} | {cell(r['libraryBytes'], nbytes)} | {base_bytes} "
            f"| {'identical' if r['checked'] else 'not compared'} |")
    return "\n".join(lines)


def report(context, rows_, reps, command):
    huge = [r for r in rows_ if r["K"] > HUGE_CELLS]
    if any(r["estimated"] for r in huge):
        huge_note = ("The baseline of the K = 2^30 case did not run (it needs 6 GiB and 2^30 "
                     "log-gamma calls): its time is the K = 2^24 case's median scaled by K, "
                     "its scratch the size of its two tables, and its bits are not compared "
                     "(run with `--huge-baseline` to run it).")
    elif huge:
        huge_note = ("The baseline of the K = 2^30 case ran once (one call, 6 GiB of tables), "
                     "and its bits were compared with the library's.")
    else:
        huge_note = ""
    return "\n".join([
        f"Machine: {cpu_model()}, {context['num_cpus']} cores at {context['mhz_per_cpu']} MHz "
        f"(as the benchmark library reports them), glibc {context.get('libc', '?')}. "
        f"Compiler: {context.get('compiler', '?')}, flags `{context.get('flags', '?')}` "
        f"(library, baseline and floor alike). Run {context['date']}.",
        "",
        f"Statistic: median of {reps} repetitions of real (wall-clock) time per call, each "
        "repetition at least 0.2 s of calls (one call where a call takes longer); alpha = 1, codes uniformly random from a fixed seed. "
        "*Baseline*: the plain dense evaluation in `bench/baseline.cpp`; *floor*: one "
        "vectorised pass summing the same codes. Speedup = baseline / library, floor ratio = "
        "library / floor. Scratch: peak heap bytes held during one call. *bits*: library and "
        "baseline scores compared bit for bit before timing. " + huge_note,
        "",
        table(rows_),
        "",
        "![Time per call against K, log-log: library, baseline and floor](bench/results.png)",
        "",
        f"Regenerate with `{command}`.",
    ])


def write_data(path, rows_):
    with open(path, "w") as f:
        f.write("# K numObs library baseline floor baselineEstimated\n")
        for r in rows_:
            def v(x):
                return f"{x:.6g}" if x is not None else "NaN"
            f.write(f"{r['K']} {r['obs']} {v(r['library'])} {v(r['baseline'])} {v(r['floor'])} "
                    f"{1 if r['estimated'] else 0}\n")


def splice(readme, block):
    with open(readme) as f:
        text = f.read()
    start, stop = text.find(BEGIN), text.find(END)
    if start < 0 or stop < start:
        print(f"{readme}: no {BEGIN} ... {END} block; left as it was", file=sys.stderr)
        return
    text = text[:start + len(BEGIN)] + "\n" + block + "\n" + text[stop:]
    with open(readme, "w") as f:
        f.write(text)


def main():
    results, out_md, out_dat, readme, command = sys.argv[1:6]
    context, cases = load(results)
    rows_ = rows(cases)
    block = report(context, rows_, repetitions(cases), command)
    with open(out_md, "w") as f:
        f.write("# Benchmark results\n\n" + block.replace("](bench/", "](") + "\n")
    write_data(out_dat, rows_)
    splice(readme, block)
    print(table(rows_))


if __name__ == "__main__":
    main()
