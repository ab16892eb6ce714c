"""The page against a real llama-server: tokens per second of one chat turn as the page takes it in
(from its request to the stored answer), against a plain HTTP client sending the same request to the
same server right after, at a few model speeds. Random-weight llama models of growing size set the
speed (one server thread); every answer runs to max_tokens. Goal: the page at least 0.9 of the plain
client up to 200 tokens/s.

    CORVIX_LLAMA_SERVER_DIR=~/.cache/corvix/llama-server-3.21.1 \\
      xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 -B bench_real_server.py [--tokens 2000]

The plain client runs second, with the prompt already in the server's cache: that favours it by the
prompt's processing time (a few ms for the smaller models, about half a second for the largest).
"""

import argparse
import http.client
import json
import time

from chat_page import ChatPage
from real_server import require_real_server, server_key, server_port, server_program, sse_content, tiny_model
from stream_bench_support import INSTRUMENT, wait_stored

# Keeps the body of the page's request, for the plain client to send again; the answer itself is
# left to the page alone (every answer runs to max_tokens, one character a token).
KEEP_BODY = """
const plainFetch = window.fetch.bind(window);
window.fetch = (input, init) => { window.__body ??= init?.body ?? null; return plainFetch(input, init); };
"""

# Model shapes (embedding width, layers, feed-forward width), slowest first.
SHAPES = [(512, 8, 1408), (320, 6, 864), (64, 4, 256)]


def plain_client(port, key, body):
    """Sends `body` and reads the stream to its end: (tokens, seconds from request to end)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    start = time.perf_counter()
    connection.request("POST", "/v1/chat/completions", body,
                       {"Content-Type": "application/json", "Authorization": f"Bearer {key}"})
    response = connection.getresponse()
    data = b""
    while chunk := response.read1(65536):
        data += chunk
    seconds = time.perf_counter() - start
    connection.close()
    return sse_content(data.decode())[2], seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tokens", type=int, default=2000)
    args = parser.parse_args()
    require_real_server()
    settings = {"threads": 1, "maxTokens": args.tokens, "contextSize": max(4096, args.tokens + 2048)}
    for embd, layers, ff in SHAPES:
        model = tiny_model(n_embd=embd, n_layers=layers, n_ff=ff)
        with ChatPage(server=server_program(), model=model, settings=settings) as chat:
            pid = chat.app.llama_server_pids()[0]
            port, key = server_port(pid), server_key(pid)
            chat.app.execute(KEEP_BODY)
            chat.app.execute(INSTRUMENT)
            chat.send("hazme una tabla con todo")  # a request for a table: the answer gets max_tokens
            bench = wait_stored(chat, 1200)
            body = chat.app.execute("return window.__body")
            page_tokens = json.loads(body)["max_tokens"]
            page_seconds = (bench["ended"] - bench["fetchStart"]) / 1000
            client_tokens, client_seconds = plain_client(port, key, body)
            if client_tokens != page_tokens:
                raise SystemExit(f"the answer ended early: {client_tokens} of {page_tokens} tokens")
            page_rate, client_rate = page_tokens / page_seconds, client_tokens / client_seconds
            print(f"model {embd}x{layers} ({layers} layers): plain client {client_rate:,.1f} tokens/s "
                  f"({client_tokens} in {client_seconds:.2f} s); page {page_rate:,.1f} tokens/s "
                  f"({page_tokens} in {page_seconds:.2f} s); ratio {page_rate / client_rate:.3f}", flush=True)


if __name__ == "__main__":
    main()
