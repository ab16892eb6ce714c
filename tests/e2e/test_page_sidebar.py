"""The workspace sidebar, the project editor, the project memory update and the trash dialog in
the real window, with the llama-server test double answering the memory requests."""

import json
import os
import shutil
import tempfile
import unittest

from chat_page import bubble_texts
from corvix_e2e import AppSession, require_display, wait_until
from page_driver import SELECT_ALL_AND_DELETE, PageDriver, read_json_lines, write_model, xpath_literal

ENTER = "\ue007"


def setUpModule():
    require_display()


class SidebarPage(PageDriver):
    """The page driver with the sidebar's rows, menus and the editor's fields."""

    def row(self, kind, name):
        return (f"//div[@data-testid={xpath_literal(kind + '-row')}]"
                f"[.//span[normalize-space(.)={xpath_literal(name)}]]")

    def select_row(self, kind, name):
        self.click(f"{self.row(kind, name)}/button[1]")
        self.wait(f"return document.evaluate({json.dumps(self.row(kind, name))}, document, null, 9, null)"
                  ".singleNodeValue?.dataset.selected === 'true'", message=f"{name} was not selected")

    def open_menu(self, kind, name):
        title = "Acciones del proyecto" if kind == "project" else "Acciones del chat"
        self.click(f"{self.row(kind, name)}//button[@title={xpath_literal(title)}]")

    def menu_item(self, text):
        self.click(f"//button[@role='menuitem' and normalize-space(.)={xpath_literal(text)}]")

    def answer_prompt(self, text):
        """Types a new name into the rename prompt, over the pre-filled one, and presses Enter."""
        self.replace_text(self.find("//input[@id='rename-prompt-field']"), text + ENTER)
        self.wait("return !document.querySelector('#rename-prompt-field')", message="the prompt stayed open")

    def editor_field(self, label):
        tag = "input" if label == "Nombre" else "textarea"
        return self.find(f"//label[span[normalize-space(.)={xpath_literal(label)}]]/{tag}")

    def type_in_editor(self, label, text, clear=False):
        base = f"/session/{self.app.session}/element/{self.editor_field(label)}"
        if clear:
            text = SELECT_ALL_AND_DELETE + text
        self.app._request("POST", f"{base}/value", {"text": text})

    def open_editor(self):
        self.click("//button[@aria-expanded='false'][normalize-space(.)='Configuración del Proyecto']")

    def row_names(self, kind):
        return self.app.execute(
            "return [...document.querySelectorAll(`[data-testid=${arguments[0]}-row] > button:first-child"
            " span.truncate`)].map((e) => e.textContent);", kind)

    def wait_status(self, text, timeout=20.0):
        self.wait_text("status-box", text, timeout=timeout)


