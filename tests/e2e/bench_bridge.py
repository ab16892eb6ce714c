"""Bridge round trips of Corvix as ratios to the bare web view (bench/bare_window).

Corvix: `greet` (the cheapest command) and list_projects on a workspace of N projects. The bare
window: `ping`, and a fixed JSON text of the same size as list_projects' answer. The page's
clock is coarse (1 ms), so each figure is the time of a batch of calls divided by its size; the
median over the batches is printed, with the ratios, in one JSON line.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 -B bench_bridge.py [--projects 1000] [--batches 15]
"""

import argparse
import json
import statistics

from corvix_e2e import AppSession, default_bare_window

FILL = """
const [count, done] = arguments;
(async () => {
  for (let i = 0; i < count; i++) {
    await window.corvixShell.invoke("create_project", { name: "Proyecto " + (i + 1) });
  }
  done(count);
})().catch((e) => done("error: " + e));
"""

# Times `batches` batches of `size` sequential calls; answers the mean milliseconds per call of
# each batch and the UTF-8 size of the last answer written as compact JSON.
MEASURE = """
const [name, args, batches, size, done] = arguments;
(async () => {
  const perCall = [];
  let answer = null;
  for (let b = 0; b < batches; b++) {
    const started = performance.now();
    for (let i = 0; i < size; i++) answer = await window.corvixShell.invoke(name, args);
    perCall.push((performance.now() - started) / size);
  }
  done({ perCall, bytes: new TextEncoder().encode(JSON.stringify(answer)).length });
})().catch((e) => done({ error: String(e) }));
"""


def measure(app, name, args, batches, size):
    app.execute_async(MEASURE, name, args, 2, size, timeout=600)  # warm-up
    result = app.execute_async(MEASURE, name, args, batches, size, timeout=600)
    if "error" in result:
        raise SystemExit(f"{name}: {result['error']}")
    return round(statistics.median(result["perCall"]), 4), result["bytes"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--projects", type=int, default=1000)
    parser.add_argument("--batches", type=int, default=15)
    parser.add_argument("--bare", default=default_bare_window())
    args = parser.parse_args()
    with AppSession() as app:
        filled = app.execute_async(FILL, args.projects, timeout=600)
        if filled != args.projects:
            raise SystemExit(filled)
        greet_ms, _ = measure(app, "greet", {"name": "Ana"}, args.batches, 200)
        list_ms, list_bytes = measure(app, "list_projects", {}, args.batches, 20)
    with AppSession(binary=args.bare, browser_name="BareWindow") as bare:
        ping_ms, _ = measure(bare, "ping", {}, args.batches, 200)
        json_ms, _ = measure(bare, "json", {"bytes": list_bytes}, args.batches, 20)
    print(json.dumps({
        "projects": args.projects, "answer_bytes": list_bytes,
        "ms_per_call": {"greet": greet_ms, "bare_ping": ping_ms,
                        "list_projects": list_ms, "bare_json": json_ms},
        "greet_vs_ping": round(greet_ms / ping_ms, 3),
        "list_projects_vs_bare_json": round(list_ms / json_ms, 3),
    }))


if __name__ == "__main__":
    main()
