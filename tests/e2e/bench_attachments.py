"""Attachment extraction in the real window, driven as a user drives it: a generated 100-page text
PDF and a 5 MB DOCX are picked through the composer's file input and sent as a turn to the
llama-server test double. Reports, for each file, the time from "Enviar" to the stored user message
on screen (extraction, the turn's content, the store's answer), per page or per MB, and the longest
stall of the page's script thread meanwhile (the gap between ticks of a 4 ms timer); a turn with a
small text file gives the turn's fixed cost for comparison. Also reports the page's first-load
files against the PDF library's files, which are fetched only when the first PDF is read.

Then hostile files at 1 MB and 10 MB (a ZIP bomb whose parts share one deflated block, blanks
without a line end, "<" typed over and over in a DOCX, an empty 5-column table after a DOCX's last
text, "streamendstream" and "<a" over and over in a .pdf, an RTF of groups nested as deep as its size
allows and one of unknown destinations over and over): for each, the time from "Enviar" until
the turn has ended (the user message, or the failure in the error box), the longest stall of the
page's thread (a 4 ms timer, and the gap between animation frames; goal: none over 100 ms) and the
web process's peak resident memory during the turn above its resident memory before it, beside the
file's size (goal: under twice the size plus a fixed amount).

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 -B bench_attachments.py [--runs 2] [--only hostile]

The peak memory is the web process's VmHWM, reset before each turn through /proc/PID/clear_refs
(needs root or the same user).
"""

import argparse
import contextlib
import json
import os
import random
import re
import statistics
import tempfile

from attachment_files import (prose, write_angle_pdf, write_blanks_text, write_destinations_rtf, write_docx,
                              write_empty_table_docx, write_less_than_docx, write_nested_rtf, write_pdf,
                              write_shared_data_bomb, write_stream_keywords_pdf, write_text)
from corvix_e2e import AppSession, default_binary
from page_driver import PageDriver, write_model

# Ticks a 4 ms timer from the click on "Enviar" until the user message naming the file shows.
MEASURE = """
const [name, done] = [arguments[0], arguments[arguments.length - 1]];
const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Enviar');
let last = 0, worst = 0, start = 0;
const timer = setInterval(() => { const now = performance.now(); worst = Math.max(worst, now - last); last = now; }, 4);
const shown = () => [...document.querySelectorAll('[data-testid=message-user]')]
  .some((row) => row.innerText.includes('- Documento: ' + name + ' ('));
const observer = new MutationObserver(() => {
  if (!shown()) return;
  const end = performance.now();
  observer.disconnect();
  clearInterval(timer);
  done({ms: end - start, stall: Math.max(worst, end - last)});
});
observer.observe(document.body, {childList: true, subtree: true, characterData: true});
start = last = performance.now();
button.click();
"""


# From the click on "Enviar" until the turn has ended: the user message naming the file, or a failure
# in the error box. Ticks a 4 ms timer and follows animation frames meanwhile.
MEASURE_TURN = """
const [name, done] = [arguments[0], arguments[arguments.length - 1]];
const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Enviar');
let last = 0, worst = 0, lastFrame = 0, worstFrame = 0, start = 0, finished = false;
const timer = setInterval(() => { const now = performance.now(); worst = Math.max(worst, now - last); last = now; }, 4);
const frame = (now) => { if (finished) return; worstFrame = Math.max(worstFrame, now - lastFrame); lastFrame = now;
  requestAnimationFrame(frame); };
const naming = () => [...document.querySelectorAll('[data-testid=message-user]')]
  .filter((row) => row.innerText.includes(': ' + name + ' (')).length;
const before = naming();
const ended = () => {
  const error = document.querySelector('[data-testid=error-box]');
  if (error && error.innerText.trim()) return 'error: ' + error.innerText.trim().slice(0, 120);
  return naming() > before ? 'sent' : null;
};
const observer = new MutationObserver(() => {
  const outcome = ended();
  if (!outcome || finished) return;
  finished = true;
  const end = performance.now();
  observer.disconnect();
  clearInterval(timer);
  done({ms: end - start, stall: Math.max(worst, end - last), frame_gap: Math.max(worstFrame, end - lastFrame), outcome});
});
observer.observe(document.body, {childList: true, subtree: true, characterData: true});
start = last = lastFrame = performance.now();
requestAnimationFrame(frame);
button.click();
"""


