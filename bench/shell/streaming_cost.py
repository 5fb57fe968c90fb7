"""What showing one streaming headset costs the running application: CPU and resident memory of
ostrelle and its WebKit processes (WebKitWebProcess, WebKitNetworkProcess, ...), first idle on the
device list, then while the main model streams at 500 Hz in raw mode and records, attached and recorded
through the page as a user does it (WebKitWebDriver, the SDK's simulated headsets, machine-scope LSL).

The simulated headsets run as threads inside ostrelle; their time stands for the headset and the
system's Bluetooth stack, so it is printed apart and left out of the app's figures. The busiest threads
of the streaming window show where the time goes.

We aim for at most 5 % of one core beyond the idle window and memory that stays flat; the figures are
reported, never judged here. Not a test: it takes minutes and its figures depend on the machine.

Run under Xvfb from the build folder's `streaming_cost` target (see bench/shell/CMakeLists.txt), or:

    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/shell/streaming_cost.py \
        --app build/shell/ostrelle --lsl-config lsl/tests/lsl_api.cfg [--idle 60] [--duration 300]
"""
import argparse
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests", "e2e"))

from e2e_support import fresh_environment, start_app_under_webdriver  # noqa: E402
from page_driver import PageDriver, add_saved_headset, attach_in_raw_mode, wait_for_changing_channels  # noqa: E402

MAIN_MODEL = ("Strova Tessel", "02:0E:57:00:00:01")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def stat_fields(pid):
    """(name, parent pid, utime + stime in ticks) from /proc/<pid>/stat (`pid` may also be "<pid>/task/<tid>"
    for one thread); None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            text = stat.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    rest = text[text.rindex(")") + 2:].split()
    return name, int(rest[1]), int(rest[11]) + int(rest[12])


def resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


def proportional_kib(pid):
    """Pss: the process's resident memory with shared pages split between the processes mapping them."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return 0


def program_name(pid, fallback):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return os.path.basename(cmdline.read().split(b"\0")[0].decode()) or fallback
    except OSError:
        return fallback


def process_tree(root):
    """`root` and every process below it, as {pid: name}."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (fields := stat_fields(int(entry))):
            parents[int(entry)] = (fields[0], fields[1])
    tree, frontier = {root: parents.get(root, ("?", 0))[0]}, [root]
    while frontier:
        parent = frontier.pop()
        for pid, (name, ppid) in parents.items():
            if ppid == parent and pid not in tree:
                tree[pid] = name
                frontier.append(pid)
    return tree


# Threads of the SDK's simulated headsets, which run inside ostrelle when OSTRELLE_BLUETOOTH is "sim": they
# stand in for the headset and the system's Bluetooth stack, so their time is reported apart from the app's.
SIMULATOR_THREADS = ("sim-session", "sim-server")


def thread_ticks(pid):
    """{thread name: utime + stime in ticks} of the live threads of `pid`, threads of one name summed."""
    ticks = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return ticks
    for tid in tids:
        if fields := stat_fields(f"{pid}/task/{tid}"):
            ticks[fields[0]] = ticks.get(fields[0], 0) + fields[2]
    return ticks


class Sample:
    """CPU ticks and resident memory of the app's process tree at one moment."""

    def __init__(self, root):
        self.when = time.monotonic()
        self.processes = process_tree(root)
        self.ticks = {pid: (stat_fields(pid) or (None, None, 0))[2] for pid in self.processes}
        self.threads = {pid: thread_ticks(pid) for pid in self.processes}
        self.resident_kib = sum(resident_kib(pid) for pid in self.processes)
        self.proportional_kib = sum(proportional_kib(pid) for pid in self.processes)

    def simulator_ticks(self):
        return sum(ticks for threads in self.threads.values()
                   for name, ticks in threads.items() if name in SIMULATOR_THREADS)


def percent_of_a_core(ticks, start, end):
    return 100.0 * ticks / CLOCK_TICKS / (end.when - start.when)


