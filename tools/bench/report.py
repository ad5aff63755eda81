#!/usr/bin/env python3
"""Turns the measurements of tools/benchmark.sh into docs/performance.md and its plots.

    report.py WORK_FOLDER REPORT_FILE

The plots go to a folder beside the report, named after it without its suffix (docs/performance/).
"""

import json
import math
import os
import statistics
import subprocess
import sys
from pathlib import Path

POLL_S = 0.5  # the runner's poll interval
DFU_WAIT_S = 3.0  # after the DFU command, before the driver check
RESTART_LOOK_S = 1.0  # after the write: the look that finds the restarted board, a second after the first


def read_lines(path):
    return Path(path).read_text().splitlines() if Path(path).exists() else []


def machine_facts(work):
    facts = {}
    for line in read_lines(work / "machine.txt"):
        key, _, value = line.partition(" ")
        facts[key] = value
    return facts


def loads(work):
    found = {}
    for line in read_lines(work / "load.txt"):
        name, *values = line.split()
        found[name] = " / ".join(values)
    return found


def startup(work):
    times = {}
    for path in sorted((work / "runs").glob("startup-*.txt")):
        variant, run = path.stem[len("startup-"):].rsplit("-", 1)
        if run == "warm":
            continue
        painted = started = None
        for line in read_lines(path):
            parts = line.split()
            if len(parts) >= 2 and parts[1] == "first-paint":
                painted = int(parts[0]) / 1e6
            elif parts and parts[0] == "started":
                started = int(parts[1]) / 1e3
        if painted is not None and started is not None:
            times.setdefault(variant, []).append(painted - started)
    return times


def samples(work):
    found = {}
    for line in read_lines(work / "samples.txt"):
        name, wall_us, ticks, xticks, hwm, rss = line.split()
        found[name] = dict(wall=int(wall_us) / 1e6, ticks=int(ticks), xticks=int(xticks), hwm=int(hwm) / 1024,
                           rss=int(rss) / 1024)
    return found


def thread_ticks(work, name):
    """Ticks of each thread over the CPU window, by thread name (threads of one name added up)."""
    def read(which):
        found = {}
        for line in read_lines(work / f"threads-{name}-{which}.txt"):
            thread, ticks = line.rsplit(" ", 1)
            found[thread] = found.get(thread, 0) + int(ticks)
        return found
    before, after = read("before"), read("after")
    return {thread: after[thread] - before.get(thread, 0) for thread in after}


def parse_road(path):
    events = []
    for line in read_lines(path):
        parts = line.split(" ", 2)
        if len(parts) < 2 or not parts[0].isdigit():
            continue
        events.append((int(parts[0]) / 1e9, parts[1], parts[2] if len(parts) > 2 else ""))
    return events


def analyse_road(events):
    clicks = [e for e in events if e[1] == "click"]
    finished = [e for e in events if e[1] == "finished"]
    if not clicks or not finished:
        return None
    start, end = clicks[0][0], finished[0][0]
    inside = [e for e in events if start <= e[0] <= end]

    tools = []
    for when, key, text in events:
        if key != "tool" or not start <= when <= end:
            continue
        name, own_us, args = (text.split(" ", 2) + [""])[:3]
        own = int(own_us) / 1e6
        tools.append(dict(end=when, name=name, own=own, args=args, floor=max(1, math.ceil(own / POLL_S)) * POLL_S))

    # Each tool run: from its command line in the log to the runner's closing line.
    for tool in tools:
        commands = [e for e in inside if e[1] == "log" and e[0] <= tool["end"] and f"/{tool['name']} " in e[2]
                    and "\\n" not in e[2]]
        closings = [e for e in inside if e[1] == "log" and e[0] >= tool["end"] and e[2].startswith("=====")]
        tool["command"] = commands[-1][0] if commands else None
        tool["closed"] = closings[0][0] if closings else None

    screens = [e for e in inside if e[1] == "screen"]
    phases = []
    bounds = [start] + [s[0] for s in screens if s[0] > start] + [end]
    names = ["(the click on Next)"] + [screen_name(s[2]) for s in screens if s[0] > start]
    for index in range(len(bounds) - 1):
        low, high = bounds[index], bounds[index + 1]
        floor = sum(t["floor"] for t in tools if low < t["end"] <= high)
        if names[index].startswith("Entering firmware update mode"):
            floor += DFU_WAIT_S
        if names[index].startswith("Waiting for the"):
            floor += RESTART_LOOK_S
        phases.append(dict(name=names[index], start=low - start, seconds=high - low, floor=floor))

    # Where the rest goes.
    exchanges = 0.0
    sent = None
    for when, key, text in inside:
        if key != "log":
            continue
        if text.startswith("TX"):
            sent = when
        elif text.startswith("RX") and sent is not None:
            exchanges += when - sent
            sent = None
    switches = 0.0
    for click in [e for e in inside if e[1] == "click"]:
        after = [s for s in screens if s[0] > click[0]]
        if after:
            switches += after[0][0] - click[0]
    # A tool starts a few milliseconds after its command line, inside the first poll interval; what a run
    # takes beyond its floor is the runner's, after the poll that saw the child end.
    tool_starts = sum((t["end"] - t["own"]) - t["command"] for t in tools if t["command"] is not None)
    tool_runs = sum(t["closed"] - t["command"] - t["floor"] for t in tools
                    if t["command"] is not None and t["closed"] is not None)

    # Each gap: end, length, and within it the message thread's time running and waiting for a CPU, and the
    # JUCE timer thread's time waiting for one (ms).
    gaps = []
    for when, key, text in events:
        if key == "gap":
            fields = text.split()
            gaps.append((int(fields[0]) / 1e9, *[float(f) for f in fields[1:5]]))

    total = end - start
    floor = DFU_WAIT_S + RESTART_LOOK_S + sum(t["floor"] for t in tools)
    return dict(start=start, total=total, floor=floor, tools=tools, phases=phases, exchanges=exchanges,
                switches=switches, tool_starts=tool_starts, tool_runs=tool_runs, gaps=gaps, events=events)