def web_process(app):
    """The pid of the web process that shows the app's page."""
    for name, pid in descendants(app.app_pid):
        if name.startswith("WebKitWebProces"):
            return pid
    raise RuntimeError("no web process under the application")


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                children.setdefault(int(stat.rsplit(")", 1)[1].split()[1]), []).append(
                    (stat[stat.index("(") + 1:stat.rindex(")")], int(entry)))
            except OSError:
                pass
    found, stack = [], [pid]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child[1])
    return found


def memory_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    return {key: int(fields[key].split()[0]) for key in ("VmRSS", "VmHWM")}


def clear_chips(page):
    page.app.execute("document.querySelectorAll('[data-testid=pending-attachments] button[title=\"Quitar adjunto\"]')"
                     ".forEach((b) => b.click())")
    page.wait("return !document.querySelector('[data-testid=pending-attachments]')", message="chips stayed")


def hostile_turn(app, page, path):
    """One turn with one hostile file: its time, stalls and the web process's peak memory."""
    clear_chips(page)
    pick(app, page, path)
    element = page.find("//textarea[@placeholder='Escribe tu mensaje para este proyecto...']")
    app._request("POST", f"/session/{app.session}/element/{element}/clear", {})
    app._request("POST", f"/session/{app.session}/element/{element}/value", {"text": "Resume"})
    pid = web_process(app)
    before = memory_kib(pid)["VmRSS"]
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")
    result = app.execute_async(MEASURE_TURN, os.path.basename(path), timeout=600)
    result["peak_above_before_mb"] = round((memory_kib(pid)["VmHWM"] - before) / 1024, 1)
    result["rss_before_mb"] = round(before / 1024, 1)
    page.wait("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Enviar')",
              timeout=120, message="the turn did not end")
    return result


HOSTILE = [
    ("zip_bomb_shared_data", "bomba.docx", write_shared_data_bomb),
    ("blanks_txt", "espacios.txt", write_blanks_text),
    ("less_than_docx", "signos.docx", write_less_than_docx),
    ("empty_table_docx", "tabla.docx", write_empty_table_docx),
    ("streamendstream_pdf", "flujos.pdf", write_stream_keywords_pdf),
    ("angle_a_pdf", "angulos.pdf", write_angle_pdf),
    ("nested_groups_rtf", "hondo.rtf", write_nested_rtf),
    ("unknown_destinations_rtf", "destinos.rtf", write_destinations_rtf),
]


@contextlib.contextmanager
def running_app():
    """A window whose engine (the test double) runs, ready for a turn."""
    app = AppSession(engine=True, env={"LLAMA_DOUBLE_REPLY_JSON": json.dumps({"pieces": ["Listo."]})})
    with app:
        app._request("POST", f"/session/{app.session}/window/rect", {"width": 1400, "height": 900})
        page = PageDriver(app)
        page.wait_started()
        folder = os.path.join(app.tmp, "modelos")
        model = write_model(os.path.join(folder, "texto.gguf"))
        page.set_stored_settings(modelsDirectory=folder, lastModelPath=model)
        page.reload()
        page.click_test_id("engine-button")
        page.wait_text("engine-badge", "Motor activo", timeout=40)
        yield app, page


def pick(app, page, path):
    element = page.find("//input[@type='file']")
    app._request("POST", f"/session/{app.session}/element/{element}/value", {"text": path})
    page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 1",
              message="the file was not picked")


def turn(app, page, path):
    pick(app, page, path)
    element = page.find("//textarea[@placeholder='Escribe tu mensaje para este proyecto...']")
    app._request("POST", f"/session/{app.session}/element/{element}/value", {"text": "Resume"})
    result = app.execute_async(MEASURE, os.path.basename(path), timeout=300)
    page.wait("return !document.querySelector('[data-testid=pending-attachments]')"
              " && [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Enviar')",
              timeout=120, message="the turn did not end")
    return result


