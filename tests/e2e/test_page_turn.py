"""The chat turn in the real window with the llama-server test double: what the page sends, what it
shows while the answer streams, what it stores for each ending, Markdown answers and their copy,
and answers that try to make the page fetch, navigate or run something."""

import os
import signal
import stat
import subprocess
import unittest

from chat_page import ChatPage
from corvix_e2e import require_display, wait_until

CONNECTION_FAILURE = "[Error de conexion: el servidor local no respondio correctamente.]"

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
            {"pieces": ["Parte ", "cortada ", "aqui"], "cut_after": 2},
            {"pieces": ["  ", "\n "]},
            {"pieces": ["Bien."]},
        ]
        with ChatPage(replies) as chat:
            chat.send("uno")
            chat.wait_answer(CONNECTION_FAILURE)
            chat.wait_idle()
            self.assertIn("Error en el servidor local: 500", chat.error())
            self.assertIn("modelo roto", chat.error())
            self.assertIsNone(chat.status())

            # A server that closes the stream before its end: the user message stays.
            chat.send("dos")
            chat.wait_idle()
            chat.page.wait("return " + "document.querySelectorAll('[data-testid=message-assistant]').length === 2")

            # The web view ends such a body as if it were complete, so the part that came is the answer.
            self.assertIn(chat.bubbles("assistant")[1], ("Parte cortada", CONNECTION_FAILURE))
            chat.send("tres")
            chat.wait_answer("[Respuesta vacia]")
            chat.wait_idle()
            chat.send("cuatro")
            chat.wait_answer("Bien.")
            chat.wait_idle()
            self.assertIsNone(chat.error())

            # The server is gone: the page learns it, the engine stops with the reason, and the next
            # message stays in the composer instead of going to a dead port.
            for pid in chat.app.llama_server_pids():
                os.kill(pid, signal.SIGKILL)
            self.assertTrue(wait_until(lambda: not chat.app.llama_server_pids(), timeout=20))
            chat.page.wait_text("engine-badge", "Motor detenido", timeout=30)
            self.assertTrue(chat.error().startswith("llama-server se detuvo de forma inesperada"))
            chat.send("cinco")
            self.assertEqual(chat.app.execute("return document.querySelector('textarea[aria-label=Mensaje]').value"), "cinco")
            self.assertEqual(len(chat.chat_requests()), 4)

            users = [content for _title, role, content in chat.stored() if role == "user"]
            self.assertEqual(users, ["uno", "dos", "tres", "cuatro"])
            answers = [content for _title, role, content in chat.stored() if role == "assistant"]
            self.assertIn("[Respuesta vacia]", answers)
            self.assertIn("Bien.", answers)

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