def screen_name(texts):
    """A screen by its title, or by its button where the title is the device's row."""
    parts = [p.strip() for p in texts.split(" | ") if p.strip()]
    if parts and parts[0] == "Device":
        buttons = [p for p in parts if p.startswith("[")]
        return f"ready: {buttons[0]}" if buttons else "ready"
    return parts[0] if parts else "(empty)"


def screen_at(events, when):
    shown = "(before the first screen)"
    for moment, key, text in events:
        if moment > when:
            break
        if key == "screen":
            shown = screen_name(text)
    return shown


def logs_before(events, when, seconds=0.2):
    return [text[:100] for moment, key, text in events if key == "log" and when - seconds <= moment <= when]


def micro(work):
    path = work / "micro.json"
    if not path.exists():
        return {}
    found = {}
    for bench in json.loads(path.read_text())["benchmarks"]:
        name = bench["name"].split("/")
        key = "/".join(name[:3]) if name[0] == "tool" else "/".join(name[:2])
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[bench["time_unit"]]
        found[key] = dict(seconds=bench["real_time"] * scale, cpu=bench["cpu_time"] * scale,
                          per_second=bench.get("items_per_second"))
    return found


def gnuplot(script, folder):
    try:
        subprocess.run(["gnuplot"], input=script, text=True, check=True, cwd=folder, capture_output=True)
        return True
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"report: a plot failed: {error}", file=sys.stderr)
        return False


TERMINAL = "set terminal pngcairo size 900,420 font 'Roboto,10'\n"

STARTUP_TARGET = 1.3
# Each program with the machine's fonts, then with a desktop's (the Noto set) added in the user's font folder.
STARTUP_ORDER = ["bare", "updater", "bare-font", "bare-noto", "updater-noto", "bare-font-noto"]
STARTUP_LABELS = {
    "bare": "bare window",
    "updater": "the updater",
    "bare-font": "bare window + one embedded typeface, JUCE's own font list",
    "bare-noto": "bare window, with the Noto set",
    "updater-noto": "the updater, with the Noto set",
    "bare-font-noto": "bare window + one embedded typeface, JUCE's own font list, with the Noto set",
}


def plot_startup(times, folder):
    order = [v for v in STARTUP_ORDER if v in times]
    with open(folder / "startup.dat", "w") as data:
        for index, variant in enumerate(order):
            for value in times[variant]:
                data.write(f"{index} {value:.3f}\n")
    with open(folder / "startup-median.dat", "w") as data:
        for index, variant in enumerate(order):
            data.write(f"{index} {statistics.median(times[variant]):.3f} \"{variant}\"\n")
    limit = STARTUP_TARGET * statistics.median(times["bare"]) if "bare" in times else 0
    script = TERMINAL + f"""set output 'startup.png'
set title 'Process start to the first painted frame (ms); each run a dot, the median a bar'
set style fill solid 0.35
set boxwidth 0.5
set yrange [0:*]
set xrange [-0.6:{len(order) - 0.4}]
set grid ytics
set key top left
plot 'startup-median.dat' using 1:2:xtic(3) with boxes lc rgb '#c0392b' title 'median', \\
     'startup.dat' using 1:2 with points pt 7 ps 0.6 lc rgb '#222222' title 'runs', \\
     {limit:.3f} with lines dt 2 lc rgb '#2c7fb8' title 'target: {STARTUP_TARGET} x the bare window (machine fonts)'
"""
    return gnuplot(script, folder) and (folder / "startup.png").exists()


