"""Streaming render: a 20,000-character Markdown answer arrives from the test double in
8-character pieces every 10 ms. Prints how long after its first piece the answer was stored,
as a ratio to the stream's own duration (read by a plain HTTP client from the same double), and
the worst gap between animation frames while the answer streamed (a main-thread stall).
Goals: ratio at most 1.15, worst stall at most 50 ms.

    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 -B bench_stream_render.py [--runs 3]
"""

import argparse

from chat_page import ChatPage
from stream_bench_support import INSTRUMENT, markdown_answer, pieces_of, plain_client_read, wait_stored


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    answer = markdown_answer()
    reply = {"pieces": pieces_of(answer), "delay_ms": 10}
    for run in range(args.runs):
        with ChatPage([reply, reply]) as chat:
            pieces, _total, stream_seconds = plain_client_read(*chat.app.server_link())
            chat.app.execute(INSTRUMENT)
            chat.send("Explica los modelos")
            bench = wait_stored(chat, 180)
            stored = [c for _t, role, c in chat.stored() if role == "assistant"]
            assert stored == [answer.strip()], "the stored answer differs from the one sent"
            page_seconds = (bench["ended"] - bench["first"]) / 1000
            print(f"run {run + 1}: {pieces} pieces; stream {stream_seconds:.2f} s (plain client); "
                  f"stored {page_seconds:.2f} s after the first piece; ratio {page_seconds / stream_seconds:.3f}; "
                  f"worst frame gap {bench['maxGap']:.1f} ms over {bench['frames']} frames")


if __name__ == "__main__":
    main()
