// The floor pages of the streaming benchmark (tests/e2e/bench_stream_render.py): the same web view,
// the same stream from the inference server, and the least work a page can do to show it.
//
//   plain:    the stream's text appended to one pre-wrap element that follows the end.
//   markdown: the answer's final HTML, rendered by Corvix and handed over once (with Corvix's style
//             sheet and the rest of its screen), revealed in the same pieces by growing its text
//             nodes in document order, in proportion to the characters received; no parsing.
//
// Both apply what has arrived once per frame and measure themselves as the instrumented Corvix page
// does: the gap between animation frames from the first piece shown to the end of the stream, and
// the script time of each frame's own work.
(() => {
  const now = () => performance.now();

  /** Reads the chat stream; calls onPiece(text) per content piece; resolves when it ends. */
  async function readStream({ port, key }, onPiece) {
    const response = await fetch(`http://127.0.0.1:${port}/v1/chat/completions`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${key}` },
      body: JSON.stringify({ messages: [{ role: "user", content: "hola" }], stream: true }),
    });
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffer = "";
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      buffer += decoder.decode(value, { stream: true });
      const lines = buffer.split("\n");
      buffer = lines.pop();
      for (const line of lines) {
        const payload = line.trim().startsWith("data:") ? line.trim().slice(5).trim() : "";
        if (!payload || payload === "[DONE]") continue;
        const content = JSON.parse(payload).choices[0].delta.content;
        if (content) onPiece(content);
      }
    }
  }

  /** The plain floor: a pre-wrap element filling the window. */
  function plainView() {
    document.body.style.margin = "0";
    const box = document.createElement("div");
    box.style.cssText = "height:100vh;overflow-y:auto;white-space:pre-wrap;font:14px/28px sans-serif;padding:24px";
    const text = document.createTextNode("");
    box.append(text);
    document.body.append(box);
    let pending = "";
    return {
      scroller: box,
      take(piece) {
        pending += piece;
      },
      apply() {
        if (pending === "") return false;
        text.appendData(pending);
        pending = "";
        return true;
      },
    };
  }

  /** The Markdown floor: Corvix's screen with the answer emptied, revealed as the stream arrives. */
  function markdownView({ css, html, answerLength }) {
    const style = document.createElement("style");
    style.textContent = css;
    document.head.append(style);
    document.body.innerHTML = html;
    for (const image of document.querySelectorAll("img")) image.removeAttribute("src");
    const answer = document.querySelector("[data-floor-answer]");
    const final = answer.cloneNode(true);
    answer.replaceChildren();
    // The leaves in document order: text nodes, and elements without children (rules, boxes).
    const leaves = [];
    const walk = (node) => {
      for (const child of node.childNodes) {
        if (child.nodeType === Node.TEXT_NODE || child.childNodes.length === 0) leaves.push(child);
        else walk(child);
      }
    };
    walk(final);
    const total = leaves.reduce((sum, leaf) => sum + (leaf.nodeType === Node.TEXT_NODE ? leaf.data.length : 0), 0);
    const live = new Map([[final, answer]]);
    const placed = (node) => {
      let copy = live.get(node);
      if (!copy) {
        copy = node.cloneNode(false);
        placed(node.parentNode).append(copy);
        live.set(node, copy);
      }
      return copy;
    };
    let scroller = answer;
    while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
    let received = 0;
    let shown = 0;
    let leaf = 0;
    let current = null;
    return {
      scroller: scroller || document.scrollingElement,
      take(piece) {
        received += piece.length;
      },
      apply(ended) {
        const target = ended ? total : Math.floor((total * Math.min(received, answerLength)) / answerLength);
        let changed = false;
        while (leaf < leaves.length && (shown < target || ended)) {
          const node = leaves[leaf];
          changed = true;
          if (node.nodeType !== Node.TEXT_NODE) {
            placed(node);
            leaf += 1;
            continue;
          }
          if (current === null) {
            current = document.createTextNode("");
            placed(node.parentNode).append(current);
          }
          const take = Math.min(node.data.length - current.data.length, target - shown);
          current.appendData(node.data.slice(current.data.length, current.data.length + take));
          shown += take;
          if (current.data.length === node.data.length) {
            current = null;
            leaf += 1;
          }
        }
        return changed;
      },
      finalHtml: () => answer.innerHTML,
    };
  }

  /** Streams once into the chosen floor; resolves with the page's timings. */
  function run(options) {
    const view = options.mode === "markdown" ? markdownView(options) : plainView();
    const bench = { first: null, ended: null, gaps: [], scripts: [] };
    let streamEnded = false;
    let last = now();
    const frame = (time) => {
      const start = now();
      const changed = view.apply(streamEnded);
      if (changed) view.scroller.scrollTop = view.scroller.scrollHeight;
      const script = now() - start;
      if (bench.first === null && changed) bench.first = time;
      else if (bench.first !== null && bench.ended === null) {
        bench.gaps.push(time - last);
        bench.scripts.push([time - bench.first, script]);
      }
      if (streamEnded && bench.ended === null) bench.ended = time;
      last = time;
      if (bench.ended === null) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    return readStream(options, (piece) => view.take(piece)).then(
      () =>
        new Promise((resolve) => {
          streamEnded = true;
          const done = () => (bench.ended === null ? requestAnimationFrame(done) : resolve({ ...bench, html: view.finalHtml?.() }));
          requestAnimationFrame(done);
        }),
    );
  }

  window.streamFloor = { run };
})();
