"""Start-up and memory of Corvix as ratios to the bare web view (bench/bare_window).

Runs Corvix and the bare window alternately, each started through WebKitWebDriver the same way,
and measures from the process start (from /proc) to the first command answered in the page
(list_projects for Corvix, ping for the bare window), with the page's own milestones on the way
(navigation start, DOM ready after the page's module script ran, load event), then the resident
memory of the process and its web processes once the page has settled, in total and by process.
Prints medians and the ratios in one JSON line.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 -B bench_startup.py [--runs 10] [--settle 2]
"""

import argparse
import json
import os
import statistics
import time

from corvix_e2e import AppSession, default_bare_window, tree_rss_kib

ANSWER = """
const [name, done] = arguments;
window.corvixShell.invoke(name).then(() => {
  const at = (ms) => performance.timeOrigin + ms;
  const nav = performance.getEntriesByType("navigation")[0];
  done({ answered: at(performance.now()), origin: performance.timeOrigin,
         dom_ready: at(nav ? nav.domContentLoadedEventEnd : 0),
         loaded: at(nav ? nav.loadEventEnd : 0) });
}, (e) => done({ error: String(e) }));
"""


def process_start_epoch_ms(pid):
    with open("/proc/stat") as f:
        boot = next(int(line.split()[1]) for line in f if line.startswith("btime "))
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return (boot + start_ticks / os.sysconf("SC_CLK_TCK")) * 1000


def one_run(session, command, settle):
    with session as app:
        answer = app.execute_async(ANSWER, command)
        if "error" in answer:
            raise SystemExit(answer["error"])
        start = process_start_epoch_ms(app.app_pid)
        row = {k: answer[k] - start
               for k in ("origin", "dom_ready", "loaded", "answered")}
        time.sleep(settle)
        by_name = tree_rss_kib(app.app_pid)
        row["rss_mib"] = sum(by_name.values()) / 1024
        # The application's own process under one name, whatever its binary is called.
        for name, kib in by_name.items():
            key = ("web_mib" if "WebProc" in name
                   else "network_mib" if "Network" in name else "app_mib")
            row[key] = row.get(key, 0) + kib / 1024
        return row


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--settle", type=float, default=2.0, help="seconds before reading memory")
    parser.add_argument("--bare", default=default_bare_window())
    args = parser.parse_args()
    rows = {"corvix": [], "bare": []}
    for _ in range(args.runs):
        rows["corvix"].append(one_run(AppSession(), "list_projects", args.settle))
        time.sleep(0.5)
        rows["bare"].append(one_run(AppSession(binary=args.bare, browser_name="BareWindow"),
                                    "ping", args.settle))
        time.sleep(0.5)
    median = {side: {k: round(statistics.median(r.get(k, 0) for r in runs), 1) for k in runs[0]}
              for side, runs in rows.items()}
    c, b = median["corvix"], median["bare"]
    print(json.dumps({
        "runs": args.runs,
        "median_ms_from_process_start": {"corvix": c, "bare": b},
        "first_answer_ratio": round(c["answered"] / b["answered"], 3),
        "rss_mib": {"corvix": c["rss_mib"], "bare": b["rss_mib"],
                    "difference": round(c["rss_mib"] - b["rss_mib"], 1),
                    "difference_by_process": {
                        k: round(c.get(k, 0) - b.get(k, 0), 1)
                        for k in ("app_mib", "web_mib", "network_mib")}},
    }))


if __name__ == "__main__":
    main()
