"""The real window against a real llama-server (built by tools/llama_server.sh) with a tiny
random-weight model: the engine started and stopped from the page, the server's key, a chat turn
streamed and stored, a stop and a killed server mid-answer, and the project memory update. The
model's words are noise; what is checked is the exchange and what the page keeps of it."""

import json
import os
import signal
import tempfile
import unittest

from chat_page import ChatPage, bubble_texts
from corvix_e2e import require_display, wait_until
from real_server import (STREAM_TEE, request, require_real_server, server_program, sse_content, streams,
                         tiny_model, token_requests)

# A message that would break a hand-made request body or event stream, or run as markup.
HOSTILE = '¿Qué tal? "}]} \\u0000 data: [DONE] <script>alert(1)</script> ñ€— %s {{x}}'
INTERRUPTED = "\n\n[Respuesta interrumpida]"
# One thread: the tiny model needs no more, and a server whose threads wait on each other at every
# step crawls on a loaded machine (a token every second or two with 8 threads at load 30).
ONE_THREAD = {"threads": 1}
# Room for a long answer: a stop or a kill lands mid-answer however fast the machine is.
LONG_ANSWERS = {"maxTokens": 8000, "contextSize": 16384}
# A small context that a few answers fill, in the mode whose window is longest (20 messages).
SMALL_CONTEXT = {"maxTokens": 300, "contextSize": 2048, "responseMode": "reasoning"}
# Turns of the long chat: enough for the window to be cut many times over, short in wall time.
LONG_CHAT_TURNS = 10

# Counts the different texts the last answer bubble shows while the turn runs.
COUNT_UPDATES = """
const seen = window.__answerTexts = new Set();
const tick = () => {
  const rows = document.querySelectorAll('[data-testid=message-assistant] > div');
  const row = rows[rows.length - 1];
  if (row && document.querySelector('button[title="Detener generacion"]')) seen.add(row.textContent);
  if (!window.__stopCounting) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def setUpModule():
    require_display()
    require_real_server()


def refused(port):
    try:
        request(port, "GET", "/health", timeout=5)
    except ConnectionRefusedError:
        return True
    except OSError:  # accepted by a socket that is closing
        pass
    return False


def normalized_memory(text):
    """The page's normalisation of a memory answer: one "- fact" a line, repeats dropped."""
    kept, seen = [], set()
    for raw in text.replace("\r\n", "\n").split("\n"):
        line = raw.strip()
        if line[:1] in ("-", "*", "•"):
            line = line[1:]
        line = line.strip()
        if line and line.lower() not in seen:
            seen.add(line.lower())
            kept.append(f"- {line}")
    return "\n".join(kept)


def streamed_answer(text):
    """The answer text of an event stream, its last line too when it is a whole event (the page
    reads a last line without its line end like any other)."""
    answer = sse_content(text)[0]
    last = text.split("\n")[-1].strip()
    if last.startswith("data:"):
        try:
            delta = json.loads(last[5:])["choices"][0].get("delta") or {}
            answer += delta.get("content") or ""
        except (ValueError, KeyError, IndexError):
            pass  # half an event
    return answer


