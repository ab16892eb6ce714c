"""A user who keeps working while a chat turn or a memory update runs, in the real window with the
llama-server test double: each view shows its own chat, the turn's chat shows its answer whenever
it is open, and what is stored is what the user did last."""

import json
import os
import time
import unittest

from attachment_files import write_pdf
from chat_page import ChatPage, bubble_texts
from corvix_e2e import require_display
from page_driver import xpath_literal

MODEL_MEMORY = "- El usuario se llama Ana.\n- Prefiere respuestas cortas."


def setUpModule():
    require_display()


def seed(layout):
    """A seed for ChatPage: projects (first created first) with their memory, chats and messages."""
    def store(app):
        ids = {}
        for name, memory, chats in layout:
            project = app.invoke("create_project", {"name": name})
            if memory:
                app.invoke("update_project", {"projectId": project["id"], "name": name, "systemPrompt": "",
                                              "memory": memory})
            ids[name] = project["id"]
            for title, texts in chats:
                chat = app.invoke("create_chat", {"projectId": project["id"], "title": title})
                ids[title] = chat["id"]
                for role, text in texts:
                    app.invoke("append_message", {"chatId": chat["id"], "role": role, "content": text})
        store.ids = ids
    return store


def row(kind, name):
    return f"//div[@data-testid={xpath_literal(kind + '-row')}][.//span[normalize-space(.)={xpath_literal(name)}]]"