def core_percent(start, end):
    """Per cent of one core used between two samples by the app's processes alive at the end (a process
    that started in between counts from its start), the simulated headsets' threads left out."""
    ticks = sum(end.ticks[pid] - start.ticks.get(pid, 0) for pid in end.ticks)
    return percent_of_a_core(ticks - (end.simulator_ticks() - start.simulator_ticks()), start, end)


def simulator_percent(start, end):
    return percent_of_a_core(end.simulator_ticks() - start.simulator_ticks(), start, end)


def busiest_threads(start, end, count=12):
    """[(process, thread, % of a core)] of the threads that used the most CPU between two samples."""
    usage = []
    for pid, threads in end.threads.items():
        before = start.threads.get(pid, {})
        process = program_name(pid, end.processes[pid])
        usage += [(process, name, percent_of_a_core(ticks - before.get(name, 0), start, end))
                  for name, ticks in threads.items()]
    return sorted(usage, key=lambda entry: -entry[2])[:count]


def sample_window(root, seconds, interval, label):
    samples = [Sample(root)]
    while samples[-1].when - samples[0].when < seconds - 1e-3:
        time.sleep(max(0.0, min(interval, seconds - (time.monotonic() - samples[0].when))))
        samples.append(Sample(root))
        print(f"  {label} {samples[-1].when - samples[0].when:6.0f} s: {core_percent(samples[-2], samples[-1]):5.2f} % "
              f"of a core, RSS {samples[-1].resident_kib / 1024:7.1f} MiB, PSS {samples[-1].proportional_kib / 1024:7.1f} MiB",
              flush=True)
    return samples


def slope_mib_per_minute(samples, kib=lambda sample: sample.resident_kib):
    """Least-squares slope of a memory figure over time."""
    if len(samples) < 2:
        return 0.0
    xs = [(s.when - samples[0].when) / 60 for s in samples]
    ys = [kib(s) / 1024 for s in samples]
    mean_x, mean_y = sum(xs) / len(xs), sum(ys) / len(ys)
    spread = sum((x - mean_x) ** 2 for x in xs)
    return sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / spread if spread else 0.0