def bundle_figures(dist):
    """Sizes of the files the page's first load fetches, and of the PDF library's lazy files."""
    with open(os.path.join(dist, "index.html")) as f:
        html = f.read()
    first = sorted(set(re.findall(r'(?:src|href)="(/assets/[^"]+\.(?:js|css))"', html)))
    size = lambda name: os.path.getsize(os.path.join(dist, name.lstrip("/")))
    assets = sorted(os.listdir(os.path.join(dist, "assets")))
    pdf = [f"/assets/{a}" for a in assets if a.startswith("pdf") and re.search(r"\.m?js$", a)]
    first_js = "".join(open(os.path.join(dist, n.lstrip("/")), encoding="utf-8").read()
                       for n in first if n.endswith(".js"))
    return {
        "first_load": {n: size(n) for n in first},
        "first_load_bytes": sum(size(n) for n in first),
        "pdf_library_lazy": {n: size(n) for n in pdf},
        # A name only the PDF library itself holds.
        "pdf_library_in_first_load": "InvalidPDFException" in first_js,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--only", choices=["all", "documents", "hostile"], default="all")
    build = os.path.dirname(os.path.dirname(os.path.dirname(default_binary())))
    parser.add_argument("--dist", default=os.path.join(build, "ui", "dist"), help="the built page")
    args = parser.parse_args()
    figures = {"bundle": bundle_figures(args.dist)}

    tmp = tempfile.mkdtemp(prefix="corvix-bench-attach-")
    rng = random.Random(1)
    pages = [[prose(rng, 12) for _ in range(45)] for _ in range(100)]
    paragraphs = [prose(rng, 60) for _ in range(38500)] if args.only != "hostile" else []

    rows = {"pdf": [], "docx": [], "txt": []}
    hostile = {}
    if args.only in ("all", "documents"):
        with running_app() as (app, page):
            for run in range(args.runs):
                pdf = write_pdf(os.path.join(tmp, f"libro{run}.pdf"), pages)
                docx = write_docx(os.path.join(tmp, f"informe{run}.docx"), paragraphs)
                txt = write_text(os.path.join(tmp, f"nota{run}.txt"), prose(rng, 200))
                rows["txt"].append(turn(app, page, txt))
                rows["pdf"].append(turn(app, page, pdf))
                rows["docx"].append(turn(app, page, docx))
    if args.only in ("all", "hostile"):
        # Each file in a window of its own: memory a web process once took it keeps.
        small = write_text(os.path.join(tmp, "nota.txt"), prose(rng, 200))
        cases = [("small_txt_baseline", small)] + [
            (f"{key}_{megabytes}mb", (write, os.path.join(tmp, f"{megabytes}mb-{name}"), megabytes * 1024 * 1024))
            for megabytes in (1, 10) for key, name, write in HOSTILE]
        for key, source in cases:
            path = source if isinstance(source, str) else source[0](source[1], source[2])
            with running_app() as (app, page):
                hostile_turn(app, page, small)  # the worker's and the turn's first-time costs
                result = hostile_turn(app, page, path)
            result["file_mb"] = round(os.path.getsize(path) / 2**20, 2)
            result["twice_file_mb"] = round(2 * result["file_mb"], 2)
            hostile[key] = {k: round(v) if k in ("ms", "stall", "frame_gap") else v for k, v in result.items()}
            if path != small:
                os.remove(path)
    if rows["pdf"]:
        pdf_pages = len(pages)
        docx_mb = os.path.getsize(docx) / 1e6
        for kind, per, unit in [("pdf", pdf_pages, "ms_per_page"), ("docx", docx_mb, "ms_per_mb"), ("txt", 1, "ms")]:
            figures[kind] = {
                "runs_ms": [round(r["ms"]) for r in rows[kind]],
                "longest_stall_ms": [round(r["stall"]) for r in rows[kind]],
                unit: round(statistics.median(r["ms"] for r in rows[kind]) / per, 2),
            }
        figures["pdf"]["pages"] = pdf_pages
        figures["pdf"]["file_bytes"] = os.path.getsize(pdf)
        figures["docx"]["file_mb"] = round(docx_mb, 2)
    if hostile:
        figures["hostile"] = hostile
        figures["hostile_goal_stall_ms"] = 100
    print(json.dumps(figures, indent=2))


if __name__ == "__main__":
    main()
