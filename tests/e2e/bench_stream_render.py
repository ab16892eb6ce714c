"""Streaming render: a Markdown answer (20,000 characters unless --length says otherwise) arrives
from the test double in 8-character pieces every 10 ms. Each run streams it three times in the same
kind of window, one after the other:

- Corvix's page, in a chat turn: how long after its first piece the answer was stored, as a ratio to
  the stream's own duration (read by a plain HTTP client from the same double); the frame gaps while
  the answer streamed; the page's script time per frame (its animation-frame work with the
  microtasks it queued), also by answer length in steps of 10,000 characters;
- the Markdown floor (bench/stream_floor_markdown.html in bench/bare_window): Corvix's screen and
  final answer HTML taken from this run, revealed in the same pieces by growing its text nodes, with
  no parsing;
- the plain-text floor (bench/stream_floor_plain.html): fetch and a pre-wrap element that follows
  the end.

It also checks that the answer drawn while streaming is the answer drawn by one parse of the whole
text (the stored answer after a reload of the page). Prints each run, then the medians and the
ratios to the Markdown floor in one JSON line. Goals: frame gap p95 at most 1.25x the Markdown floor;
script per frame p50 at most 5 ms at every length.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 -B bench_stream_render.py [--runs 3] [--length 50000]
"""

import argparse
import json
import statistics
import time

from chat_page import ChatPage
from corvix_e2e import AppSession, default_bare_window, wait_until
from stream_bench_support import INSTRUMENT, markdown_answer, pieces_of, plain_client_read, wait_stored

WINDOW = {"width": 1400, "height": 900}

# Corvix's screen at the end of the stream: its style sheet, the page's HTML with the answer marked,
# and the answer's own HTML.
CAPTURE = """
const rows = document.querySelectorAll('[data-testid=message-assistant]');
const answer = rows[rows.length - 1].children[1].firstElementChild;
answer.setAttribute('data-floor-answer', '');
const css = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules].map((rule) => rule.cssText)).join('\\n');
const html = document.getElementById('root').outerHTML;
answer.removeAttribute('data-floor-answer');
return {css, html, answer: answer.innerHTML};
"""

# The last answer's HTML once the Markdown renderer has drawn it (not the plain text shown before).
DRAWN_ANSWER = """
const rows = document.querySelectorAll('[data-testid=message-assistant]');
const answer = rows.length ? rows[rows.length - 1].children[1].firstElementChild : null;
return answer && answer.querySelector('h2') ? answer.innerHTML : null;
"""

RUN_FLOOR = """
const [options, done] = arguments;
window.streamFloor.run(options).then(done, (failure) => done({error: String(failure)}));
"""


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))] if ordered else 0.0


def figures(bench, length):
    """Frame gaps and script per frame of one streamed answer; script p50 also by 10,000 characters
    shown (the stream is even, so the time since the first piece gives the length)."""
    span = max(bench["ended"] - bench["first"], 1)
    scripts = [ms for at, ms in bench["scripts"] if at >= 0]
    by_length = {}
    for at, ms in bench["scripts"]:
        if at < 0:
            continue  # the frames before the first piece was shown
        by_length.setdefault(min(int(at / span * length) // 10_000, (length - 1) // 10_000), []).append(ms)
    return {
        "frames": len(bench["gaps"]),
        "gap_p50": round(percentile(bench["gaps"], 0.5), 1),
        "gap_p95": round(percentile(bench["gaps"], 0.95), 1),
        "gap_max": round(max(bench["gaps"], default=0), 1),
        "script_p50": round(percentile(scripts, 0.5), 2),
        "script_p95": round(percentile(scripts, 0.95), 2),
        "script_p50_by_10k": [round(percentile(by_length[k], 0.5), 2) for k in sorted(by_length)],
    }


def floor_run(mode, options, seconds):
    with AppSession(binary=default_bare_window(), browser_name="BareWindow") as app:
        app._request("POST", f"/session/{app.session}/window/rect", WINDOW)
        app._request("POST", f"/session/{app.session}/url", {"url": f"bare://localhost/stream_floor_{mode}.html"})
        wait_until(lambda: app.execute("return !!window.streamFloor"), timeout=30)
        bench = app.execute_async(RUN_FLOOR, dict(options, mode=mode), timeout=seconds)
        if "error" in bench:
            raise SystemExit(f"{mode} floor: {bench['error']}")
        return bench


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--length", type=int, default=20_000)
    args = parser.parse_args()
    answer = markdown_answer(args.length)
    reply = {"pieces": pieces_of(answer), "delay_ms": 10}
    seconds = 60 + len(reply["pieces"]) * 0.03
    rows = []
    for run in range(args.runs):
        with ChatPage([reply]) as chat:
            port, key = chat.app.server_link()
            pieces, _total, stream_seconds = plain_client_read(port, key)
            chat.app.execute(INSTRUMENT)
            chat.send("Explica los modelos")
            bench = wait_stored(chat, seconds)
            stored = [c for _t, role, c in chat.stored() if role == "assistant"]
            assert stored == [answer.strip()], "the stored answer differs from the one sent"
            page_seconds = (bench["ended"] - bench["first"]) / 1000
            screen = chat.app.execute(CAPTURE)
            chat.page.reload()
            drawn = wait_until(lambda: chat.app.execute(DRAWN_ANSWER), timeout=60)
            one_parse = chat.app.execute(DRAWN_ANSWER) if drawn else None
            options = {"port": port, "key": key, "answerLength": len(answer),
                       "css": screen["css"], "html": screen["html"]}
            markdown = floor_run("markdown", options, seconds)
            plain = floor_run("plain", options, seconds)
        row = {"corvix": figures(bench, len(answer)), "markdown_floor": figures(markdown, len(answer)),
               "plain_floor": figures(plain, len(answer)),
               "stored_ratio": round(page_seconds / stream_seconds, 3),
               "same_as_one_parse": screen["answer"] == one_parse,
               "floor_same_html": markdown["html"] == screen["answer"]}
        rows.append(row)
        print(f"run {run + 1}: {pieces} pieces, stream {stream_seconds:.2f} s (plain client), stored "
              f"{page_seconds:.2f} s after the first piece (ratio {row['stored_ratio']})")
        for side in ("corvix", "markdown_floor", "plain_floor"):
            print(f"  {side:15} {json.dumps(row[side])}")
        print(f"  drawn while streaming == one parse of the whole answer: {row['same_as_one_parse']}; "
              f"the floor drew the same HTML: {row['floor_same_html']}")
        time.sleep(1)

    def median(side, key):
        return statistics.median(r[side][key] for r in rows)

    summary = {"runs": args.runs, "length": len(answer)}
    for side in ("corvix", "markdown_floor", "plain_floor"):
        summary[side] = {key: median(side, key) for key in ("gap_p50", "gap_p95", "gap_max", "frames", "script_p50")}
        summary[side]["script_p50_worst_10k"] = statistics.median(max(r[side]["script_p50_by_10k"]) for r in rows)
    floor = summary["markdown_floor"]
    summary["gap_p95_ratio_to_markdown_floor"] = round(summary["corvix"]["gap_p95"] / max(floor["gap_p95"], 0.1), 3)
    summary["gap_p50_ratio_to_markdown_floor"] = round(summary["corvix"]["gap_p50"] / max(floor["gap_p50"], 0.1), 3)
    summary["stored_ratio"] = statistics.median(r["stored_ratio"] for r in rows)
    summary["same_as_one_parse"] = all(r["same_as_one_parse"] for r in rows)
    print(json.dumps(summary))


if __name__ == "__main__":
    main()