class SidebarTest(unittest.TestCase):
    def setUp(self):
        self.tmp_root = tempfile.mkdtemp(prefix="corvix-e2e-sidebar-")
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.quit()
        shutil.rmtree(self.tmp_root, ignore_errors=True)

    def start(self, engine=False, env=None):
        self.app = AppSession(engine=engine, env=env).start()
        page = SidebarPage(self.app)
        page.wait_started()
        return page

    def project_named(self, name):
        return next((p for p in self.app.invoke("list_projects") if p["name"] == name), None)

    def seed(self, page, layout):
        """Stores projects with their chats and messages, then loads the page anew."""
        ids = {}
        for name, chats in layout:
            project = self.app.invoke("create_project", {"name": name})
            ids[name] = project["id"]
            for title, texts in chats:
                chat = self.app.invoke("create_chat", {"projectId": project["id"], "title": title})
                ids[title] = chat["id"]
                for role, text in texts:
                    self.app.invoke("append_message", {"chatId": chat["id"], "role": role, "content": text})
        page.reload()
        return ids

    def test_project_editor_autosave_and_renames(self):
        page = self.start()
        page.click_button("Proyecto")
        page.wait_status("Proyecto creado.")
        page.wait_text("workspace-name", "Proyecto 1")

        page.open_editor()
        page.type_in_editor("System prompt", "Eres breve." + ENTER)  # a line break at the end stays
        self.assertTrue(wait_until(lambda: self.project_named("Proyecto 1")["systemPrompt"] == "Eres breve.\n"),
                        "the system prompt was not stored")
        page.wait("return !document.querySelector('[data-testid=save-badge]')", message="the badge stayed")

        # A cleared name stores nothing and says so; a padded name is stored trimmed.
        page.type_in_editor("Nombre", "", clear=True)
        page.wait_text("save-badge", "Nombre requerido")
        page.type_in_editor("Nombre", "  Mi plan  ")
        self.assertTrue(wait_until(lambda: self.project_named("Mi plan") is not None), "the name was not stored")
        page.wait("return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.value"
                  " === 'Mi plan'", "//label[span[normalize-space(.)='Nombre']]/input",
                  message="the field did not show the stored name")

        # Renaming through the menu while a system prompt edit waits for its save keeps the edit.
        page.type_in_editor("System prompt", "Responde en verso.")
        page.open_menu("project", "Mi plan")
        page.menu_item("Editar nombre")
        page.answer_prompt("Plan A")
        page.wait_status("Proyecto renombrado.")
        page.wait_text("workspace-name", "Plan A")
        self.assertTrue(wait_until(
            lambda: (self.project_named("Plan A") or {}).get("systemPrompt") == "Eres breve.\nResponde en verso."),
            "the waiting edit was lost")

        # A blank name reaches the store and comes back as its refusal.
        page.open_menu("project", "Plan A")
        page.menu_item("Editar nombre")
        page.answer_prompt("   ")
        page.wait_text("error-box", "El proyecto debe tener un nombre.")
        self.assertIsNotNone(self.project_named("Plan A"))

    def test_chat_rename_and_move(self):
        page = self.start()
        ids = self.seed(page, [
            ("Destino", []),
            ("Origen", [("Uno", [("user", "hola")]), ("Dos", [("user", "que tal"), ("assistant", "bien")])]),
        ])
        page.select_row("project", "Origen")
        page.wait("return document.querySelectorAll('[data-testid=chat-row]').length === 2",
                  message="the chats were not listed")
        page.select_row("chat", "Dos")
        page.wait_text("counter-mensajes", "2")

        page.open_menu("chat", "Uno")
        page.menu_item("Editar nombre")
        page.answer_prompt("Ideas sueltas ")
        page.wait_status("Chat renombrado.")
        page.wait(f"return document.evaluate({json.dumps(page.row('chat', 'Ideas sueltas'))}, document, null, 9,"
                  " null).singleNodeValue?.dataset.selected === 'true'", message="the renamed chat was not opened")
        page.wait_text("counter-mensajes", "1")

        page.open_menu("chat", "Ideas sueltas")
        page.menu_item("Mover a proyecto")
        page.click("//*[@data-testid='move-targets']//button[normalize-space(.)='Destino']")
        page.wait_status("Chat movido a otro proyecto.")
        self.assertEqual(page.row_names("chat"), ["Dos"])
        moved = self.app.invoke("list_chats", {"projectId": ids["Destino"]})
        self.assertEqual([chat["title"] for chat in moved], ["Ideas sueltas"])
        page.wait("return !document.querySelector('[role=menu]')", message="the menu stayed open")

    def test_trash_and_the_trash_dialog(self):
        page = self.start()
        self.seed(page, [
            ("Tres", [("Nota", [("user", "x")])]),
            ("Dos", [("Borrador", []), ("Plan", [])]),
            ("Uno", []),
        ])
        page.select_row("project", "Dos")
        page.open_menu("chat", "Borrador")
        page.menu_item("Mover a papelera")
        page.wait_status("Chat movido a la papelera.")
        page.wait_text("trash-badge", "1")

        page.open_menu("project", "Dos")
        page.menu_item("Mover a papelera")
        page.wait_status("Proyecto movido a la papelera.")
        # The loose chat of the trashed project now goes with it: one entry in the trash.
        page.wait_text("trash-badge", "1")
        first = page.row_names("project")[0]
        page.wait_text("workspace-name", first)
        self.assertNotIn("Dos", page.row_names("project"))

        page.click_test_id("trash-button")
        # The loose chat went with its project: it is counted there and not listed apart.
        page.wait("return document.body.innerText.includes('2 chats dentro de este proyecto')"
                  " && document.body.innerText.includes('No hay chats sueltos en la papelera.')",
                  message="the trash was not listed")
        page.click("//*[@data-testid='trash-projects']//button[normalize-space(.)='Eliminar definitivo']")
        page.wait_status("Proyecto eliminado definitivamente.")
        page.wait("return document.body.innerText.includes('No hay proyectos en la papelera.')",
                  message="the project stayed in the trash")
        page.wait("return !document.querySelector('[data-testid=trash-badge]')", message="the badge stayed")

        # Trash one more chat and empty the trash from the open dialog.
        self.app.invoke("trash_chat", {"chatId": self.app.invoke("list_chats", {
            "projectId": self.project_named("Tres")["id"]})[0]["id"]})
        page.click("//button[@aria-label='Cerrar']")
        page.click_test_id("trash-button")
        page.wait("return document.body.innerText.includes('Chats (1)')", message="the chat was not listed")
        page.click_button("Vaciar papelera")
        page.wait_status("Papelera vaciada.")
        page.wait("return document.body.innerText.includes('No hay chats sueltos en la papelera.')",
                  message="the trash was not emptied")
        self.assertEqual(self.app.invoke("get_trash_contents"), {"projects": [], "chats": []})
        self.assertTrue(page.find("//button[normalize-space(.)='Vaciar papelera' and @disabled]"))
        page.click("//button[@aria-label='Cerrar']")
        page.wait("return !document.querySelector('[role=dialog]')", message="the dialog stayed open")

    def test_memory_update_with_the_model(self):
        log = os.path.join(self.tmp_root, "requests.jsonl")
        replies = [
            {"pieces": ["Hecho uno\n\n", "* hecho UNO\n", "• Otro"]},
            {"pieces": ["  \n", " "]},
            {"pieces": ["\n"]},
        ]
        page = self.start(engine=True, env={
            "LLAMA_DOUBLE_REPLY_JSON": json.dumps(replies), "LLAMA_DOUBLE_REQUEST_LOG": log})
        folder = os.path.join(self.app.tmp, "modelos")
        model = write_model(os.path.join(folder, "alpha.gguf"))
        page.set_stored_settings(modelsDirectory=folder, lastModelPath=model)
        self.seed(page, [
            ("Corto", [("Vacio", [("user", "ok"), ("user", "sí")])]),
            ("Saludo", [("Hola", [("user", "hola que tal"), ("assistant", "Bien.")])]),
            ("Hechos", [("Charla", [("user", "me llamo Ana"), ("assistant", "Hola Ana.")])]),
        ])
        page.open_editor()
        self.assertTrue(page.find("//button[normalize-space(.)='Actualizar memoria' and @disabled]"))
        page.click_test_id("engine-button")
        page.wait_text("engine-badge", "Motor activo", timeout=40)

        def open_project(name, first_message):
            # The memory is built from the chat on screen: wait until it is the chosen project's.
            page.select_row("project", name)
            page.wait(f"return {bubble_texts('user')}[0] === arguments[0]", first_message,
                      message=f"the chat of {name} was not shown")

        open_project("Hechos", "me llamo Ana")
        page.click_button("Actualizar memoria")
        page.wait_status("Memoria del proyecto actualizada con el chat actual.", timeout=40)
        self.assertEqual(self.project_named("Hechos")["memory"], "- Hecho uno\n- Otro")
        request = read_json_lines(log)[-1]
        self.assertEqual(request["headers"].get("authorization") or request["headers"].get("Authorization"),
                         "Bearer " + self.app.server_link()[1])
        body = json.loads(request["body"])
        self.assertEqual((body["temperature"], body["top_p"], body["max_tokens"], body["stream"]),
                         (0.2, 0.9, 600, True))
        self.assertIn("Usuario: me llamo Ana\n\nAsistente: Hola Ana.", body["messages"][1]["content"])

        open_project("Saludo", "hola que tal")
        page.click_button("Actualizar memoria")
        page.wait_status("El modelo no devolvio texto util, asi que se guardo un resumen base a partir del chat"
                         " reciente.", timeout=40)
        self.assertEqual(self.project_named("Saludo")["memory"], "- El usuario saludo.")

        open_project("Corto", "ok")
        page.click_button("Actualizar memoria")
        page.wait_text("error-box", "Error: No hubo suficiente contenido util en el chat para construir memoria"
                       " reutilizable.", timeout=40)
        self.assertIsNone(page.text_of("status-box"))
        self.assertEqual(self.project_named("Corto")["memory"], "")
        self.assertEqual(len([r for r in read_json_lines(log) if r["path"].endswith("/chat/completions")
                              and r["method"] == "POST"]), 3)


if __name__ == "__main__":
    unittest.main()
