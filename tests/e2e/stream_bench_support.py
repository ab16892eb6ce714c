"""What the chat-stream benchmarks share: a Markdown answer, the page's instruments, and a plain
HTTP client reading the test double's stream."""

import http.client
import json
import time

# The turn's end is when "Detener" gives way to "Enviar" again (the answer is stored by then);
# the bridge object is frozen, so the page is watched from outside its calls.
INSTRUMENT = """
const bench = window.__bench = {first: null, ended: null, fetchStart: null, maxGap: 0, frames: 0};
const plainFetch = window.fetch.bind(window);
window.fetch = (...args) => { if (bench.fetchStart === null) bench.fetchStart = performance.now(); return plainFetch(...args); };
const answerShown = () => {
  const rows = document.querySelectorAll('[data-testid=message-assistant] > div');
  const row = rows[rows.length - 1];
  return !!row && row.textContent !== '' && row.textContent !== 'Pensando...';
};
let running = false;
let last = performance.now();
const tick = (now) => {
  const stop = document.querySelector('button[title="Detener generacion"]');
  if (stop) running = true;
  if (bench.first === null && answerShown()) bench.first = now;
  else if (bench.first !== null && bench.ended === null) {
    bench.maxGap = Math.max(bench.maxGap, now - last);
    bench.frames += 1;
  }
  if (running && !stop && bench.ended === null) bench.ended = now;
  last = now;
  if (bench.ended === null) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def markdown_answer(length=20_000):
    """Markdown of exactly `length` characters: headings, paragraphs, lists, tables, code blocks."""
    parts = []
    section = 0
    while sum(len(p) for p in parts) < length:
        section += 1
        parts.append(
            f"## Seccion {section}\n\n"
            f"Este parrafo explica el punto {section} con **negrita**, *cursiva*, `codigo` y un "
            f"[enlace](https://example.com/{section}). El modelo sigue escribiendo frases completas "
            "para que el texto se parezca a una respuesta real, con comas, puntos y algo de ritmo.\n\n"
            "- primer elemento de la lista\n- segundo elemento con `detalle`\n- tercero\n\n"
            "1. paso uno\n2. paso dos\n3. paso tres\n\n"
            "| Modelo | RAM | Velocidad |\n|:---|---:|:---:|\n"
            f"| qwen-{section} | 8 GB | rapida |\n| llama-{section} | 16 GB | media |\n\n"
            "```python\n"
            f"def funcion_{section}(x):\n    total = 0\n    for i in range(x):\n        total += i * {section}\n"
            "    return total\n```\n\n")
    return "".join(parts)[:length]


def pieces_of(text, size=8):
    return [text[i:i + size] for i in range(0, len(text), size)]


def plain_client_read(port, key):
    """Reads one streamed chat answer the way a plain HTTP client does. Returns (pieces, seconds
    from the request to the end, seconds from the first piece to the end)."""
    body = json.dumps({"messages": [{"role": "user", "content": "hola"}], "temperature": 0.7,
                       "top_p": 0.95, "max_tokens": 640, "stream": True})
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    start = time.perf_counter()
    connection.request("POST", "/v1/chat/completions", body,
                       {"Content-Type": "application/json", "Authorization": "Bearer " + key})
    response = connection.getresponse()
    pieces = 0
    first = None
    buffer = b""
    while True:
        chunk = response.read1(65536)
        if not chunk:
            break
        buffer += chunk
        *lines, buffer = buffer.split(b"\n")
        for line in lines:
            line = line.strip()
            if not line.startswith(b"data:") or line[5:].strip() in (b"", b"[DONE]"):
                continue
            delta = json.loads(line[5:])["choices"][0]["delta"]
            if delta.get("content"):
                pieces += 1
                if first is None:
                    first = time.perf_counter()
    end = time.perf_counter()
    connection.close()
    return pieces, end - start, end - (first or start)


# The web view's own reading of the same stream with no page work at all: fetch, decode, split the
# lines and parse each event; answers the pieces and the milliseconds from the request to the end.
RAW_READ = """
const done = arguments[arguments.length - 1];
(async () => {
  const start = performance.now();
  const [port, key] = arguments;
  const response = await fetch(`http://127.0.0.1:${port}/v1/chat/completions`, {method: "POST",
    headers: {"Content-Type": "application/json", Authorization: `Bearer ${key}`},
    body: JSON.stringify({messages: [{role: "user", content: "hola"}], temperature: 0.7, top_p: 0.95,
                          max_tokens: 640, stream: true})});
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let pieces = 0, buffer = "";
  for (;;) {
    const {done: end, value} = await reader.read();
    if (end) break;
    buffer += decoder.decode(value, {stream: true});
    const lines = buffer.split("\\n");
    buffer = lines.pop();
    for (const line of lines) {
      const payload = line.trim().startsWith("data:") ? line.trim().slice(5).trim() : "";
      if (payload && payload !== "[DONE]" && JSON.parse(payload).choices[0].delta.content) pieces += 1;
    }
  }
  return {pieces, ms: performance.now() - start};
})().then(done, (failure) => done({error: String(failure)}));
"""


def wait_stored(chat, seconds):
    """Waits until the instrumented page has stored the answer; answers the page's timings."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        bench = chat.app.execute("return window.__bench")
        if bench["ended"] is not None:
            return bench
        time.sleep(0.5)
    last = chat.bubbles("assistant")
    raise SystemExit(f"the answer was never stored: {bench} {chat.error()} {last[-1][-200:] if last else None}")
