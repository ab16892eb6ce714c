"""Typing in the composer on a full workspace, against a bare text area in the same window.

The workspace: 200 projects, 50 chats in the open project and an open conversation of 200 messages
(Markdown answers). Each key is sent on its own through WebDriver; the page times it from its
keydown to the end of the script it set off (the page's handlers and the drawing of the components
they changed) and to the start of the next frame with its layout done. The same keys then go to a
plain text area added over the page (no handlers), the floor. Printed in one JSON line: the
medians, p95 and worst of both, their ratios, and the window's frame interval for scale.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 -B bench_typing.py [--keys 80]
"""

import argparse
import json
import statistics

from corvix_e2e import AppSession
from page_driver import PageDriver

ANSWER = ("Claro. Estos son los pasos:\n\n1. Abre el **proyecto** y revisa la `memoria`.\n"
          "2. Ajusta los parámetros.\n\n```python\nfor paso in pasos:\n    print(paso)\n```\n\n"
          "| columna | valor |\n|---|---|\n| a | 1 |\n\nDespués vuelve a intentarlo con otro modelo.")

SEED = """
const [projects, chats, messages, answer, done] = arguments;
const invoke = (name, args) => window.corvixShell.invoke(name, args);
(async () => {
  for (let i = 1; i < projects; i++) await invoke("create_project", { name: "Proyecto " + i });
  const main = await invoke("create_project", { name: "Trabajo" });
  let chat = null;
  for (let i = 1; i <= chats; i++) chat = await invoke("create_chat", { projectId: main.id, title: "Chat " + i });
  for (let i = 0; i < messages; i++) {
    const user = i % 2 === 0;
    await invoke("append_message", { chatId: chat.id, role: user ? "user" : "assistant",
                                     content: user ? "Pregunta numero " + i + " sobre el plan." : answer });
  }
  done("ok");
})().catch((e) => done("error: " + e));
"""

# Times every keydown of `target` until `stop()` is called.
INSTALL = """
const target = arguments[0] === "composer"
  ? document.querySelector("textarea[aria-label=Mensaje]")
  : (() => {
      const area = document.createElement("textarea");
      area.id = "bench-floor";
      area.style.cssText = "position:fixed;left:16px;top:16px;width:320px;height:120px;z-index:100";
      document.body.appendChild(area);
      return area;
    })();
const samples = [];
const channel = new MessageChannel();
let pending = [];
channel.port1.onmessage = () => {
  const now = performance.now();
  for (const sample of pending) sample.script = now - sample.start;
  pending = [];
};
target.addEventListener("keydown", () => {
  const sample = { start: performance.now(), script: null, frame: null };
  samples.push(sample);
  pending.push(sample);
  channel.port2.postMessage(null);
  requestAnimationFrame(() => {
    void target.getBoundingClientRect();
    void document.body.offsetHeight;
    sample.frame = performance.now() - sample.start;
  });
});
target.focus();
window.__benchSamples = samples;
"""

FRAME_INTERVAL = """
const done = arguments[0];
const times = [];
const step = (t) => { times.push(t); if (times.length < 61) requestAnimationFrame(step); else {
  const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
  done(gaps[Math.floor(gaps.length / 2)]); } };
requestAnimationFrame(step);
"""


COUNTS = """return ['project-row', 'chat-row', 'message-user', 'message-assistant'].map(
  (id) => document.querySelectorAll(`[data-testid=${id}]`).length)
  .concat(document.querySelectorAll('[data-testid=message-assistant] table').length);"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def summary(samples):
    out = {}
    for key in ("script", "frame"):
        values = [s[key] for s in samples if s[key] is not None]
        out[key] = {"p50": round(statistics.median(values), 2), "p95": round(percentile(values, 0.95), 2),
                    "max": round(max(values), 2), "n": len(values)}
    return out


def type_keys(app, page, target, keys):
    app.execute(INSTALL, target)
    xpath = "//textarea[@aria-label='Mensaje']" if target == "composer" else "//textarea[@id='bench-floor']"
    element = page.find(xpath)
    base = f"/session/{app.session}/element/{element}/value"
    text = "escribo una pregunta larga "
    for i in range(keys):
        app._request("POST", base, {"text": text[i % len(text)]})
    page.wait("return window.__benchSamples.length === arguments[0]"
              " && window.__benchSamples.every((s) => s.script !== null && s.frame !== null);",
              keys, message="not every key was timed")
    return app.execute("return window.__benchSamples;")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--projects", type=int, default=200)
    parser.add_argument("--chats", type=int, default=50)
    parser.add_argument("--messages", type=int, default=200)
    parser.add_argument("--keys", type=int, default=80)
    args = parser.parse_args()
    with AppSession() as app:
        page = PageDriver(app)
        page.wait_started()
        seeded = app.execute_async(SEED, args.projects, args.chats, args.messages, ANSWER, timeout=600)
        if seeded != "ok":
            raise SystemExit(seeded)
        page.reload()
        page.wait_started()
        page.wait("return document.querySelectorAll('[data-testid=chat-row]').length === arguments[0]", args.chats,
                  timeout=60, message="the chats were not listed")
        page.click(f"//div[@data-testid='chat-row'][.//span[normalize-space(.)='Chat {args.chats}']]/button[1]")
        page.wait("return document.querySelectorAll('[data-testid=project-row]').length === arguments[0]"
                  " && document.querySelectorAll('[data-testid=chat-row]').length === arguments[1]"
                  " && document.querySelectorAll('[data-testid=message-user], [data-testid=message-assistant]').length === arguments[2]"
                  " && document.querySelectorAll('[data-testid=message-assistant] table').length"
                  " === arguments[2] / 2",
                  args.projects, args.chats, args.messages, timeout=120,
                  message="the workspace was not drawn: " + json.dumps(app.execute(COUNTS)))
        frame_interval = app.execute_async(FRAME_INTERVAL)
        composer = summary(type_keys(app, page, "composer", args.keys))
        floor = summary(type_keys(app, page, "floor", args.keys))
    print(json.dumps({
        "projects": args.projects, "chats": args.chats, "messages": args.messages, "keys": args.keys,
        "frame_interval_ms": round(frame_interval, 2),
        "composer_ms": composer, "floor_ms": floor,
        "frame_p50_vs_floor": round(composer["frame"]["p50"] / floor["frame"]["p50"], 3),
        "frame_p95_vs_floor": round(composer["frame"]["p95"] / floor["frame"]["p95"], 3),
        "script_p50_vs_floor": round(composer["script"]["p50"] / max(floor["script"]["p50"], 0.01), 3),
    }))


if __name__ == "__main__":
    main()
