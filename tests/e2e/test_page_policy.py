"""The page files' content-security policy in the real window: what it refuses and what it lets
through. Every other window test fails on a refusal of its own (see AppSession.quit), so this one
only shows that the policy is in force and lets the page's own needs pass."""

import http.server
import threading
import unittest

from corvix_e2e import AppSession, require_display


def setUpModule():
    require_display()


class _Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 (the library's name)
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Type", "image/png" if self.path.endswith(".png") else "text/plain")
        self.end_headers()
        self.wfile.write(b"ok")

    def log_message(self, *args):
        pass


PROBE = """
const [port, done] = arguments;
const outcome = (promise) => promise.then((v) => "ok " + v, (e) => "refused " + e.name);
const image = (src) => new Promise((resolve) => {
  const img = new Image();
  img.onload = () => resolve("loaded " + img.naturalWidth);
  img.onerror = () => resolve("refused");
  img.src = src;
});
(async () => {
  const out = {};
  try { out.eval = "ran " + new Function("return 1")(); } catch (e) { out.eval = "refused " + e.name; }
  const script = document.createElement("script");
  script.textContent = "window.__inlineRan = true;";
  document.head.appendChild(script);
  out.inline = window.__inlineRan ? "ran" : "refused";
  out.loopback = await outcome(fetch(`http://127.0.0.1:${port}/v1/models`).then((r) => r.text()));
  out.otherHost = await outcome(fetch(`http://localhost:${port}/v1/models`).then((r) => r.text()));
  // The one folder of page files that the PDF reader requests its library's data from, and no other.
  out.pdfLibraryData = await outcome(fetch("/pdfjs/cmaps/UniGB-UCS2-H.bcmap").then((r) => r.arrayBuffer())
    .then((b) => (b.byteLength > 0 ? "bytes" : "empty")));
  out.otherPageFile = await outcome(fetch("/index.html").then((r) => r.text()));
  out.remoteImage = await image(`http://127.0.0.1:${port}/x.png`);
  out.dataImage = await image("data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
  out.blobWorker = (() => {
    try {
      new Worker(URL.createObjectURL(new Blob(["1"], { type: "text/javascript" })));
      return "started";
    } catch (e) {
      return "refused " + e.name;
    }
  })();
  out.commands = await outcome(window.corvixShell.invoke("list_projects", {}).then((l) => l.length));
  // The page's own style sheet and fonts.
  await document.fonts.ready;
  out.fonts = [...document.fonts].some((font) => font.status === "loaded") ? "loaded" : "none";
  const own = [...document.styleSheets].filter((sheet) => sheet.href && sheet.href.startsWith("corvix:"));
  out.styles = own.length > 0 && own.every((sheet) => sheet.cssRules.length > 0) ? "applied" : "none";
  done(out);
})().catch((e) => done({ error: String(e) }));
"""


class PolicyTest(unittest.TestCase):
    def test_the_page_reaches_only_its_own_files_and_the_loopback_server(self):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Answer)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            with AppSession() as app:
                answer = app.execute_async(PROBE, server.server_address[1])
                violations = "\n".join(app.take_policy_violations())
        finally:
            server.shutdown()
            server.server_close()
        answer.pop("blobWorker", None)  # the refusal may come after the call: read from the log
        self.assertEqual(answer, {
            "eval": "refused EvalError",
            "inline": "refused",
            # The inference server, on whatever port it was given.
            "loopback": "ok ok",
            "otherHost": "refused TypeError",
            "pdfLibraryData": "ok bytes",
            "otherPageFile": "refused TypeError",
            "remoteImage": "refused",
            "dataImage": "loaded 1",
            "commands": "ok 0",
            "fonts": "loaded",
            "styles": "applied",
        })
        for refused in ["eval", "inline", f"http://localhost:{server.server_address[1]}",
                        f"http://127.0.0.1:{server.server_address[1]}/x.png", "blob:", "corvix://localhost/index.html"]:
            self.assertIn(refused, violations)


if __name__ == "__main__":
    unittest.main()
