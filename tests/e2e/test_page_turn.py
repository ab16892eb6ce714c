"""The chat turn in the real window with the llama-server test double: what the page sends, what it
shows while the answer streams, what it stores for each ending, Markdown answers and their copy,
and answers that try to make the page fetch, navigate or run something."""

import os
import signal
import errno
import stat
import subprocess
import tempfile
import unittest

from chat_page import ChatPage
from corvix_e2e import require_display, wait_until


MARKDOWN_ANSWER = """Modelos **disponibles**:

| Modelo | RAM |
|:---|---:|
| qwen | 8 GB |

```python
print("hola")
```
"""


def pieces_of(text, size=8):
    return [text[i:i + size] for i in range(0, len(text), size)]


def setUpModule():
    require_display()


class TurnTest(unittest.TestCase):
    def test_first_turn_markdown_answer_copy_and_the_next_request(self):
        replies = [{"pieces": pieces_of(MARKDOWN_ANSWER), "delay_ms": 5}, {"pieces": ["Claro."]}]
        with ChatPage(replies) as chat:
            chat.send("¿Qué modelos hay?")
            chat.wait_idle()
            chat.page.wait("return !!document.querySelector('[data-testid=message-assistant] table')",
                           message="no table in the answer")

            project = chat.app.invoke("list_projects")
            self.assertEqual([p["name"] for p in project], ["Proyecto 1"])
            chats = chat.app.invoke("list_chats", {"projectId": project[0]["id"]})
            self.assertEqual([(c["title"], c["messageCount"]) for c in chats], [("¿Qué modelos hay?", 2)])
            self.assertEqual(chat.stored(), [
                ("¿Qué modelos hay?", "user", "¿Qué modelos hay?"),
                ("¿Qué modelos hay?", "assistant", MARKDOWN_ANSWER.strip()),
            ])
            self.assertEqual(chat.status(), "Proyecto inicial creado automaticamente.")

            request = chat.chat_requests()[0]
            self.assertEqual(list(request), ["messages", "temperature", "top_p", "max_tokens", "stream"])
            self.assertEqual((request["temperature"], request["top_p"], request["max_tokens"]), (0.7, 0.95, 640))
            system, user = request["messages"]
            self.assertEqual(system["role"], "system")
            self.assertTrue(system["content"].startswith("FORMATO DE SALIDA\nResponde con Markdown limpio"))
            self.assertTrue(system["content"].endswith("Prioriza velocidad, claridad y una respuesta final corta."))
            self.assertEqual(user, {"role": "user", "content": "¿Qué modelos hay?"})
            self.assertEqual(chat.chat_request_headers()[0]["authorization"],
                             "Bearer " + chat.app.server_link()[1])

            cells = chat.app.execute(
                "return [...document.querySelectorAll('[data-testid=message-assistant] th')].map((e) => e.textContent)")
            self.assertEqual(cells, ["Modelo", "RAM"])
            code = chat.app.execute(
                "const c = document.querySelector('[data-testid=message-assistant] pre > code');"
                " return [c.className, c.textContent];")
            self.assertEqual(code, ["language-python block min-w-max", 'print("hola")'])

            chat.click_title("Copiar respuesta")
            chat.page.find("//button[@title='Respuesta copiada']")
            clipboard = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                       text=True, check=True).stdout
            self.assertEqual(clipboard, 'Modelos disponibles:\n\nModelo  RAM\nqwen    8 GB\n\nprint("hola")')

            chat.send("hazme una tabla")
            chat.wait_answer("Claro.")
            second = chat.chat_requests()[1]
            self.assertEqual(second["max_tokens"], 1400)
            self.assertEqual([m["role"] for m in second["messages"]], ["system", "user", "assistant", "user"])
            self.assertEqual(second["messages"][2]["content"], MARKDOWN_ANSWER.strip())

    def test_stop_mid_stream_keeps_only_the_user_message(self):
        replies = [{"pieces": [f"parte{i} " for i in range(40)], "delay_ms": 250}, {"pieces": ["Otra vez."]}]
        with ChatPage(replies) as chat:
            chat.send("primera")
            chat.page.wait("return " + "document.body.innerText.includes('parte1')", message="no streamed text")
            chat.click_title("Detener generacion")
            chat.wait_answer("Generacion detenida.")
            chat.wait_idle()
            self.assertEqual(chat.status(), "Generacion detenida.")
            self.assertIsNone(chat.error())
            self.assertEqual([row[1:] for row in chat.stored()], [("user", "primera")])

            chat.send("sigue")
            chat.wait_answer("Otra vez.")
            sent = chat.chat_requests()[1]["messages"][1:]
            self.assertEqual(sent, [
                {"role": "user", "content": "primera"},
                {"role": "assistant", "content": "Generacion detenida."},
                {"role": "user", "content": "sigue"},
            ])
            self.assertEqual(chat.bubbles("assistant"), ["Generacion detenida.", "Otra vez."])

    def test_server_failures_never_lose_the_user_message(self):
        replies = [
            {"status": 500, "body": "modelo roto"},
            {"status": 400, "body": {"error": {
                "code": 400, "message": "the request exceeds the available context size, try increasing it",
                "type": "exceed_context_size_error"}}},
            {"pieces": ["Parte ", "cortada ", "aqui"], "cut_after": 2},
            {"pieces": ["  ", "\n "]},
            {"pieces": ["Bien."]},
        ]
        with ChatPage(replies) as chat:
            # The server answered: its own words, not a connection failure; the text comes back.
            chat.send("uno")
            chat.wait_answer("[El servidor local respondio con un error: modelo roto]")
            chat.wait_idle()
            self.assertIn("Error en el servidor local: 500", chat.error())
            self.assertIn("modelo roto", chat.error())
            self.assertIsNone(chat.status())
            chat.wait_composer("uno")
            chat.paste("")

            # Too long for the context, and the server gave no token counts.
            chat.send("dos")
            context = "El mensaje no cabe en el contexto del modelo. Acorta el texto o aumenta el contexto."
            chat.wait_answer(f"[{context}]")
            chat.wait_idle()
            self.assertEqual(chat.error(), context)
            chat.wait_composer("dos")
            chat.paste("")

            # A server that closes the stream before its end: what came is kept, marked as cut.
            chat.send("tres")
            chat.wait_idle()
            chat.wait_answer("Parte cortada\n\n[Respuesta interrumpida]")
            self.assertIn("interrumpida", chat.error())
            chat.send("cuatro")
            chat.wait_answer("[Respuesta vacia]")
            chat.wait_idle()
            chat.send("cinco")
            chat.wait_answer("Bien.")
            chat.wait_idle()
            self.assertIsNone(chat.error())
            # The refused messages are not sent again; the cut answer goes with its mark.
            self.assertEqual(chat.chat_requests()[4]["messages"][1:], [
                {"role": "user", "content": "tres"},
                {"role": "assistant", "content": "Parte cortada\n\n[Respuesta interrumpida]"},
                {"role": "user", "content": "cuatro"},
                {"role": "assistant", "content": "[Respuesta vacia]"},
                {"role": "user", "content": "cinco"},
            ])

            # The server is gone: the page learns it, the engine stops with the reason, and the next
            # message stays in the composer instead of going to a dead port.
            for pid in chat.app.llama_server_pids():
                os.kill(pid, signal.SIGKILL)
            self.assertTrue(wait_until(lambda: not chat.app.llama_server_pids(), timeout=20))
            chat.page.wait_text("engine-badge", "Motor detenido", timeout=30)
            self.assertTrue(chat.error().startswith("llama-server se detuvo de forma inesperada"))
            chat.send("seis")
            self.assertEqual(chat.composer_text(), "seis")
            self.assertEqual(len(chat.chat_requests()), 5)

            self.assertEqual([row[1:] for row in chat.stored()], [
                ("user", "uno"), ("user", "dos"),
                ("user", "tres"), ("assistant", "Parte cortada\n\n[Respuesta interrumpida]"),
                ("user", "cuatro"), ("assistant", "[Respuesta vacia]"),
                ("user", "cinco"), ("assistant", "Bien."),
            ])

    def test_a_server_that_dies_before_its_first_piece(self):
        # The double sends the answer's head, then waits a minute before the first piece.
        with ChatPage([{"pieces": [{"content": "nunca", "delay_ms": 60000}]}]) as chat:
            chat.send("hola")
            self.assertTrue(wait_until(lambda: len(chat.chat_requests()) == 1, timeout=30), "no request")
            (pid,) = chat.app.llama_server_pids()
            os.kill(pid, signal.SIGKILL)
            chat.wait_answer("[El servidor local se detuvo antes de responder.]")
            chat.wait_idle()
            chat.page.wait_text("engine-badge", "Motor detenido", timeout=30)
            # Nothing the user wrote is lost: stored, and back in the composer to send again.
            chat.wait_composer("hola")
            self.assertEqual([row[1:] for row in chat.stored()], [("user", "hola")])
            self.assertTrue(chat.error())

    def test_engine_stopped_mid_answer_keeps_the_cut_answer(self):
        replies = [{"pieces": [f"parte{i} " for i in range(60)], "delay_ms": 200}]
        with ChatPage(replies) as chat:
            chat.send("cuenta")
            chat.page.wait("return document.body.innerText.includes('parte2')", message="no streamed text")
            chat.page.click_test_id("engine-button")
            chat.page.wait_text("engine-badge", "Motor detenido", timeout=30)
            chat.wait_idle()
            rows = [row[1:] for row in chat.stored()]
            self.assertEqual(rows[0], ("user", "cuenta"))
            self.assertEqual(len(rows), 2, rows)
            role, answer = rows[1]
            self.assertEqual(role, "assistant")
            self.assertRegex(answer, r"^parte0 parte1 parte2( parte\d+)*\n\n\[Respuesta interrumpida\]$")
            self.assertNotIn("parte59", answer)
            chat.wait_answer(answer)

    def test_an_answer_that_cannot_be_stored_stays_on_screen(self):
        # The data folder on a small file system of its own, filled while the answer streams: the
        # database then cannot grow, as on a full disk. Mounting needs root.
        home = tempfile.mkdtemp(prefix="corvix-e2e-full-")
        mounted = os.geteuid() == 0 and subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=16m,mode=0700", "tmpfs", home], capture_output=True).returncode == 0
        if not mounted:
            os.rmdir(home)
            self.skipTest("a small file system could not be mounted (needs root)")
        try:
            replies = [{"pieces": ["Respuesta ", "que ", {"content": "no cabe.", "delay_ms": 10000}]}]
            with ChatPage(replies, env={"XDG_DATA_HOME": home}) as chat:
                chat.send("hola")
                chat.page.wait("return document.body.innerText.includes('Respuesta que')", message="no streamed text")
                filler = fill_file_system(home)
                chat.wait_idle(timeout=60)
                chat.page.wait("return (document.querySelector('[data-testid=error-box]')?.textContent ?? '')"
                               ".startsWith('No se pudo guardar la respuesta: ')", timeout=30,
                               message="the failed store was not reported")
                error = chat.error()
                self.assertRegex(error, r"^No se pudo guardar la respuesta: Failed to save message: .*database or disk is full")
                reason = error.removeprefix("No se pudo guardar la respuesta: ")
                chat.wait_answer(f"Respuesta que no cabe.\n\n[No se pudo guardar esta respuesta: {reason}]")
                self.assertNotIn("Error de conexion", chat.page.describe())
                os.remove(filler)
                self.assertEqual([row[1:] for row in chat.stored()], [("user", "hola")])
        finally:
            subprocess.run(["umount", "-l", home], check=False)
            os.rmdir(home)

    def test_the_view_follows_the_growing_answer(self):
        lines = [f"Linea {i} de una respuesta larga.\n\n" for i in range(80)]
        # The last piece comes late, so that the turn is still running when the check below sees
        # the view at the end, however slowly a loaded machine gets there.
        pieces = lines + [{"content": "Fin.", "delay_ms": 8000}]
        with ChatPage([{"pieces": pieces, "delay_ms": 60}]) as chat:
            chat.send("cuenta")
            gap = ("const a = document.querySelector('[data-testid=message-area]');"
                   " return a.scrollHeight > a.clientHeight + 400 && a.scrollHeight - a.clientHeight - a.scrollTop < 400;")
            # While it streams, the end of the answer stays in view (the smooth scroll may trail a little).
            chat.page.wait(gap, timeout=30, message="the view did not follow the answer")
            self.assertTrue(chat.app.execute("return !!document.querySelector('button[title=\"Detener generacion\"]')"))
            chat.wait_idle()
            chat.page.wait("const a = document.querySelector('[data-testid=message-area]');"
                           " return a.scrollHeight - a.clientHeight - a.scrollTop < 4;",
                           message="the view did not end at the answer's end")

    def test_chat_trashed_while_its_answer_streams(self):
        replies = [{"pieces": [f"p{i} " for i in range(16)], "delay_ms": 150}, {"pieces": ["Sigo aqui."]}]
        with ChatPage(replies) as chat:
            chat.send("primera")
            chat.page.wait("return document.body.innerText.includes('p1 ')", message="no streamed text")
            project = chat.app.invoke("list_projects")[0]
            trashed = chat.app.invoke("list_chats", {"projectId": project["id"]})[0]
            chat.app.invoke("trash_chat", {"chatId": trashed["id"]})
            chat.wait_idle()

            in_trash = chat.app.invoke("get_trash_contents")["chats"]
            self.assertEqual([c["id"] for c in in_trash], [trashed["id"]])
            self.assertGreaterEqual(in_trash[0]["messageCount"], 1)  # the user's message is kept

            chat.send("segunda")
            chat.wait_answer("Sigo aqui.")
            chat.wait_idle()
            self.assertIn(("user", "segunda"), [row[1:] for row in chat.stored()])
            self.assertIn(("assistant", "Sigo aqui."), [row[1:] for row in chat.stored()])


