"""Bridge round trip of list_projects on a workspace of 1,000 projects, measured in the page.

    xvfb-run -a -s "-screen 0 1280x1024x24" python3 -B bench_bridge.py [--projects 1000] [--calls 300]
"""

import argparse
import json

from corvix_e2e import AppSession

FILL = """
const [count, done] = arguments;
(async () => {
  for (let i = 0; i < count; i++) {
    await window.corvixShell.invoke("create_project", { name: "Proyecto " + (i + 1) });
  }
  done(count);
})().catch((e) => done("error: " + e));
"""

MEASURE = """
const [calls, done] = arguments;
(async () => {
  const times = [];
  let size = 0;
  for (let i = 0; i < calls; i++) {
    const started = performance.now();
    const list = await window.corvixShell.invoke("list_projects");
    times.push(performance.now() - started);
    size = list.length;
  }
  done({ times, size });
})().catch((e) => done({ error: String(e) }));
"""


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--projects", type=int, default=1000)
    parser.add_argument("--calls", type=int, default=300)
    args = parser.parse_args()
    with AppSession() as app:
        app.execute_async(FILL, args.projects, timeout=600)
        app.execute_async(MEASURE, 20)  # warm-up
        result = app.execute_async(MEASURE, args.calls, timeout=600)
        if "error" in result:
            raise SystemExit(result["error"])
        times = result["times"]
        print(json.dumps({
            "projects": result["size"], "calls": len(times),
            "p50_ms": round(percentile(times, 50), 3), "p99_ms": round(percentile(times, 99), 3),
            "max_ms": round(max(times), 3),
        }))


if __name__ == "__main__":
    main()
