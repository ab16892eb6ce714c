"""Start-up and memory of Corvix as ratios to the bare web view (bench/bare_window).

Runs Corvix and the bare window alternately, each started through WebKitWebDriver the same way,
and measures from the process start (from /proc) to the drawn screen: for Corvix the workspace
with the loading screen gone, the first project's chats and its first chat's messages painted
(the page sets the performance mark "corvix:workspace-drawn" after the first paint that follows
the last of those loads); for the bare window its page drawn after its first answered command
(the same mark, set by the bare page). Also the page's own milestones on the way (navigation
start, DOM ready after the page's module script ran, load event), the CPU time the process and
its web processes had used when the mark was read, then the resident memory once the page has
settled, in total and by process. Corvix runs on a copy of one seeded workspace (projects, chats,
a long conversation, a trashed project and chat, a models folder), with its one-time recent-list
reset already done. Prints medians and the ratios in one JSON line.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 -B bench_startup.py [--runs 10] [--settle 2]
        [--projects 30] [--chats 40] [--messages 120]
"""

import argparse
import json
import os
import shutil
import sqlite3
import statistics
import tempfile
import time

from corvix_e2e import AppSession, default_bare_window, process_tree, tree_rss_kib, wait_until

MARK = "corvix:workspace-drawn"

READ_MARK = """
const mark = performance.getEntriesByName(arguments[0])[0];
if (!mark) return null;
const at = (ms) => performance.timeOrigin + ms;
const nav = performance.getEntriesByType("navigation")[0];
return { drawn: at(mark.startTime), origin: performance.timeOrigin,
         dom_ready: at(nav ? nav.domContentLoadedEventEnd : 0),
         loaded: at(nav ? nav.loadEventEnd : 0) };
"""



def process_start_epoch_ms(pid):
    with open("/proc/stat") as f:
        boot = next(int(line.split()[1]) for line in f if line.startswith("btime "))
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return (boot + start_ticks / os.sysconf("SC_CLK_TCK")) * 1000


