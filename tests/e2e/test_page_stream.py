"""A streamed chat completion requested by the page script itself, cross-origin from the page's
private scheme to the llama-server test double, on the port and with the key its start answered."""

import json
import os
import unittest

from corvix_e2e import AppSession, require_display
from page_driver import PageDriver, read_json_lines, write_model


def setUpModule():
    require_display()


# The request exactly as the page's chat client sends it; the answer body is read chunk by chunk
# and every chunk's text is handed back in arrival order with the time it arrived.
STREAM_SCRIPT = """
const [port, key, done] = arguments;
(async () => {
  const response = await fetch(`http://127.0.0.1:${port}/v1/chat/completions`, {
    method: "POST",
    headers: {"Content-Type": "application/json", Authorization: `Bearer ${key}`},
    body: JSON.stringify({messages: [{role: "user", content: "Hola"}], temperature: 0.7,
                          top_p: 0.95, max_tokens: 64, stream: true}),
  });
  const reader = response.body.getReader();
  const decoder = new TextDecoder("utf-8");
  const chunks = [];
  for (;;) {
    const {done: end, value} = await reader.read();
    if (end) break;
    chunks.push({text: decoder.decode(value, {stream: true}), at: performance.now()});
  }
  return {status: response.status, chunks};
})().then(done, (failure) => done({failure: String(failure)}));
"""


def answer_pieces(text):
    """The delta contents of the data lines of an event-stream text, in order."""
    pieces = []
    for line in text.split("\n"):
        line = line.strip()
        if not line.startswith("data:") or line[5:].strip() in ("", "[DONE]"):
            continue
        choice = json.loads(line[5:])["choices"][0]
        if choice["delta"].get("content"):
            pieces.append(choice["delta"]["content"])
    return pieces


class StreamTest(unittest.TestCase):
    def test_streams_a_chat_completion_from_the_page(self):
        reply = {"pieces": ["Hola", " desde", " el doble"], "delay_ms": 400}
        app = AppSession(engine=True, env={"LLAMA_DOUBLE_REPLY_JSON": json.dumps(reply)})
        log = os.path.join(app.tmp, "requests.jsonl")
        app.extra_env["LLAMA_DOUBLE_REQUEST_LOG"] = log
        with app:
            PageDriver(app).wait_started()
            model = write_model(os.path.join(app.tmp, "modelos", "alpha.gguf"))
            link = app.invoke("start_llama_server", {"modelPath": model, "mmprojPath": None, "port": 8080,
                                                     "ctxSize": 4096, "nGpuLayers": 0, "threads": 4})

            answer = app.execute_async(STREAM_SCRIPT, link["port"], link["apiKey"])
            self.assertNotIn("failure", answer)
            self.assertEqual(answer["status"], 200)
            chunks = answer["chunks"]
            self.assertEqual(answer_pieces("".join(c["text"] for c in chunks)), ["Hola", " desde", " el doble"])
            # The pieces arrive as the server sends them (800 ms apart), not as one buffered body; the
            # margin leaves room for a loaded machine that hands the first piece to the page late.
            arrival = {word: next(c["at"] for c in chunks if word in c["text"]) for word in ("Hola", "el doble")}
            self.assertGreaterEqual(arrival["el doble"] - arrival["Hola"], 400)

            requests = read_json_lines(log)
            posts = [r for r in requests if r["method"] == "POST" and r["path"] == "/v1/chat/completions"]
            self.assertEqual(len(posts), 1)
            headers = {name.lower(): value for name, value in posts[0]["headers"].items()}
            self.assertEqual(headers["authorization"], "Bearer " + link["apiKey"])
            self.assertEqual(headers["content-type"], "application/json")
            self.assertIn("origin", headers)  # a cross-origin request from the page's scheme
            body = json.loads(posts[0]["body"], object_pairs_hook=lambda pairs: pairs)
            self.assertEqual([key for key, _ in body],
                             ["messages", "temperature", "top_p", "max_tokens", "stream"])
            # The bearer header and the JSON type made the web view ask first.
            self.assertTrue(any(r["method"] == "OPTIONS" and r["path"] == "/v1/chat/completions"
                                for r in requests))


if __name__ == "__main__":
    unittest.main()
