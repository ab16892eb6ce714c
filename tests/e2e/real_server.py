"""What the tests and benchmarks against a real llama-server share: the server and llama.cpp's
gguf-py from the folder tools/llama_server.sh fills (CORVIX_LLAMA_SERVER_DIR, set by ctest), the
tiny model written once per process, plain requests to the server, and a page instrument that keeps
a copy of every streamed answer the page reads."""

import atexit
import http.client
import json
import os
import shutil
import tempfile
import unittest

from tiny_model import write_tiny_model


def server_dir():
    return os.environ.get("CORVIX_LLAMA_SERVER_DIR", "")


def server_program():
    return os.path.join(server_dir(), "llama-server")


def require_real_server():
    """Skips the calling module when no real llama-server was built for the tests."""
    if not server_dir() or not os.access(server_program(), os.X_OK):
        raise unittest.SkipTest("no real llama-server (CORVIX_LLAMA_SERVER_DIR; bash tools/setup.sh test "
                                "builds one)")


_models = {}


def tiny_model(**shape):
    """A random-weight llama GGUF, written once per process and shape (removed when it ends)."""
    key = tuple(sorted(shape.items()))
    if key not in _models:
        folder = tempfile.mkdtemp(prefix="corvix-tiny-model-")
        atexit.register(shutil.rmtree, folder, True)
        _models[key] = write_tiny_model(os.path.join(folder, "tiny.gguf"),
                                        gguf_py=os.path.join(server_dir(), "gguf-py"), **shape)
    return _models[key]


def request(port, method, path, body=None, key=None, timeout=60):
    """One plain HTTP request to the server: (status, body text)."""
    headers = {"Content-Type": "application/json"}
    if key is not None:
        headers["Authorization"] = f"Bearer {key}"
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request(method, path, None if body is None else json.dumps(body), headers)
        response = connection.getresponse()
        return response.status, response.read().decode(errors="replace")
    finally:
        connection.close()


def sse_content(text):
    """Of a chat-completions event stream: the answer text, the finish reason (None while none
    came) and the number of generated tokens the server reported (None when it did not): this
    llama-server reports it in the last event's timings, others in a usage object."""
    answer, finish, tokens = [], None, None
    # A stream cut short (a stop) may end inside a line: only lines ended by a line break count.
    for line in text.split("\n")[:-1]:
        line = line.strip()
        if not line.startswith("data:") or line[5:].strip() in ("", "[DONE]"):
            continue
        event = json.loads(line[5:])
        if event.get("usage"):
            tokens = event["usage"].get("completion_tokens")
        elif event.get("timings"):
            tokens = event["timings"].get("predicted_n")
        if event.get("choices"):
            finish = event["choices"][0].get("finish_reason") or finish
            delta = event["choices"][0].get("delta") or {}
            if isinstance(delta.get("content"), str):
                answer.append(delta["content"])
    return "".join(answer), finish, tokens


# Keeps, for every fetch the page makes, its address, body, headers and a copy of the answer read
# alongside the page's own reading (window.__streams). The page calls the global fetch at call
# time, so the wrapper sees the chat and memory requests; a reload removes it.
STREAM_TEE = """
const streams = window.__streams = [];
const plainFetch = window.fetch.bind(window);
window.fetch = async (input, init) => {
  const record = {url: String(input instanceof Request ? input.url : input), body: init?.body ?? null,
                  headers: Object.fromEntries(new Headers(init?.headers ?? {})), status: null,
                  text: '', chunks: 0, done: false, error: null};
  streams.push(record);
  try {
    const response = await plainFetch(input, init);
    record.status = response.status;
    if (response.body) {
      const reader = response.clone().body.getReader();
      const decoder = new TextDecoder();
      (async () => {
        try {
          for (;;) {
            const {done, value} = await reader.read();
            if (done) break;
            record.chunks += 1;
            record.text += decoder.decode(value, {stream: true});
          }
        } catch (e) { record.error = String(e); }
        record.done = true;
      })();
    } else {
      record.done = true;
    }
    return response;
  } catch (e) {
    record.error = String(e);
    record.done = true;
    throw e;
  }
};
"""


def streams(app):
    """The page's copies of its chat-completions streams, the turn's and the memory update's (read
    as one JSON text, so that nothing depends on how WebDriver serialises nested records); the
    requests that count a prompt's tokens are left out."""
    records = json.loads(app.execute("return JSON.stringify(window.__streams)"))
    return [record for record in records if record["url"].endswith("/chat/completions")]


def token_requests(app):
    """The page's requests that count tokens (/props, /apply-template, /tokenize), in order."""
    records = json.loads(app.execute("return JSON.stringify(window.__streams)"))
    return [record for record in records if not record["url"].endswith("/chat/completions")]