def app_pid(webdriver_pid, app):
    """The app WebKitWebDriver started: its child running the executable."""
    executable = os.path.realpath(app)
    for pid in process_tree(webdriver_pid):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == executable:
                return pid
        except OSError:
            continue
    raise RuntimeError(f"no process of {executable} below WebKitWebDriver")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--app", required=True, help="the ostrelle executable")
    parser.add_argument("--lsl-config", required=True, help="a machine-scope LSLAPICFG file")
    parser.add_argument("--idle", type=float, default=60, help="seconds on the device list (baseline)")
    parser.add_argument("--duration", type=float, default=300, help="seconds of streaming")
    parser.add_argument("--interval", type=float, default=10, help="seconds between samples")
    parser.add_argument("--settle", type=float, default=5,
                        help="seconds left out before each window (toasts, the first batches)")
    parser.add_argument("--log", help="file for the app's and WebKitWebDriver's output (default: discarded)")
    parser.add_argument("--json", help="also write the figures to this file")
    options = parser.parse_args()

    top = tempfile.mkdtemp(prefix="ostrelle-streaming-cost-")
    env = fresh_environment(top)
    env.update({"LSLAPICFG": os.path.abspath(options.lsl_config), "TZ": "UTC"})
    log = open(options.log or os.devnull, "w")
    server = session = None
    try:
        server, session = start_app_under_webdriver(options.app, [], env, log)
        page = PageDriver(session)
        root = app_pid(server.process.pid, options.app)

        page.wait_for_text("Add New Device", timeout=60)
        add_saved_headset(page, *MAIN_MODEL)
        time.sleep(options.settle)
        print(f"Idle on the device list for {options.idle:.0f} s", flush=True)
        idle = sample_window(root, options.idle, options.interval, "idle")

        attach_in_raw_mode(page, MAIN_MODEL[0])
        page.wait_for_text("Attached", timeout=60)
        wait_for_changing_channels(page, timeout=60)
        page.wait_for_enabled_control("Start Recording", timeout=10)
        page.click_control("Start Recording")
        page.wait_for_control("Stop Recording", timeout=10)
        time.sleep(options.settle)
        print(f"Streaming {MAIN_MODEL[0]} at 500 Hz and recording for {options.duration:.0f} s", flush=True)
        streaming = sample_window(root, options.duration, options.interval, "streaming")
        session.execute("return 1")  # the page still answers
        processes = sorted(program_name(pid, name) for pid, name in streaming[-1].processes.items())
        busiest = busiest_threads(streaming[0], streaming[-1])  # while the processes' names can be read
    finally:
        if session:
            session.close()
        if server:
            server.stop()
        log.close()
        shutil.rmtree(top, ignore_errors=True)

    figures = {
        "idle_core_percent": core_percent(idle[0], idle[-1]),
        "streaming_core_percent": core_percent(streaming[0], streaming[-1]),
        "simulator_core_percent_while_streaming": simulator_percent(streaming[0], streaming[-1]),
        "busiest_threads_while_streaming": busiest,
        "resident_mib_idle_end": idle[-1].resident_kib / 1024,
        "resident_mib_streaming_start": streaming[0].resident_kib / 1024,
        "resident_mib_streaming_end": streaming[-1].resident_kib / 1024,
        "resident_slope_mib_per_minute": slope_mib_per_minute(streaming),
        "resident_slope_after_first_minute_mib_per_minute": slope_mib_per_minute(
            [sample for sample in streaming if sample.when - streaming[0].when >= 60]),
        "proportional_mib_streaming_start": streaming[0].proportional_kib / 1024,
        "proportional_mib_streaming_end": streaming[-1].proportional_kib / 1024,
        "proportional_slope_mib_per_minute": slope_mib_per_minute(streaming, lambda s: s.proportional_kib),
        "processes": processes,
        "idle_seconds": idle[-1].when - idle[0].when,
        "streaming_seconds": streaming[-1].when - streaming[0].when,
    }
    figures["streaming_beyond_idle_core_percent"] = figures["streaming_core_percent"] - figures["idle_core_percent"]
    busiest_lines = "\n".join(f"    {process:22} {thread:18} {percent:6.2f}" for process, thread, percent in busiest)
    print(f"""
Processes counted: {", ".join(figures["processes"])}
CPU, % of one core:  idle {figures["idle_core_percent"]:.2f}   streaming {figures["streaming_core_percent"]:.2f}   \
difference {figures["streaming_beyond_idle_core_percent"]:.2f}  (aim: at most 5)
  not counted: the simulated headsets' threads inside ostrelle, {figures["simulator_core_percent_while_streaming"]:.2f} \
while streaming
  busiest threads while streaming (process, thread, % of one core):
{busiest_lines}
Resident memory, MiB (sum of VmRSS): end of idle {figures["resident_mib_idle_end"]:.1f}   \
streaming start {figures["resident_mib_streaming_start"]:.1f}   end {figures["resident_mib_streaming_end"]:.1f}   \
slope {figures["resident_slope_mib_per_minute"]:+.2f} MiB/min, \
after the first minute {figures["resident_slope_after_first_minute_mib_per_minute"]:+.2f} MiB/min  (aim: flat)
Proportional memory, MiB (sum of Pss, shared pages split): streaming start \
{figures["proportional_mib_streaming_start"]:.1f}   end {figures["proportional_mib_streaming_end"]:.1f}   \
slope {figures["proportional_slope_mib_per_minute"]:+.2f} MiB/min""")
    if options.json:
        with open(options.json, "w") as out:
            json.dump(figures, out, indent=2)


if __name__ == "__main__":
    main()