class RealServerTest(unittest.TestCase):
    def chat(self, env=None, **settings):
        return ChatPage(server=server_program(), model=tiny_model(), settings={**ONE_THREAD, **settings}, env=env)

    def server(self, chat):
        pids = chat.app.llama_server_pids()
        self.assertEqual(len(pids), 1, "one llama-server runs")
        return pids[0]

    def finished_streams(self, chat, count, timeout=120):
        """The page's first `count` streamed answers, once all of them have ended."""
        found = wait_until(lambda: (lambda s: s if len(s) >= count and all(r["done"] for r in s[:count])
                                    else None)(streams(chat.app)), timeout=timeout)
        self.assertTrue(found, f"the page did not read {count} answers: {streams(chat.app)}")
        return found[:count]

    def wait_stored(self, chat, count, timeout=60):
        self.assertTrue(wait_until(lambda: len(chat.stored()) >= count, timeout=timeout),
                        f"{count} messages were not stored: {chat.stored()}")
        return chat.stored()

    def wait_streaming(self, chat):
        """Waits until the answer on screen has text of the model's."""
        chat.page.wait("const text = " + bubble_texts("assistant") + ".at(-1);"
                       " return !!text && text.trim() !== '' && text.trim() !== 'Pensando...'"
                       " && !!document.querySelector('button[title=\"Detener generacion\"]');",
                       timeout=60, message="no answer streamed")

    def test_start_stop_and_the_key(self):
        with self.chat() as chat:
            pid = self.server(chat)
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().decode().split("\0")
            self.assertEqual(args[args.index("-m") + 1], chat.model)
            port, key = chat.app.server_link()
            self.assertTrue(key, "the server was started with a key")

            prompt = {"messages": [{"role": "user", "content": "hola"}], "max_tokens": 4}
            self.assertEqual(request(port, "GET", "/health")[0], 200)
            for wrong in (None, "", key + "x", key.upper() if key != key.upper() else key.lower()):
                status, body = request(port, "POST", "/v1/chat/completions", prompt, key=wrong)
                self.assertEqual(status, 401, f"key {wrong!r} was accepted: {body}")
                self.assertIn("Invalid API Key", body)
            self.assertEqual(request(port, "GET", "/props", key=None)[0], 401)
            status, body = request(port, "POST", "/v1/chat/completions", prompt, key=key)
            self.assertEqual(status, 200, body)
            self.assertEqual(json.loads(body)["usage"]["completion_tokens"], 4)

            chat.page.click_test_id("engine-button")
            chat.page.wait_text("engine-badge", "Motor detenido", timeout=30)
            self.assertTrue(wait_until(lambda: not chat.app.llama_server_pids(), timeout=20),
                            "the server outlived the stop")
            # A killed process leaves /proc a moment before its sockets close.
            self.assertTrue(wait_until(lambda: refused(port)), "the port still answers")

            # Started again from the page: a new process that checks its key as well.
            chat.page.click_test_id("engine-button")
            chat.page.wait_text("engine-badge", "Motor activo", timeout=60)
            self.server(chat)
            new_port, new_key = chat.app.server_link()
            self.assertEqual(request(new_port, "POST", "/v1/chat/completions", prompt)[0], 401)
            self.assertEqual(request(new_port, "POST", "/v1/chat/completions", prompt, key=key)[0], 401,
                             "the key of the stopped server still opens the new one")
            self.assertEqual(request(new_port, "POST", "/v1/chat/completions", prompt, key=new_key)[0], 200)

    def test_a_turn_is_streamed_shown_and_stored(self):
        with self.chat() as chat:
            self.server(chat)
            _, key = chat.app.server_link()
            chat.app.execute(STREAM_TEE + COUNT_UPDATES)
            chat.send(HOSTILE)
            (stream,) = self.finished_streams(chat, 1)
            stored = self.wait_stored(chat, 2)
            chat.wait_idle()
            chat.app.execute("window.__stopCounting = true")

            self.assertEqual(stream["status"], 200)
            self.assertIsNone(stream["error"])
            self.assertEqual(stream["headers"].get("authorization"), f"Bearer {key}")
            body = json.loads(stream["body"])
            self.assertEqual(list(body), ["messages", "temperature", "top_p", "max_tokens", "stream"])
            self.assertEqual(body["max_tokens"], 1400)  # a message with a script asks for code
            answer, finish, tokens = sse_content(stream["text"])
            self.assertEqual((finish, tokens), ("length", 1400))
            self.assertGreater(stream["chunks"], 1, "the answer came in one piece")
            self.assertTrue(answer.strip())

            self.assertEqual([row[1:] for row in stored], [("user", HOSTILE), ("assistant", answer.strip())])
            self.assertEqual(body["messages"][-1], {"role": "user", "content": HOSTILE})
            # Shown while it streamed: several growing texts before the end.
            self.assertGreater(chat.app.execute("return window.__answerTexts.size"), 2)
            self.assertIsNone(chat.error())

    def test_stop_mid_answer(self):
        with self.chat(**LONG_ANSWERS) as chat:
            self.server(chat)
            port, key = chat.app.server_link()
            chat.app.execute(STREAM_TEE)
            chat.send("hazme una tabla larga")
            self.wait_streaming(chat)
            chat.click_title("Detener generacion")
            chat.wait_answer("Generacion detenida.")
            chat.wait_idle()
            self.assertEqual(chat.status(), "Generacion detenida.")
            self.assertIsNone(chat.error())
            self.assertEqual([row[1:] for row in chat.stored()], [("user", "hazme una tabla larga")])
            (stopped,) = self.finished_streams(chat, 1)
            self.assertEqual(json.loads(stopped["body"])["max_tokens"], 8000)
            self.assertIsNone(sse_content(stopped["text"])[1], "the answer ended before the stop")

            # The server let go of the abandoned answer and answers the next turn.
            def idle_slots():
                status, body = request(port, "GET", "/slots", key=key)
                return status == 200 and not any(slot.get("is_processing") for slot in json.loads(body))
            self.assertTrue(wait_until(idle_slots, timeout=60), "the server kept generating")
            chat.send("sigue")
            _, second = self.finished_streams(chat, 2)
            answer, finish, _ = sse_content(second["text"])
            self.assertEqual(finish, "length")
            stored = self.wait_stored(chat, 3)
            self.assertEqual([row[1:] for row in stored], [
                ("user", "hazme una tabla larga"), ("user", "sigue"), ("assistant", answer.strip())])

    def test_server_killed_mid_answer(self):
        with self.chat(**LONG_ANSWERS) as chat:
            chat.app.execute(STREAM_TEE)
            chat.send("hazme una tabla larga")
            self.wait_streaming(chat)
            os.kill(self.server(chat), signal.SIGKILL)
            self.assertTrue(wait_until(lambda: not chat.app.llama_server_pids(), timeout=20))
            (cut,) = self.finished_streams(chat, 1)
            chat.page.wait("return !document.querySelector('button[title=\"Detener generacion\"]')",
                           timeout=30, message="the turn did not end")
            chat.wait_idle()

            # The user's message is kept, and the part of the answer that came, marked as cut.
            rows = chat.stored()
            self.assertEqual([row[1] for row in rows], ["user", "assistant"])
            self.assertEqual(rows[0][2], "hazme una tabla larga")
            cut_answer = rows[1][2]
            self.assertTrue(cut_answer.endswith(INTERRUPTED), cut_answer)
            self.assertTrue(cut_answer[:-len(INTERRUPTED)])
            self.assertIn(cut_answer[:-len(INTERRUPTED)], {streamed_answer(cut["text"]).strip(),
                                                         sse_content(cut["text"])[0].strip()})
            chat.page.wait("return (" + bubble_texts("assistant") + ".at(-1) ?? '').trim()"
                           ".endsWith('[Respuesta interrumpida]')", message="the cut answer is not marked")

            # The engine comes back from the page: a stop of the dead server when the page still
            # counts it as running, then a start, and a turn that is answered.
            badge = chat.page.wait(
                "const t = document.querySelector('[data-testid=engine-badge]')?.textContent;"
                " return t === 'Motor activo' || t === 'Motor detenido' ? t : null;",
                message="the engine state was not shown")
            if badge == "Motor activo":
                chat.page.click_test_id("engine-button")
                chat.page.wait_text("engine-badge", "Motor detenido", timeout=30)
            chat.page.click_test_id("engine-button")
            chat.page.wait_text("engine-badge", "Motor activo", timeout=60)
            chat.send("otra vez")
            self.wait_stored(chat, 4)
            self.assertEqual(chat.stored()[-2][1:], ("user", "otra vez"))
            # The next turn sends the cut answer with its mark.
            _, following = self.finished_streams(chat, 2)
            self.assertEqual(json.loads(following["body"])["messages"][1:], [
                {"role": "user", "content": "hazme una tabla larga"},
                {"role": "assistant", "content": cut_answer},
                {"role": "user", "content": "otra vez"},
            ])

    def test_a_message_too_long_for_the_context_then_a_short_one(self):
        with self.chat(contextSize=2048) as chat:
            chat.app.execute(STREAM_TEE)
            # The tiny model's vocabulary is bytes: a token a character.
            long_text = "palabra " * 500
            chat.paste(long_text)
            chat.type("\ue007")
            chat.wait_idle()

            # Counted by the server's tokenizer and refused before it is sent, in the page's own
            # words; the text is back in the composer to shorten.
            text = chat.error()
            self.assertRegex(text, r"^El mensaje no cabe en el contexto del modelo \([4-9]\.\d{3} de 2\.048 tokens\)\. "
                                   r"Acorta el texto o aumenta el contexto\.$")
            self.assertEqual(streams(chat.app), [])
            self.assertTrue(any(record["url"].endswith("/tokenize") and record["status"] == 200
                                for record in token_requests(chat.app)))
            chat.wait_answer(f"[{text}]")
            chat.wait_composer(long_text)
            self.assertEqual([row[1:] for row in chat.stored()], [("user", long_text.strip())])

            # The refused message is not sent again: a short one goes alone and is answered.
            chat.paste("")
            chat.send("hola")
            (answered,) = self.finished_streams(chat, 1)
            self.assertEqual(answered["status"], 200)
            self.assertEqual(json.loads(answered["body"])["messages"][1:], [{"role": "user", "content": "hola"}])
            stored = self.wait_stored(chat, 3)
            self.assertEqual([row[1] for row in stored], ["user", "user", "assistant"])
            self.assertEqual(stored[2][2], sse_content(answered["text"])[0].strip())
            chat.wait_idle()
            self.assertIsNone(chat.error())

    def test_a_long_chat_in_a_small_context_keeps_answering(self):
        with self.chat(**SMALL_CONTEXT) as chat:
            port, key = chat.app.server_link()
            status, body = request(port, "GET", "/props", key=key)
            n_ctx = json.loads(body)["default_generation_settings"]["n_ctx"]
            self.assertEqual((status, n_ctx), (200, 2048))
            chat.app.execute(STREAM_TEE)
            questions = [f"pregunta {turn}" for turn in range(LONG_CHAT_TURNS)]
            for turn, question in enumerate(questions):
                chat.send(question)
                self.finished_streams(chat, turn + 1)
                self.wait_stored(chat, 2 * turn + 2)
                chat.wait_idle()
                self.assertIsNone(chat.error(), f"turn {turn}")

            stored = [row[1:] for row in chat.stored()]
            self.assertEqual(stored[0::2], [("user", question) for question in questions])
            history_sizes = []
            for turn, stream in enumerate(streams(chat.app)):
                self.assertEqual(stream["status"], 200, f"turn {turn}: {stream['text'][:300]}")
                sent = json.loads(stream["body"])
                # Each answer had its whole room: it ran to max_tokens, not to the end of the context.
                self.assertEqual(sse_content(stream["text"])[1:], ("length", sent["max_tokens"]), f"turn {turn}")
                messages = sent["messages"]
                self.assertEqual(messages[0]["role"], "system")
                history = [(m["role"], m["content"]) for m in messages[1:-1]]
                # The newest whole exchanges, opening with a question; the turn's message last.
                self.assertEqual(history, stored[2 * turn - len(history):2 * turn], f"turn {turn}")
                self.assertEqual(len(history) % 2, 0)
                self.assertEqual(messages[-1], {"role": "user", "content": questions[turn]})
                history_sizes.append(len(history))
            # The window grew while whole exchanges fitted, then kept to what fits: older exchanges
            # were left out although the 20-message bound had room for them.
            self.assertEqual(history_sizes[:2], [0, 2])
            self.assertLess(history_sizes[-1], 2 * (LONG_CHAT_TURNS - 1))
            # The last turn took all it could: one more exchange would have left no room for the answer.
            last = json.loads(streams(chat.app)[-1]["body"])
            older = [{"role": role, "content": content}
                     for role, content in stored[-2 - 2 - history_sizes[-1]:-2 - history_sizes[-1]]]
            longer = [last["messages"][0], *older, *last["messages"][1:]]
            _, templated = request(port, "POST", "/apply-template", {"messages": longer}, key=key)
            _, tokens = request(port, "POST", "/tokenize", {"content": json.loads(templated)["prompt"],
                                                            "add_special": True}, key=key)
            self.assertGreater(len(json.loads(tokens)["tokens"]) + last["max_tokens"], n_ctx)

    def test_the_app_killed_mid_answer_then_restarted(self):
        with tempfile.TemporaryDirectory(prefix="corvix-e2e-home-") as home:
            env = {"XDG_DATA_HOME": home}
            with self.chat(env=env, **LONG_ANSWERS) as chat:
                chat.send("hola")
                self.wait_stored(chat, 2, timeout=120)
                chat.wait_idle(timeout=60)
                chat.send("hazme una tabla larga")
                self.wait_streaming(chat)
                os.kill(chat.app.app_pid, signal.SIGKILL)
                self.assertTrue(chat.app.wait_for_exit(), "the window outlived SIGKILL")
            # The message of the cut turn is stored without an answer.
            with self.chat(env=env, **LONG_ANSWERS) as chat:
                rows = chat.stored()
                self.assertEqual([row[1] for row in rows], ["user", "assistant", "user"])
                # The chat is open again, with its messages.
                chat.page.wait("return " + bubble_texts("user") + ".length === 2", message="the chat is not open")
                chat.app.execute(STREAM_TEE)
                chat.send("sigue")
                (stream,) = self.finished_streams(chat, 1)
                sent = json.loads(stream["body"])["messages"]
                self.assertEqual([m["role"] for m in sent], ["system", "user", "assistant", "user"])
                self.assertEqual([m["content"] for m in sent[1:]], ["hola", rows[1][2], "sigue"])

    def test_memory_update(self):
        with self.chat() as chat:
            chat.app.execute(STREAM_TEE)
            chat.send("me llamo Ana y prefiero respuestas cortas")
            self.finished_streams(chat, 1)
            self.wait_stored(chat, 2)
            chat.wait_idle()
            chat.page.click("//button[@aria-expanded='false'][normalize-space(.)='Configuración del Proyecto']")
            chat.page.click_button("Actualizar memoria")
            _, memory = self.finished_streams(chat, 2)
            chat.page.wait_text("status-box", "Memoria del proyecto actualizada con el chat actual.", timeout=60)

            body = json.loads(memory["body"])
            self.assertEqual((body["temperature"], body["top_p"], body["max_tokens"]), (0.2, 0.9, 600))
            self.assertIn("Usuario: me llamo Ana y prefiero respuestas cortas", body["messages"][1]["content"])
            answer, finish, _ = sse_content(memory["text"])
            self.assertEqual(finish, "length")
            (project,) = chat.app.invoke("list_projects")
            self.assertEqual(project["memory"], normalized_memory(answer))
            self.assertTrue(project["memory"].startswith("- "))


if __name__ == "__main__":
    unittest.main()
