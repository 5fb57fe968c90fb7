"""Where a streaming headset's cost goes in the running application, found by switching pieces of the page
off one at a time: the same session as streaming_cost.py (the main model at 500 Hz in raw mode, recording,
machine-scope LSL), then one window per step, each step keeping the ones before it:

    shown       the raw data screen as a user sees it
    no wave     the brain-wave drawing's animation stopped
    still       every animation of the page stopped (the pulsing LSL pill too)
    hidden      the page not drawn at all: what is left is the SDK, the bridge, and the page's script

The difference between two windows is what the piece switched off costs. Every thread's share of a core is
printed for each window. Not a test: its figures depend on the machine.

    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/shell/streaming_breakdown.py \
        --app build/shell/ostrelle --lsl-config lsl/tests/lsl_api.cfg [--window 30]
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests", "e2e"))

import streaming_cost  # noqa: E402
from e2e_support import fresh_environment, start_app_under_webdriver  # noqa: E402
from page_driver import PageDriver, add_saved_headset, attach_in_raw_mode, wait_for_changing_channels  # noqa: E402

STEPS = (
    ("shown", None),
    ("no wave", "const w = document.createElement('style'); w.textContent = '.ekg-line { animation: none !important }';"
                "document.head.appendChild(w);"),
    ("still", "const s = document.createElement('style'); s.textContent = '* { animation: none !important }';"
              "document.head.appendChild(s);"),
    ("hidden", "document.body.style.display = 'none';"),
)


def thread_percents(window):
    """{"process/thread": % of one core} of every thread that used at least 0.1 % in the window."""
    start, end = window[0], window[-1]
    shares = {}
    for pid, threads in end.threads.items():
        before = start.threads.get(pid, {})
        process = streaming_cost.program_name(pid, end.processes[pid])
        for name, ticks in threads.items():
            share = streaming_cost.percent_of_a_core(ticks - before.get(name, 0), start, end)
            if share >= 0.1:
                shares[f"{process}/{name}"] = share
    return dict(sorted(shares.items(), key=lambda entry: -entry[1]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--app", required=True, help="the ostrelle executable")
    parser.add_argument("--lsl-config", required=True, help="a machine-scope LSLAPICFG file")
    parser.add_argument("--window", type=float, default=30, help="seconds measured for each step")
    options = parser.parse_args()

    top = tempfile.mkdtemp(prefix="ostrelle-streaming-breakdown-")
    env = fresh_environment(top)
    env.update({"LSLAPICFG": os.path.abspath(options.lsl_config), "TZ": "UTC"})
    server = session = None
    results = []
    try:
        with open(os.devnull, "w") as log:
            server, session = start_app_under_webdriver(options.app, [], env, log)
            page = PageDriver(session)
            root = streaming_cost.app_pid(server.process.pid, options.app)
            page.wait_for_text("Add New Device", timeout=60)
            add_saved_headset(page, *streaming_cost.MAIN_MODEL)
            time.sleep(5)
            idle = streaming_cost.sample_window(root, options.window, options.window, "idle")
            results.append(("idle", streaming_cost.core_percent(idle[0], idle[-1]), thread_percents(idle)))
            attach_in_raw_mode(page, streaming_cost.MAIN_MODEL[0])
            page.wait_for_text("Attached", timeout=60)
            wait_for_changing_channels(page, timeout=60)
            page.wait_for_enabled_control("Start Recording", timeout=10)
            page.click_control("Start Recording")
            page.wait_for_control("Stop Recording", timeout=10)
            for name, script in STEPS:
                if script:
                    session.execute(script)
                time.sleep(3)
                window = streaming_cost.sample_window(root, options.window, options.window, name)
                results.append((name, streaming_cost.core_percent(window[0], window[-1]), thread_percents(window)))
    finally:
        if session:
            session.close()
        if server:
            server.stop()
        shutil.rmtree(top, ignore_errors=True)

    print("\n% of one core (the simulated headsets' threads left out of the totals):")
    for name, total, threads in results:
        print(f"  {name:8} {total:6.2f}   " + ", ".join(f"{thread} {share:.2f}" for thread, share in threads.items()))


if __name__ == "__main__":
    main()
