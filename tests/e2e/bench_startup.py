"""Time from the process start to the first command answered in the page.

Starts the app through WebKitWebDriver (as the tests do) and issues list_projects as soon as the
session exists; the figure therefore includes the driver's session set-up and is an upper bound.
Also reports when the page's navigation began and its load event ended, from the process start.

    xvfb-run -a -s "-screen 0 1280x1024x24" python3 -B bench_startup.py [--runs 5]
"""

import argparse
import json
import os
import statistics
import time

from corvix_e2e import AppSession

ANSWER = """
const done = arguments[0];
window.corvixShell.invoke("list_projects").then(() => {
  const nav = performance.getEntriesByType("navigation")[0];
  done({ answered: performance.timeOrigin + performance.now(), origin: performance.timeOrigin,
         loaded: performance.timeOrigin + (nav ? nav.loadEventEnd : 0) });
}, (e) => done({ error: String(e) }));
"""


def process_start_epoch_ms(pid):
    with open("/proc/stat") as f:
        boot = next(int(line.split()[1]) for line in f if line.startswith("btime "))
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return (boot + start_ticks / os.sysconf("SC_CLK_TCK")) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    rows = []
    for _ in range(args.runs):
        with AppSession() as app:
            answer = app.execute_async(ANSWER)
            if "error" in answer:
                raise SystemExit(answer["error"])
            start = process_start_epoch_ms(app.app_pid)
            rows.append({k: answer[k] - start for k in ("origin", "loaded", "answered")})
        time.sleep(0.5)
    summary = {k: round(statistics.median(r[k] for r in rows), 1) for k in rows[0]}
    print(json.dumps({"runs": args.runs, "median_ms_from_process_start": summary}))


if __name__ == "__main__":
    main()