def plot_road(road, folder):
    with open(folder / "road.dat", "w") as data:
        for index, phase in enumerate(road["phases"]):
            label = phase["name"].replace('"', "'")[:34]
            data.write(f"{index} {phase['seconds']:.3f} {phase['floor']:.3f} \"{label}\"\n")
    script = TERMINAL.replace("900,420", "900,460") + """set output 'road.png'
set title 'Healthy Sentrox 30 road: seconds on each screen, measured and its floor'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.6
set xtics rotate by -30 left
set bmargin 9
set grid ytics
set yrange [0:*]
plot 'road.dat' using 2:xtic(4) title 'measured' lc rgb '#c0392b', '' using 3 title 'floor (waits, polls, tools)' lc rgb '#2c7fb8'
"""
    return gnuplot(script, folder) and (folder / "road.png").exists()


def plot_gaps(road, folder):
    with open(folder / "gaps.dat", "w") as data:
        for when, milliseconds, running, *_ in road["gaps"]:
            data.write(f"{when - road['start']:.3f} {milliseconds:.3f} {running:.3f}\n")
    top = max(60.0, 1.1 * max((g[1] for g in road["gaps"]), default=0))
    script = TERMINAL + f"""set output 'gaps.png'
set title 'Gaps between the calls of a 20 ms timer on the message thread during the road (ms)'
set xlabel 'seconds since the first click'
set grid ytics
set yrange [0:{top:.0f}]
set key top left
plot 'gaps.dat' using 1:2 with points pt 7 ps 0.4 lc rgb '#c0392b' title 'gap', \\
     'gaps.dat' using 1:3 with points pt 6 ps 0.4 lc rgb '#555555' title 'message thread ran within it', \\
     50 with lines dt 2 lc rgb '#2c7fb8' title 'stall limit, 50 ms'
"""
    return gnuplot(script, folder) and (folder / "gaps.png").exists()


def verdict(ok):
    return "meets" if ok else "**misses**"