def tree_cpu_ms(pid):
    """User and system CPU time of `pid` and all its descendants, in ms."""
    total = 0
    for current in process_tree(pid):
        try:
            with open(f"/proc/{current}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total * 1000 / os.sysconf("SC_CLK_TCK")


def seed_workspace(root, projects, chats, messages):
    """A data folder (for XDG_DATA_HOME) with a workspace that Corvix has opened once: `projects`
    projects, the first (most recently updated) one with `chats` chats, whose first has `messages`
    messages; every other chat has 4, and one project and one chat are in the trash."""
    models = os.path.join(root, "models")
    os.makedirs(os.path.join(models, "vision"))
    for name in ("alfa-7b-q4_k_m.gguf", "beta-3b-q8_0.gguf", "vision/gamma-vl-2b.gguf",
                 "vision/mmproj-gamma-vl-2b-f16.gguf"):
        with open(os.path.join(models, name), "wb") as f:
            f.write(b"GGUF" + bytes(1024))
    data = os.path.join(root, "data")
    os.makedirs(data)
    # One start makes the database and sets the page's one-time flag in its local storage.
    session = AppSession(env={"XDG_DATA_HOME": data})
    with session as app:
        app.invoke("update_app_settings", {"settings": {
            "modelsDirectory": models, "lastModelPath": os.path.join(models, "beta-3b-q8_0.gguf")}})
        wait_until(lambda: app.execute(READ_MARK, MARK) is not None, timeout=60)
        app.close_window()
        app.wait_for_exit()
    db = sqlite3.connect(os.path.join(data, "com.vrek.quillmere", "quillmere.db"))
    answer = ("## Resumen\n\nEl **modelo** responde con una lista:\n\n- primero\n- segundo\n\n"
              "```python\nprint('hola')\n```\n\nY una tabla:\n\n| a | b |\n|---|---|\n| 1 | 2 |\n")
    with db:
        for p in range(projects):
            stamp = f"2026-01-{1 + p % 28:02d} 10:00:00"
            project = db.execute(
                "INSERT INTO projects (name, system_prompt, memory, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?)",
                (f"Proyecto {p + 1}", "Responde en castellano.", "Memoria " * 40, stamp,
                 stamp if p else "2026-02-01 10:00:00")).lastrowid
            for c in range(chats if p == 0 else 3):
                chat = db.execute(
                    "INSERT INTO chats (project_id, title, created_at, updated_at) VALUES (?, ?, ?, ?)",
                    (project, f"Chat {c + 1} del proyecto {p + 1}", stamp,
                     "2026-02-01 10:00:00" if p == 0 and c == 0 else stamp)).lastrowid
                count = messages if p == 0 and c == 0 else 4
                for m in range(count):
                    db.execute("INSERT INTO messages (chat_id, role, content, created_at) "
                               "VALUES (?, ?, ?, ?)",
                               (chat, "user" if m % 2 == 0 else "assistant",
                                f"Pregunta {m} sobre el tema." if m % 2 == 0 else answer, stamp))
        db.execute("UPDATE projects SET trashed_at = '2026-01-20 10:00:00' WHERE name = ?",
                   (f"Proyecto {projects}",))
        db.execute("UPDATE chats SET trashed_at = '2026-01-20 10:00:00' WHERE title = ?",
                   ("Chat 3 del proyecto 2",))
    db.close()
    return data


def one_run(session, settle):
    with session as app:
        if not wait_until(lambda: app.execute(READ_MARK, MARK) is not None, timeout=60,
                          interval=0.02):
            raise SystemExit("the page never drew its first screen")
        cpu = tree_cpu_ms(app.app_pid)
        answer = app.execute(READ_MARK, MARK)
        start = process_start_epoch_ms(app.app_pid)
        row = {k: answer[k] - start for k in ("origin", "dom_ready", "loaded", "drawn")}
        row["cpu_ms"] = cpu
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
    parser.add_argument("--projects", type=int, default=30)
    parser.add_argument("--chats", type=int, default=40, help="chats of the first project")
    parser.add_argument("--messages", type=int, default=120, help="messages of its first chat")
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="corvix-startup-")
    try:
        seed = seed_workspace(root, args.projects, args.chats, args.messages)
        rows = {"corvix": [], "bare": []}
        for i in range(args.runs):
            data = os.path.join(root, f"run{i}")
            shutil.copytree(seed, data, symlinks=True)
            rows["corvix"].append(one_run(AppSession(env={"XDG_DATA_HOME": data}), args.settle))
            shutil.rmtree(data, ignore_errors=True)
            time.sleep(0.5)
            rows["bare"].append(one_run(AppSession(binary=args.bare, browser_name="BareWindow"),
                                        args.settle))
            time.sleep(0.5)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    median = {side: {k: round(statistics.median(r.get(k, 0) for r in runs), 1) for k in runs[0]}
              for side, runs in rows.items()}
    c, b = median["corvix"], median["bare"]
    ratios = sorted(x["drawn"] / y["drawn"] for x, y in zip(rows["corvix"], rows["bare"]))
    print(json.dumps({
        "runs": args.runs,
        "workspace": {"projects": args.projects, "chats": args.chats, "messages": args.messages},
        "median_ms_from_process_start": {"corvix": c, "bare": b},
        "drawn_ratio": round(c["drawn"] / b["drawn"], 3),
        "drawn_ratio_per_pair": {"min": round(ratios[0], 3), "max": round(ratios[-1], 3)},
        "cpu_ratio": round(c["cpu_ms"] / b["cpu_ms"], 3),
        "rss_mib": {"corvix": c["rss_mib"], "bare": b["rss_mib"],
                    "difference": round(c["rss_mib"] - b["rss_mib"], 1),
                    "difference_by_process": {
                        k: round(c.get(k, 0) - b.get(k, 0), 1)
                        for k in ("app_mib", "web_mib", "network_mib")}},
    }))


if __name__ == "__main__":
    main()
