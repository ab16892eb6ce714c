"""The page against a real llama-server: tokens per second of one chat turn as the page takes it in,
against a plain HTTP client sending the same request to the same server right after, at a few model
speeds. Random-weight llama models of growing size set the speed (one server thread); every answer
runs to max_tokens. Goal: the page at least 0.9 of the plain client up to 200 tokens/s.

    CORVIX_LLAMA_SERVER_DIR=~/.cache/corvix/llama-server-3.21.1 \\
      xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 -B bench_real_server.py [--tokens 2000]

Two rates for each side: over the whole turn (request to end: the page's first request also pays
for the prompt, which the server has cached when the plain client sends it again), and over the
stream (first answer piece to end: the rate the page keeps up with). Beside them, the server's own
generation rate for each request (from its log): the page's work on a loaded machine takes CPU
from the server, which then generates more slowly; the CPU time the window's processes used over
the page's turn is printed too.
"""

import argparse
import http.client
import json
import os
import re
import time

from chat_page import ChatPage
from corvix_e2e import process_tree
from real_server import require_real_server, server_program, sse_content, tiny_model
from stream_bench_support import INSTRUMENT, wait_stored

# Keeps the body of the page's chat request, for the plain client to send again; the answer itself
# is left to the page alone (every answer runs to max_tokens, one character a token).
KEEP_BODY = """
const plainFetch = window.fetch.bind(window);
window.fetch = (input, init) => {
  if (String(input).endsWith('/v1/chat/completions')) window.__body ??= init?.body ?? null;
  return plainFetch(input, init);
};
"""

# Model shapes (embedding width, layers, feed-forward width), slowest first.
SHAPES = [(512, 8, 1408), (320, 6, 864), (64, 4, 256)]


def plain_client(port, key, body):
    """Sends `body` and reads the stream to its end: (tokens, seconds from request to end, seconds
    from the first answer piece to end)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    start = time.perf_counter()
    connection.request("POST", "/v1/chat/completions", body.encode(),
                       {"Content-Type": "application/json", "Authorization": f"Bearer {key}"})
    response = connection.getresponse()
    if response.status != 200:
        raise SystemExit(f"the server refused the plain client: {response.status} {response.read()[:300]}")
    data, first = b"", None
    while chunk := response.read1(65536):
        if first is None and b'"content":"' in chunk:
            first = time.perf_counter()
        data += chunk
    end = time.perf_counter()
    connection.close()
    return sse_content(data.decode())[2], end - start, end - first


def cpu_seconds(pid, leave_out):
    """CPU seconds used so far by `pid` and its descendants (the web processes) by process name,
    without the processes whose executable is `leave_out` (the server)."""
    by_name = {}
    for current in process_tree(pid):
        try:
            if os.readlink(f"/proc/{current}/exe") == leave_out:
                continue
            with open(f"/proc/{current}/stat") as f:
                name, fields = f.read().split("(", 1)[1].rsplit(")", 1)
            fields = fields.split()
            seconds = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime
            by_name[name] = by_name.get(name, 0) + seconds
        except OSError:
            pass
    return by_name


def server_rates(log_path):
    """The server's generation rate (tokens/s) of each request it answered, from its log."""
    with open(log_path, errors="replace") as f:
        return [float(m) for m in re.findall(r"\|\s+eval time = .*?([\d.]+) tokens per second", f.read())]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tokens", type=int, default=2000)
    args = parser.parse_args()
    require_real_server()
    settings = {"threads": 1, "maxTokens": args.tokens, "contextSize": max(4096, args.tokens + 2048)}
    for embd, layers, ff in SHAPES:
        model = tiny_model(n_embd=embd, n_layers=layers, n_ff=ff)
        with ChatPage(server=server_program(), model=model, settings=settings) as chat:
            port, key = chat.app.server_link()
            chat.app.execute(KEEP_BODY)
            chat.app.execute(INSTRUMENT)
            cpu_before = cpu_seconds(chat.app.app_pid, chat.app.llama_server)
            chat.send("hazme una tabla con todo")  # a request for a table: the answer gets max_tokens
            bench = wait_stored(chat, 1200)
            cpu_after = cpu_seconds(chat.app.app_pid, chat.app.llama_server)
            page_cpu = ", ".join(f"{name} {seconds - cpu_before.get(name, 0):.1f} s"
                                 for name, seconds in sorted(cpu_after.items()))
            body = chat.app.execute("return window.__body")
            tokens = json.loads(body)["max_tokens"]
            page_turn = (bench["ended"] - bench["fetchStart"]) / 1000
            page_stream = (bench["ended"] - bench["first"]) / 1000
            client_tokens, client_turn, client_stream = plain_client(port, key, body)
            if client_tokens != tokens:
                raise SystemExit(f"the answer ended early: {client_tokens} of {tokens} tokens")
            server = server_rates(chat.app.driver_log)[-2:]
            print(f"model {embd}x{layers}, {tokens} tokens: whole turn: plain client {tokens / client_turn:,.1f} "
                  f"tokens/s, page {tokens / page_turn:,.1f} (ratio {client_turn / page_turn:.3f}); stream: plain "
                  f"client {(tokens - 1) / client_stream:,.1f} tokens/s, page {(tokens - 1) / page_stream:,.1f} "
                  f"(ratio {client_stream / page_stream:.3f}); server's own rate: page's request "
                  f"{server[0]:,.1f}, plain client's {server[1]:,.1f} tokens/s; the window's CPU over the page's "
                  f"turn of {page_turn:.1f} s: {page_cpu}", flush=True)


if __name__ == "__main__":
    main()