UNSAFE_ANSWER = """Imagen: ![secreto](http://127.0.0.1:8080/leak?data=1)

HTML: <img src="http://127.0.0.1:8080/html-leak"> <b>negrita</b>

[web](https://example.com/pagina) [js](javascript:document.title='pwned') [file](file:///etc/passwd) [app](corvix://localhost/index.html) [rel](index.html)
"""


class UnsafeAnswerTest(unittest.TestCase):
    def test_answer_cannot_fetch_navigate_or_run(self):
        with ChatPage([{"pieces": [UNSAFE_ANSWER]}]) as chat:
            browser_log = os.path.join(chat.app.tmp, "browser.log")
            install_fake_browser(chat.app, browser_log)
            chat.send("hola")
            chat.wait_idle()
            chat.page.wait("return document.body.innerText.includes('secreto')", message="no answer")

            bubble = "document.querySelector('[data-testid=message-assistant] > div')"
            self.assertEqual(chat.app.execute(f"return {bubble}.querySelectorAll('img').length"), 0)
            text = chat.app.execute(f"return {bubble}.innerText")
            self.assertIn('<img src="http://127.0.0.1:8080/html-leak">', text)
            self.assertIn("<b>negrita</b>", text)
            paths = [line["path"] for line in read_log(chat.request_log)]
            self.assertFalse([p for p in paths if "leak" in p], paths)

            chat.app.execute("window.__samePage = true;")
            for name in ("js", "file", "app", "rel"):
                chat.page.click(f"//a[normalize-space(.)='{name}']")
            self.assertTrue(chat.app.execute("return window.__samePage === true && document.title === 'Corvix'"))
            self.assertEqual(len(chat.bubbles("assistant")), 1)
            self.assertFalse(os.path.exists(browser_log))

            chat.page.click("//a[normalize-space(.)='web']")
            # The file appears when the opener starts writing it; its line ends once written.
            self.assertTrue(wait_until(lambda: read_text(browser_log).endswith("\n"), timeout=20),
                            "no browser started")
            self.assertEqual(read_text(browser_log).split(), ["https://example.com/pagina"])
            self.assertTrue(chat.app.execute("return window.__samePage === true"))


def fill_file_system(folder):
    """Writes a file into `folder` until its file system has no room left; answers its path."""
    path = os.path.join(folder, "relleno")
    with open(path, "wb", buffering=0) as f:
        for size in (1 << 20, 1 << 12, 1):
            try:
                while True:
                    f.write(b"\0" * size)
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise
    return path


def read_log(path):
    import json
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def install_fake_browser(app, log):
    """Makes a script the default handler of web links for the session; it writes each URL to `log`."""
    script = os.path.join(app.tmp, "fake-browser")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
    os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
    applications = os.path.join(app.data_home, "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "fake-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(applications, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                "x-scheme-handler/https=fake-browser.desktop\n")


if __name__ == "__main__":
    unittest.main()
