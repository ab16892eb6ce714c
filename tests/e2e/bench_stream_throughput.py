"""Stream throughput: the test double sends a long Markdown answer as fast as it can. Prints the
pieces per second the page takes in (from its request to the end of the turn) against what a
plain HTTP client reads from the same double, and, for reference, the web view's bare reading of
the same stream with no page work. Goal: the page at least 0.98 of the plain client.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 -B bench_stream_throughput.py [--runs 3] [--chars 160000]
"""

import argparse

from chat_page import ChatPage
from stream_bench_support import INSTRUMENT, RAW_READ, markdown_answer, pieces_of, plain_client_read, wait_stored


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--chars", type=int, default=160_000)
    args = parser.parse_args()
    reply = {"pieces": pieces_of(markdown_answer(args.chars)), "delay_ms": 0}
    for run in range(args.runs):
        with ChatPage([reply, reply, reply]) as chat:
            pieces, client_seconds, _ = plain_client_read(*chat.app.server_link())
            raw = chat.app.execute_async(RAW_READ, *chat.app.server_link(), timeout=300)
            chat.app.execute(INSTRUMENT)
            chat.send("Explica los modelos")
            bench = wait_stored(chat, 300)
            page_seconds = (bench["ended"] - bench["fetchStart"]) / 1000
            client_rate = pieces / client_seconds
            page_rate = pieces / page_seconds
            print(f"run {run + 1}: {pieces} pieces; plain client {client_rate:,.0f} pieces/s "
                  f"({client_seconds:.2f} s); page {page_rate:,.0f} pieces/s ({page_seconds:.2f} s); "
                  f"ratio {page_rate / client_rate:.3f}; the web view's bare reading "
                  f"{raw['pieces'] / raw['ms'] * 1000:,.0f} pieces/s (ratio {raw['pieces'] / raw['ms'] * 1000 / client_rate:.3f})")


if __name__ == "__main__":
    main()