class MovingOnTest(unittest.TestCase):
    def open_row(self, chat, kind, name):
        chat.page.click(f"{row(kind, name)}/button[1]")
        chat.page.wait(f"return document.evaluate({json.dumps(row(kind, name))}, document, null, 9, null)"
                       ".singleNodeValue?.dataset.selected === 'true'", message=f"{name} was not opened")

    def wait_bubbles(self, chat, role, expected, timeout=20.0):
        chat.page.wait(f"return JSON.stringify({bubble_texts(role)}.map((t) => t.trim())) === arguments[0]",
                       json.dumps(expected, separators=(",", ":"), ensure_ascii=False), timeout=timeout,
                       message=f"the {role} bubbles never read {expected!r} (they read {chat.bubbles(role)!r})")

    def stored_in(self, chat, chat_id):
        return [(m["role"], m["content"]) for m in chat.app.invoke("get_chat_messages", {"chatId": chat_id})]

    def test_another_project_opened_while_a_document_is_read_keeps_its_own_conversation(self):
        layout = seed([
            ("Dos", "", [("Lejos", [("user", "mensaje lejano"), ("assistant", "respuesta lejana")])]),
            ("Uno", "", [("Turno", [("user", "antes"), ("assistant", "previa")])]),
        ])
        replies = [{"pieces": ["Respuesta ", "del turno."]}, {"pieces": ["Claro."]}]
        with ChatPage(replies, seed=layout) as chat:
            # A long PDF: the turn reads it page by page before it stores anything.
            pdf = write_pdf(os.path.join(chat.app.tmp, "largo.pdf"),
                            [[f"Pagina {n} linea {i} del informe anual." for i in range(30)] for n in range(1500)])
            self.open_row(chat, "project", "Uno")
            self.wait_bubbles(chat, "user", ["antes"])
            element = chat.page.find("//input[@type='file']")
            chat.app._request("POST", f"/session/{chat.app.session}/element/{element}/value", {"text": pdf})
            chat.page.wait("return !!document.querySelector('[data-testid=pending-attachments]')",
                           message="the document was not attached")
            chat.send("pregunta")
            self.open_row(chat, "project", "Dos")
            self.wait_bubbles(chat, "user", ["mensaje lejano"])
            # The other project was opened while the document was being read.
            self.assertEqual(len(self.stored_in(chat, layout.ids["Turno"])), 2)

            chat.wait_idle(timeout=120)
            stored = self.stored_in(chat, layout.ids["Turno"])
            self.assertEqual(stored[-1], ("assistant", "Respuesta del turno."))
            self.assertTrue(stored[2][1].startswith("pregunta\n"), stored[2])
            self.assertEqual(chat.bubbles("user"), ["mensaje lejano"])
            self.assertEqual(chat.bubbles("assistant"), ["respuesta lejana"])
            self.assertEqual(chat.page.text_of("counter-mensajes"), "2")

            chat.send("siguiente")
            chat.wait_answer("Claro.")
            sent = chat.chat_requests()[1]["messages"][1:]
            self.assertEqual(sent, [{"role": "user", "content": "mensaje lejano"},
                                    {"role": "assistant", "content": "respuesta lejana"},
                                    {"role": "user", "content": "siguiente"}])

    def test_back_to_the_turns_chat_while_the_answer_streams(self):
        layout = seed([("Uno", "", [("Otro", [("user", "de otro")]), ("Turno", [("user", "antes")])])])
        replies = [{"pieces": [{"content": "Primera", "delay_ms": 5000}, {"content": " parte", "delay_ms": 5000},
                               {"content": " final.", "delay_ms": 4000}]}]
        with ChatPage(replies, seed=layout) as chat:
            self.open_row(chat, "chat", "Turno")
            self.wait_bubbles(chat, "user", ["antes"])
            chat.send("pregunta")
            chat.page.find("//button[@title='Detener generacion']")
            self.open_row(chat, "chat", "Otro")
            self.wait_bubbles(chat, "user", ["de otro"])
            self.open_row(chat, "chat", "Turno")
            self.wait_bubbles(chat, "user", ["antes", "pregunta"])
            # The answer on its way: "Pensando..." until its first piece, then the text as it grows.
            chat.page.wait(f"const a = {bubble_texts('assistant')}.map((t) => t.trim());"
                           " return a.length === 1 && (a[0] === 'Pensando...' || a[0].startsWith('Primera'));",
                           message=f"no answer on its way: {chat.bubbles('assistant')!r}")
            chat.wait_answer("Primera", timeout=30)
            self.open_row(chat, "chat", "Otro")
            self.wait_bubbles(chat, "user", ["de otro"])
            self.open_row(chat, "chat", "Turno")
            chat.page.wait(f"const a = {bubble_texts('assistant')}.map((t) => t.trim());"
                           " return a.length === 1 && a[0].startsWith('Primera');",
                           message=f"the growing answer was not shown: {chat.bubbles('assistant')!r}")
            self.assertTrue(chat.app.execute("return !!document.querySelector('button[title=\"Detener generacion\"]')"))
            chat.wait_answer("Primera parte final.", timeout=40)
            chat.wait_idle()
            self.assertEqual(self.stored_in(chat, layout.ids["Turno"]),
                             [("user", "antes"), ("user", "pregunta"), ("assistant", "Primera parte final.")])
            self.assertEqual(chat.bubbles("user"), ["antes", "pregunta"])

    def test_memory_update_pressed_with_an_edit_waiting_for_its_save(self):
        layout = seed([("Plan", "- vieja", [("Charla", [("user", "me llamo Ana"), ("assistant", "Hola Ana.")])])])
        # The model answers within tens of milliseconds, well before the editor's 700 ms pause ends.
        replies = [{"pieces": ["- El usuario se llama Ana.\n", "- Prefiere respuestas cortas."], "delay_ms": 10}]
        with ChatPage(replies, seed=layout) as chat:
            page = chat.page
            self.wait_bubbles(chat, "user", ["me llamo Ana"])
            page.click("//button[@aria-expanded='false'][normalize-space(.)='Configuración del Proyecto']")
            field = page.find("//textarea[@id='project-memory-field']")
            chat.app._request("POST", f"/session/{chat.app.session}/element/{field}/value",
                              {"text": "\ue007- escrita a mano"})
            page.click_button("Actualizar memoria")
            page.wait_text("status-box", "Memoria del proyecto actualizada con el chat actual.", timeout=40)
            # The model's memory is what the editor shows and what stays stored once nothing waits.
            page.wait("const f = document.getElementById('project-memory-field');"
                      " return f.value === arguments[0] && !document.querySelector('[data-testid=save-badge]');",
                      MODEL_MEMORY, message="the editor did not settle on the model's memory")
            project = next(p for p in chat.app.invoke("list_projects") if p["name"] == "Plan")
            self.assertEqual(project["memory"], MODEL_MEMORY)
            asked = chat.chat_requests()[0]["messages"][1]["content"]
            self.assertIn("Memoria previa:\n- vieja\n- escrita a mano\n\n", asked)

    def test_memory_typed_while_the_update_runs_stays_whole(self):
        layout = seed([("Plan", "- vieja", [("Charla", [("user", "me llamo Ana"), ("assistant", "Hola Ana.")])])])
        # The model holds the memory answer for about two seconds; typing the note takes five.
        replies = [{"pieces": [{"content": "- El usuario se llama Ana.", "delay_ms": 2000}]}]
        note = "\n- cliente paga en dolares almendra7"
        with ChatPage(replies, seed=layout) as chat:
            page = chat.page
            self.wait_bubbles(chat, "user", ["me llamo Ana"])
            page.click("//button[@aria-expanded='false'][normalize-space(.)='Configuración del Proyecto']")
            field = page.find("//textarea[@id='project-memory-field']")
            page.click_button("Actualizar memoria")
            page.find("//button[normalize-space(.)='Actualizando...']")
            ended_at = None
            for typed, key in enumerate(note, start=1):
                # About eight keys a second, as a person types (\ue010 keeps the caret at the end).
                chat.app._request("POST", f"/session/{chat.app.session}/element/{field}/value",
                                  {"text": "\ue010" + ("\ue007" if key == "\n" else key)})
                time.sleep(0.12)
                if ended_at is None and page.text_of("status-box") != "Actualizando memoria reutilizable del proyecto...":
                    ended_at = typed
            self.assertIsNotNone(ended_at, "the update did not end while the note was typed")
            page.wait_text("status-box", "No se aplico la memoria generada porque editaste la memoria mientras se"
                                         " actualizaba; se conservo tu texto.", timeout=40)
            page.wait("const f = document.getElementById('project-memory-field');"
                      " return f.value === arguments[0] && !document.querySelector('[data-testid=save-badge]');",
                      "- vieja" + note, message="the editor did not keep the whole note")
            project = next(p for p in chat.app.invoke("list_projects") if p["name"] == "Plan")
            self.assertEqual(project["memory"], "- vieja" + note, f"the update ended near key {ended_at}")

    def test_another_project_opened_while_the_memory_update_runs_stays_open(self):
        layout = seed([
            ("Otro", "- de otro", [("Aparte", [("user", "otra cosa"), ("assistant", "De acuerdo.")])]),
            ("Plan", "- vieja", [("Charla", [("user", "me llamo Ana"), ("assistant", "Hola Ana.")])]),
        ])
        # The model holds the memory answer for a while; the user's turn in Otro is answered at once.
        replies = [{"pieces": [{"content": "- El usuario se llama Ana.", "delay_ms": 8000}]},
                   {"pieces": ["Respuesta en Otro."]}]
        with ChatPage(replies, seed=layout) as chat:
            page = chat.page
            self.open_row(chat, "project", "Plan")
            self.wait_bubbles(chat, "user", ["me llamo Ana"])
            page.click("//button[@aria-expanded='false'][normalize-space(.)='Configuración del Proyecto']")
            page.click_button("Actualizar memoria")
            page.find("//button[normalize-space(.)='Actualizando...']")

            self.open_row(chat, "project", "Otro")
            self.wait_bubbles(chat, "user", ["otra cosa"])
            chat.type("hola desde Otro")
            self.assertTrue(chat.app.execute(
                "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Actualizando...')"),
                "the memory update ended before Otro was opened and typed in")

            page.wait_text("status-box", "Memoria del proyecto actualizada con el chat actual.", timeout=40)
            # Otro stays open: its row, its chat, its editor and what was typed in its composer.
            page.wait_text("workspace-name", "Otro")
            self.wait_bubbles(chat, "user", ["otra cosa"])
            self.assertEqual(chat.app.execute("return document.getElementById('project-memory-field').value"),
                             "- de otro")
            self.assertEqual(page.value_of("Mensaje"), "hola desde Otro")
            chat.type("\ue007")
            chat.wait_answer("Respuesta en Otro.")
            chat.wait_idle()

            self.assertEqual(self.stored_in(chat, layout.ids["Aparte"]),
                             [("user", "otra cosa"), ("assistant", "De acuerdo."),
                              ("user", "hola desde Otro"), ("assistant", "Respuesta en Otro.")])
            self.assertEqual(self.stored_in(chat, layout.ids["Charla"]),
                             [("user", "me llamo Ana"), ("assistant", "Hola Ana.")])
            memories = {p["name"]: p["memory"] for p in chat.app.invoke("list_projects")}
            self.assertEqual(memories, {"Plan": "- El usuario se llama Ana.", "Otro": "- de otro"})
            self.assertEqual(page.text_of("workspace-name"), "Otro")
            # The turn was Otro's: its system message carries Otro's memory.
            self.assertIn("- de otro", chat.chat_requests()[1]["messages"][0]["content"])


if __name__ == "__main__":
    unittest.main()