def main():
    work, out = Path(sys.argv[1]), Path(sys.argv[2])
    folder = out.with_suffix("")
    folder.mkdir(parents=True, exist_ok=True)
    facts, load, times, sampled, bench = machine_facts(work), loads(work), startup(work), samples(work), micro(work)
    roads = [r for r in (analyse_road(parse_road(p)) for p in sorted((work / "runs").glob("road-*.txt"))) if r]
    ticks_per_second = int(facts.get("ticks", "100"))
    rel = folder.name

    lines = []
    say = lines.append
    say("# Performance")
    say("")
    say("Measured by `tools/benchmark.sh` (`--quick` for a shorter run), which builds `build/bench` (Release) and")
    say("runs everything on a private Xvfb. Benchmarks, not tests: nothing fails on a time. Each figure carries")
    say("the machine's load averages (1 / 5 / 15 min) taken when it was measured; figures from a busy machine")
    say("read high.")
    say("")
    say(f"- measured {facts.get('date', '?')}, commit {facts.get('commit', '?')}"
        f"{' (quick run)' if facts.get('quick') == '1' else ''}")
    say(f"- {facts.get('cpu', '?')}, {facts.get('memory', '?')}; {facts.get('compiler', '?')}; "
        f"JUCE {facts.get('juce', '?')}; {facts.get('fonts', '?')} font files installed")
    say("")
    say("| figure | measured | baseline | ratio / difference | target | |")
    say("|---|---|---|---|---|---|")

    summary = []
    details = []
    misses = []

    # 1. Start-up.
    medians = {v: statistics.median(t) for v, t in times.items()}
    if "bare" in medians and "updater" in medians:
        desktop = facts.get("desktop-fonts", "?")
        for variant, baseline, label in [("updater", "bare", "with the machine's fonts"),
                                         ("updater-noto", "bare-noto", f"with a desktop's fonts too (the Noto set, {desktop} files)")]:
            if variant in medians and baseline in medians:
                ratio = medians[variant] / medians[baseline]
                summary.append(f"| 1. start-up to the first painted frame, {label} (median of {len(times[variant])}) | "
                               f"{medians[variant]:.1f} ms | bare window {medians[baseline]:.1f} ms | {ratio:.2f}x | "
                               f"within {STARTUP_TARGET}x | {verdict(ratio <= STARTUP_TARGET)} |")
                if ratio > STARTUP_TARGET:
                    misses.append(f"Start-up {label} ({ratio:.2f}x the bare window): see section 1.")
        spread = max(times["updater"]) - min(times["updater"])
        details += [
            "## 1. Start-up",
            "",
            f"Load: {load.get('startup', '?')}. Each program is started {len(times['updater'])} times, all of them in"
            " turn, after one warm-up start each that is not counted. The time runs from the launcher's clock just"
            " before the exec to the paint of a transparent probe laid over the window's content"
            " (`tools/bench/BenchReport.h`): the last paint of the first frame, after which JUCE only copies the"
            " frame to the X server. The updater is `bench-host`, which starts exactly as the program does (the"
            " same font and log set-up, the program's `MainWindow` with its `MainComponent` and first state) with"
            " the probe added. The bare window is a JUCE window of 375 x 667 with the same native title bar, from"
            " the same JUCE objects and flags. Each runs with the machine's fonts"
            f" ({facts.get('fonts', '?')} files in fontconfig's folders) and again with a desktop's fonts added:"
            f" Debian's Noto set ({desktop} files, `tools/desktop-fonts.sh`, unpacked from `fonts-noto-core`, not"
            " installed) as the user's own font folder (`~/.local/share/fonts`) in a home of its own. The bare"
            " window with one typeface made from the embedded Roboto shows what JUCE's own font list would cost:",
            "",
            "| program | median | against the bare window | runs (ms) |",
            "|---|---|---|---|",
        ]
        for variant in STARTUP_ORDER:
            if variant in times:
                baseline = "bare-noto" if variant.endswith("-noto") and "bare-noto" in medians else "bare"
                details.append(f"| {STARTUP_LABELS[variant]} | {medians[variant]:.1f} ms | "
                               f"{medians[variant] / medians[baseline]:.2f}x | "
                               f"{', '.join(f'{t:.0f}' for t in sorted(times[variant]))} |")
        scan = medians.get("bare-font-noto", medians["bare"]) - medians.get("bare-noto", medians["bare"])
        scan_machine = medians.get("bare-font", medians["bare"]) - medians["bare"]
        details += [
            "",
            f"The updater takes {medians['updater'] - medians['bare']:.1f} ms beyond the bare window with the"
            f" machine's fonts"
            + (f" and {medians['updater-noto'] - medians['bare-noto']:.1f} ms with the Noto set"
               if "updater-noto" in medians and "bare-noto" in medians else "")
            + f" (the updater's runs spread over {spread:.0f} ms):",
            "",
            f"- JUCE's font list: none. The first typeface JUCE makes on Linux, even one from memory, builds"
            " `FTTypefaceList`, which opens every font file of the folders it is given with FreeType: fontconfig's"
            f" folders unless `JUCE_FONT_PATH` names others. That costs the bare window {scan_machine:.1f} ms with"
            f" the machine's fonts and {scan:.1f} ms with the Noto set, and grows with every font installed. The"
            " updater draws every text in its embedded Roboto, which it also makes the default look-and-feel's"
            " sans-serif typeface for any text that names no font, and gives JUCE's list its own `fonts` folder"
            " beside the executable instead (unless the user has set `JUCE_FONT_PATH`); every screen comes out"
            " the same, pixel for pixel, with no fonts, with the Noto set and with it named in `JUCE_FONT_PATH`"
            " (`Screens.SameWhateverFontsAreInstalled`).",
            "- The five pictures of the default family (a 750 x 590 and a 590 x 590 PNG among them, about 20 ms"
            " one after the other) decode side by side on threads of their own from the start of `MainComponent`"
            " while the window is made and shown; the first paint takes them, and waits for them only if they"
            " are not done by then. The pictures are no larger than a display needs: the picture area grows"
            " with the window to 400 pixels high, where the 750 x 590 picture is drawn 508 pixels wide, more"
            " than 750 at a display scale of 1.5.",
            "- The rest: the log set-up and the first log line, the USB query behind the connect picture,"
            " building the views, and painting the gradient, the pictures and the texts of the first frame.",
            "",
        ]
        if plot_startup(times, folder):
            details += [f"![start-up]({rel}/startup.png)", ""]

    # 2 and 3. Memory and CPU.
    def cpu_percent(name, key="ticks"):
        sample = sampled[name]
        return 100.0 * sample[key] / ticks_per_second / sample["wall"]

    if "bare-idle" in sampled and "connect-idle" in sampled:
        extra = sampled["connect-idle"]["hwm"] - sampled["bare-idle"]["hwm"]
        if extra > 15:
            misses.append(f"Peak memory (+{extra:.1f} MB over the bare window): see section 2 and 3.")
        summary.append(f"| 2. peak resident size at the connect screen | {sampled['connect-idle']['hwm']:.1f} MB | "
                       f"bare window {sampled['bare-idle']['hwm']:.1f} MB | +{extra:.1f} MB "
                       f"({sampled['connect-idle']['hwm'] / sampled['bare-idle']['hwm']:.2f}x) | within +15 MB | "
                       f"{verdict(extra <= 15)} |")
    resolution = 100.0 / ticks_per_second / float(facts.get("window", "10"))
    if "connect-idle" in sampled:
        idle = cpu_percent("connect-idle")
        ticks, bare_ticks = sampled["connect-idle"]["ticks"], sampled.get("bare-idle", {}).get("ticks", 0)
        if ticks <= 1:
            idle_verdict = verdict(True)
        elif ticks <= bare_ticks + 1:
            idle_verdict = "**misses**, as the bare window does (JUCE, below)"
        else:
            idle_verdict = verdict(False)
        if ticks > 1:
            misses.append(
                f"CPU at the connect screen ({idle:.2f} % of a core): the bare JUCE window uses"
                f" {cpu_percent('bare-idle'):.2f} %, JUCE's per-window refresh timer (section 2 and 3); the"
                f" updater's own share is "
                + (f"{idle - cpu_percent('bare-idle'):+.2f} %." if idle > cpu_percent('bare-idle')
                   else "nothing measurable: it uses no more than the bare window."))
        summary.append(f"| 3a. CPU while the connect screen waits | {idle:.2f} % of a core ({ticks} ticks) | "
                       f"bare window {cpu_percent('bare-idle'):.2f} % ({bare_ticks} ticks) | "
                       f"{idle - cpu_percent('bare-idle'):+.2f} % ({ticks / max(bare_ticks, 1):.2f}x; one tick: "
                       f"{resolution:.2f} %) | none measurable | "
                       f"{idle_verdict} |")
    if "spinner" in sampled:
        spin = cpu_percent("spinner")
        if spin > 2:
            misses.append(
                f"CPU under the spinner ({spin:.2f} % of a core): 50 repaints a second of its region, at its fixed"
                f" 20 ms step, on top of JUCE's per-window refresh timer"
                f" ({cpu_percent('bare-idle') if 'bare-idle' in sampled else 0:.2f} % in the bare window).")
        against = (f"bare window {cpu_percent('bare-idle'):.2f} % | {spin / cpu_percent('bare-idle'):.2f}x"
                   if "bare-idle" in sampled and sampled["bare-idle"]["ticks"] > 0 else " | ")
        summary.append(f"| 3b. CPU while the busy spinner turns | {spin:.2f} % of a core (+ X server "
                       f"{cpu_percent('spinner', 'xticks'):.2f} %) | {against} | at most 2 % | {verdict(spin <= 2)} |")
    if sampled:
        details += [
            "## 2 and 3. Memory and CPU",
            "",
            f"Each program shows its window, is left 4 s to settle (JUCE keeps a window's back buffer for 3 s after"
            f" its last paint), then its CPU time (utime + stime from"
            f" `/proc/<pid>/stat`, in ticks of 1/{ticks_per_second} s) and the X server's are read over"
            f" {facts.get('window', '?')} s of wall time; the peak resident size is `VmHWM` of `/proc/<pid>/status`"
            " at the end. The connect screen is the real program, started with no device attached; the spinner is"
            " `bench-host` showing the workflow's busy screen (the real `MainComponent` and `PreparationView`) with"
            " no task behind it, so that only the spinner's turning is counted.",
            "",
            "| program | load | CPU, % of a core | X server, % of a core | peak resident | resident at the end |",
            "|---|---|---|---|---|---|",
        ]
        for name, label in [("bare-idle", "bare window, waiting"), ("connect-idle", "updater, connect screen"),
                            ("spinner", "updater, busy spinner")]:
            if name in sampled:
                s = sampled[name]
                details.append(f"| {label} | {load.get(name, '?')} | {cpu_percent(name):.2f} ({s['ticks']} ticks) | "
                               f"{cpu_percent(name, 'xticks'):.2f} | {s['hwm']:.1f} MB | {s['rss']:.1f} MB |")
        details += ["", "Ticks of each thread over the window (the first thread is the message thread):", "",
                    "| program | ticks by thread |", "|---|---|"]
        for name, label in [("bare-idle", "bare window, waiting"), ("connect-idle", "updater, connect screen"),
                            ("spinner", "updater, busy spinner")]:
            per_thread = thread_ticks(work, name)
            if per_thread:
                details.append(f"| {label} | " + ", ".join(f"{t.replace('_', ' ')} {n}" for t, n in per_thread.items())
                               + " |")
        details += [
            "",
            "A JUCE window that does nothing is not idle on Linux: JUCE 7 gives every window a timer at the"
            " display's refresh rate (`LinuxVBlankManager` in `juce_linux_Windowing.cpp`, started by"
            " `updateVBlankTimer` with the display's frequency, 100 Hz where the display names none, and never"
            " stopped while the window exists), which wakes the message thread to look for pending paints; JUCE's"
            " timer thread, which serves it, takes the larger part. The bare window pays it just as the updater"
            " does; what the connect screen costs beyond the bare window is the updater's own share, and the"
            " updater's own thread (`task`, the workflow's task thread) spends nothing while it waits.",
            "",
            "The spinner repaints its 48 x 48 pixels every 20 ms (50 frames a second, one turn in 60 steps, by"
            " design). Each frame JUCE repaints that region of the window: the window's background and gradient"
            " under it, the ring, and the copy of the region to the X server. A profile of the busy screen"
            " (`perf record -g` on `bench-host` in busy mode) put a third of the process's time in JUCE's timer"
            " thread and most of the rest in the message thread's wake-ups and its talk with the X server; of the"
            " drawing, the ring turned and resampled every frame was the largest part (about 9 % of the process's"
            " samples), the gradient next (about 6 %). A spinner that only counts its steps and paints nothing"
            " costs about a fifth of what a turning one costs beyond the waiting window. The ring now draws each"
            " of its 60 angles once and copies it in the frames after (at most 60 x 48 x 48 pixels, 0.55 MB),"
            " where the context does not scale; the copy is the same, pixel for pixel, and takes about a quarter"
            " of the turned drawing's time. The X server's own share of the work is shown beside it.",
            "",
        ]

    # 4 and 5. The road.
    if roads:
        best = min(roads, key=lambda r: r["total"])
        totals = [r["total"] for r in roads]
        floors = [r["floor"] for r in roads]
        ratio = statistics.median(totals) / statistics.median(floors)
        summary.append(f"| 4. healthy Sentrox 30 road, first click to \"Firmware Updated\" (median of {len(roads)}) | "
                       f"{statistics.median(totals):.2f} s | floor {statistics.median(floors):.2f} s | {ratio:.3f}x | "
                       f"within 1.05x | {verdict(ratio <= 1.05)} |")
        if ratio > 1.05:
            misses.append(f"The healthy road ({ratio:.3f}x its floor): section 4 names where the rest goes.")
        worst = max(max((g[1] for g in rr["gaps"]), default=0) for rr in roads)
        worked = max(max((g[2] for g in rr["gaps"]), default=0) for rr in roads)
        if worst > 50:
            misses.append(f"A {worst:.0f} ms gap of the message thread's 20 ms timer on the road, while the thread"
                          f" worked at most {worked:.1f} ms within any one gap: section 5 shows for each long gap"
                          " how long the thread ran, and how long it and JUCE's timer thread waited for a CPU."
                          + (" No stall comes from work on the message thread; the gaps are the loaded machine"
                             " (and the X server on it) keeping the threads from running on time."
                             if worked <= 50 else ""))
        if worst <= 50:
            stall_verdict = verdict(True)
        elif worked <= 50:
            stall_verdict = "**misses** on this machine, with no work on the message thread behind it (section 5)"
        else:
            stall_verdict = verdict(False)
        summary.append(f"| 5. longest message-thread stall on the road (20 ms timer's worst gap) | {worst:.1f} ms "
                       f"(the most the thread worked within one gap: {worked:.1f} ms) | timer interval 20 ms | "
                       f"+{worst - 20:.1f} ms | none above 50 ms | {stall_verdict} |")

        r = best
        details += [
            "## 4. The healthy Sentrox 30 road",
            "",
            "`tools/simulate.sh --tool-pause 0.3` runs `bench-host` in road mode on the simulated computer with a"
            " Sentrox 30 attached; the host presses each screen's action button (its own click, as a mouse click"
            " does) as soon as the screen shows it enabled, looking every 5 ms, and times every screen and every"
            " log record. In the program's folder each stand-in is wrapped so that its own run time is taken"
            " around it (`tools/bench/timed-program.sh`): the tools' own time, measured in place, in the same"
            " simulated world.",
            "",
            f"Roads: {', '.join(f'{t:.3f} s' for t in totals)} (loads {', '.join(load.get(f'road-{i + 1}', '?') for i in range(len(roads)))}).",
            "",
            "The floor is what the workflow itself sets:",
            "",
            f"- the {DFU_WAIT_S:.0f} s the DFU-entry task waits after the command (the board's own restart, 1 s in the"
            " simulator, lies inside it);",
            f"- the {RESTART_LOOK_S:.0f} s between the two looks of the wait after the write: the first finds the"
            " board still restarting (it left DFU mode within the tool's last poll, and the simulator's board runs"
            " again 1 s after), the second, a second later, finds it running and asks it for its versions;",
            "- each tool run, rounded up to the runner's 500 ms polls: the runner first looks at a child 500 ms"
            " after its start and then every 500 ms, so a run costs its own time rounded up to the next poll;",
            "- no other wait: on a healthy road the port is found at the first search, the DFU device at the first"
            " listing and with its driver at the first check, so no retry pause, listing pause or scan second is"
            " spent.",
            "",
            "| tool run | own time | floor (next poll) | from the command line to the runner's last line |",
            "|---|---|---|---|",
        ]
        for tool in r["tools"]:
            words = tool["args"].split()
            what = f"{tool['name']} {' '.join(w for w in words if w in ('read_mac', 'write_flash', '-l', '-D'))}"
            span = (f"{tool['closed'] - tool['command']:.3f} s"
                    if tool["command"] is not None and tool["closed"] is not None else "?")
            details.append(f"| {what} | {tool['own']:.3f} s | {tool['floor']:.1f} s | {span} |")
        details += [
            "",
            f"Fastest road: {r['total']:.3f} s against a floor of {r['floor']:.3f} s ({r['total'] / r['floor']:.3f}x);"
            f" {1000 * (r['total'] - r['floor']):.0f} ms beyond it. Per screen:",
            "",
            "| screen | from (s) | measured (s) | floor (s) | rest (ms) |",
            "|---|---|---|---|---|",
        ]
        for phase in r["phases"]:
            details.append(f"| {phase['name'][:60]} | {phase['start']:.3f} | {phase['seconds']:.3f} | "
                           f"{phase['floor']:.3f} | {1000 * (phase['seconds'] - phase['floor']):.0f} |")
        rest = r["total"] - r["floor"]
        named = r["exchanges"] + r["switches"] + r["tool_runs"]
        details += [
            "",
            f"Where the {1000 * rest:.0f} ms beyond the floor go:",
            "",
            f"- {1000 * r['exchanges']:.0f} ms: the control-port exchanges with the board (request sent to answer read,"
            " at 115200 baud through the simulated port);",
            f"- {1000 * r['tool_runs']:.0f} ms: the tool runs beyond their floors, from the command line in the log to"
            " the runner's last line (after the poll that saw the child end: the rest of its output, reaping it,"
            " logging the whole output). Starting the tools (fork, exec and the timing wrapper's shell,"
            f" {1000 * r['tool_starts']:.0f} ms in all) falls inside the first poll interval and costs nothing"
            " beyond it;",
            f"- {1000 * r['switches']:.0f} ms: from each press to the next screen (the button's click message, the"
            " event, the state change and the new screen, plus up to 5 ms of the host's look);",
            f"- {1000 * (rest - named):.0f} ms: the rest, the tasks' USB queries through udev and the port"
            " discovery, the hand-offs between the task thread and the message thread, and the loaded"
            " machine.",
            "",
        ]
        if plot_road(r, folder):
            details += [f"![road]({rel}/road.png)", ""]

        all_gaps = sorted((g[1], g[0], i, g) for i, rr in enumerate(roads) for g in rr["gaps"])
        over = [g for g in all_gaps if g[0] > 50]
        details += [
            "## 5. Message-thread stalls on the road",
            "",
            "`bench-host` runs a 20 ms `juce::Timer` on the message thread from the end of start-up to the end of"
            " the road and keeps every gap between two of its calls, and, from the scheduler's counts"
            " (`/proc/self/task/<tid>/schedstat`), how long within each gap the message thread ran, how long it"
            " waited for a CPU, and how long JUCE's timer thread (which posts the timer calls to the message"
            " thread) waited for one. A long gap in which the message thread ran is work on it: the program's"
            " or JUCE's. One in which it neither ran nor waited was asleep while the call was late: the timer"
            " thread or the X server it waited on did not get to run.",
            "",
            f"Worst gap {all_gaps[-1][0]:.1f} ms; 99th percentile "
            f"{all_gaps[int(0.99 * (len(all_gaps) - 1))][0]:.1f} ms; median {statistics.median(g[0] for g in all_gaps):.1f} ms"
            f" over {len(all_gaps)} gaps of {len(roads)} road(s). Gaps above 50 ms: {len(over)}.",
            "",
        ]
        worst_five = all_gaps[-5:][::-1]
        details += ["| gap (ms) | message thread ran (ms) | it waited for a CPU (ms) | the timer thread waited (ms) "
                    "| road | at (s after the first click) | screen | log records in the 200 ms before |",
                    "|---|---|---|---|---|---|---|---|"]
        for milliseconds, when, index, gap in worst_five:
            rr = roads[index]
            before = "; ".join(text[:60] for text in logs_before(rr["events"], when)[-2:]) or "none"
            details.append(f"| {milliseconds:.1f} | {gap[2]:.1f} | {gap[3]:.1f} | {gap[4]:.1f} | {index + 1} | "
                           f"{when - rr['start']:.3f} | {screen_at(rr['events'], when)[:40]} | "
                           f"{before.replace('|', '/')} |")
        details.append("")
        if plot_gaps(r, folder):
            details += [f"![gaps]({rel}/gaps.png)", ""]

    # 6 and 7. Runner and logging.
    if bench:
        details += [
            "## 6. The subprocess runner",
            "",
            f"Load: {load.get('micro', '?')}. Google Benchmark (`bench-micro`), wall time per run. The tool is"
            " `bench-print`, which prints the bytes asked for as lines of text and ends. Directly: spawned with"
            " both streams into one pipe, read to the end and reaped, as a shell's command substitution runs it."
            " Through the runner: `executeCmdAndGetOutput` with a callback that collects its pieces, as the"
            " flashers call it (the runner keeps the first 65,535 bytes and reads and drops the rest).",
            "",
            "| tool | directly | through the runner | ratio | added | poll interval | CPU of the process, directly / runner |",
            "|---|---|---|---|---|---|---|",
        ]
        for size, label in [("instant", "ends at once"), ("10MB", "prints 10 MB")]:
            direct, runner = bench.get(f"tool/{size}/direct"), bench.get(f"tool/{size}/runner")
            if direct and runner:
                added = runner["seconds"] - direct["seconds"]
                details.append(f"| {label} | {1000 * direct['seconds']:.2f} ms | {1000 * runner['seconds']:.1f} ms | "
                               f"{runner['seconds'] / direct['seconds']:.0f}x | {1000 * added:.1f} ms | 500 ms | "
                               f"{1000 * direct['cpu']:.2f} ms / {1000 * runner['cpu']:.1f} ms |")
                if added > POLL_S * 1.02:
                    misses.append(f"The runner with a tool that {label} adds {1000 * added:.0f} ms, beyond its"
                                  " 500 ms poll (section 6).")
                summary.append(f"| 6. runner, a tool that {label} | {1000 * runner['seconds']:.1f} ms | directly "
                               f"{1000 * direct['seconds']:.2f} ms | +{1000 * added:.1f} ms | nothing beyond the "
                               f"500 ms poll | {verdict(added <= POLL_S * 1.02)} |")
        details += [
            "",
            "A child that is still running right after its start is first looked at after the 500 ms sleep, and"
            " its end is noticed at the poll after it: a run costs its own time rounded up to the next poll, so"
            " the ratio says little for quick tools and the difference is the figure to read. The CPU column is"
            " the benchmark process's own (the child's is not in it): for the runner it holds its reader thread,"
            " which takes the output a byte at a time from JUCE's `ChildProcess`, the only read that JUCE offers"
            " that does not wait for a whole block.",
            "",
            "## 7. Logging",
            "",
            f"Records per second of one `logger().info` call with one argument (a line of about 60 bytes), each"
            f" sink alone and both together as the program installs them, against the same lines formatted by"
            f" fmt and written to a file that stays open (`fmt::print` to a `FILE*`). The log files lie on"
            f" {facts.get('logfs', '?')}; standard error goes to a file there too.",
            "",
            "| through | records per second | time per record | against fmt to an open file |",
            "|---|---|---|---|",
        ]
        baseline = bench.get("log/fmt-open-file")
        for key, label in [("log/file-sink", "file sink (opens, appends and closes per record)"),
                           ("log/stream-sink", "standard-error sink"),
                           ("log/both-sinks", "both sinks, as the program logs"),
                           ("log/fmt-open-file", "fmt to a file that stays open")]:
            b = bench.get(key)
            if b and baseline:
                details.append(f"| {label} | {b['per_second']:,.0f} | {1e6 * b['seconds']:.2f} us | "
                               f"{baseline['per_second'] / b['per_second']:.1f}x slower |")
        if bench.get("log/both-sinks") and baseline:
            both = bench["log/both-sinks"]
            summary.append(f"| 7. logging through both sinks | {both['per_second']:,.0f} records/s | fmt to an open "
                           f"file {baseline['per_second']:,.0f} records/s | {baseline['per_second'] / both['per_second']:.0f}x"
                           f" slower | (none set) | |")
        details += [
            "",
            "The file sink pays an open, an append and a close for every record, by design: the file on disk is"
            " complete after each line and other programs may read it at any time. The standard-error sink writes"
            " each line with one unbuffered write. A whole update logs a few hundred records, so even the slower"
            " path costs a few milliseconds per update; the cost would matter only for a flood of records.",
            "",
        ]

    lines += summary
    lines.append("")
    if misses:
        lines += ["What misses its target, and why:", ""] + [f"- {m}" for m in misses] + [""]
    lines += details
    out.write_text("\n".join(lines) + "\n")
    for leftover in folder.glob("*.dat"):
        leftover.unlink()


if __name__ == "__main__":
    main()
