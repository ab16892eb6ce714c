"""Every command through window.corvixShell.invoke in the running window, with its decoding errors."""

import json
import os
import sqlite3
import tempfile
import unittest

from corvix_e2e import AppSession, CommandError, free_port, require_display


def setUpModule():
    require_display()


class CommandsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = AppSession(engine=True).start()
        cls.files = tempfile.TemporaryDirectory(prefix="corvix-e2e-models-")

    @classmethod
    def tearDownClass(cls):
        cls.app.quit()
        cls.files.cleanup()

    def invoke(self, name, args=None, **kw):
        return self.app.invoke(name, args, **kw)

    def rejects(self, name, args=None, **kw):
        with self.assertRaises(CommandError) as caught:
            self.app.invoke(name, args, **kw)
        return caught.exception.text

    def test_names_match_exactly(self):
        for name in ["List_projects", "list_projects ", "LIST_PROJECTS", "", "listprojects"]:
            with self.subTest(name=name):
                self.assertEqual(self.rejects(name), f"Command {name} not found")
        self.assertIn("Ana", self.invoke("greet", {"name": "Ana"}))

    def test_projects(self):
        project = self.invoke("create_project", {"name": "  Alfa  ", "ignored": [1, 2]})
        self.assertEqual(project.key_order,
                         ["id", "name", "systemPrompt", "memory", "createdAt", "updatedAt"])
        self.assertEqual(project["name"], "Alfa")
        pid = project["id"]
        self.assertIn(pid, [p["id"] for p in self.invoke("list_projects")])
        self.assertEqual(self.rejects("create_project", {"name": "   "}),
                         "El proyecto debe tener un nombre.")

        updated = self.invoke("update_project", {"projectId": pid, "name": "Beta",
                                                 "systemPrompt": "Sé breve.", "memory": "m"})
        self.assertEqual((updated["name"], updated["systemPrompt"], updated["memory"]),
                         ("Beta", "Sé breve.", "m"))
        # The first argument in decoding order is reported.
        self.assertEqual(
            self.rejects("update_project", {"projectId": pid, "systemPrompt": ""}),
            "invalid args `name` for command `update_project`: "
            "command update_project missing required key name")

        self.assertIsInstance(self.invoke("trash_project", {"projectId": pid}), str)
        self.assertNotIn(pid, [p["id"] for p in self.invoke("list_projects")])
        trash = self.invoke("get_trash_contents")
        self.assertEqual(trash.key_order, ["projects", "chats"])
        self.assertIn(pid, [p["id"] for p in trash["projects"]])
        self.assertIsInstance(self.invoke("delete_project_forever", {"projectId": pid}), str)
        self.assertNotIn(pid, [p["id"] for p in self.invoke("get_trash_contents")["projects"]])

    def test_parallel_calls_each_get_their_answer(self):
        answer = self.app.execute_async("""
const done = arguments[0];
const names = Array.from({length: 40}, (_, i) => "Paralelo " + i);
Promise.all(names.map((name) => window.corvixShell.invoke("create_project", {name})))
  .then((projects) => done(projects.map((p) => p.name)), (e) => done("error: " + e));
""")
        self.assertEqual(answer, [f"Paralelo {i}" for i in range(40)])

    def test_id_arguments(self):
        for bad in ["5", 5.5, True, None, 9.3e18]:
            with self.subTest(projectId=bad):
                text = self.rejects("list_chats", {"projectId": bad})
                self.assertTrue(
                    text.startswith("invalid args `projectId` for command `list_chats`: "), text)
        self.assertEqual(self.invoke("list_chats", {"projectId": -1}), [])
        self.assertEqual(
            self.rejects("list_chats", {}),
            "invalid args `projectId` for command `list_chats`: "
            "command list_chats missing required key projectId")

    def test_bytes_payload_and_non_object_args(self):
        text = self.app.execute_async(
            "const done = arguments[0];"
            "window.corvixShell.invoke('list_chats', new Uint8Array([1, 2])).then("
            "  () => done('resolved'), (e) => done(e));")
        self.assertEqual(
            text, "invalid args `projectId` for command `list_chats`: command list_chats expected "
                  "a value for key projectId but the IPC call used a bytes payload")
        self.assertIn("missing required key projectId",
                      self.rejects("list_chats", ["projectId"]))
        # Without arguments the call carries an empty object.
        self.assertIsInstance(self.invoke("list_projects", omit_args=True), list)

    def test_chats_and_messages(self):
        pid = self.invoke("create_project", {"name": "Chats"})["id"]
        other = self.invoke("create_project", {"name": "Otro"})["id"]
        untitled = self.invoke("create_chat", {"projectId": pid})
        nulled = self.invoke("create_chat", {"projectId": pid, "title": None})
        self.assertEqual(untitled.key_order,
                         ["id", "projectId", "title", "createdAt", "updatedAt", "messageCount"])
        self.assertEqual(untitled["title"], nulled["title"])
        self.assertTrue(self.rejects("create_chat", {"projectId": pid, "title": 5})
                        .startswith("invalid args `title` for command `create_chat`: "))

        chat = untitled["id"]
        message = self.invoke("append_message",
                              {"chatId": chat, "role": "user", "content": "Hola " * 20})
        self.assertEqual(message.key_order, ["id", "chatId", "role", "content", "createdAt"])
        self.invoke("append_message", {"chatId": chat, "role": "assistant", "content": "¡Hola!"})
        self.assertEqual([m["role"] for m in self.invoke("get_chat_messages", {"chatId": chat})],
                         ["user", "assistant"])
        titled = [c for c in self.invoke("list_chats", {"projectId": pid}) if c["id"] == chat][0]
        self.assertTrue(titled["title"].endswith("..."))
        self.assertEqual(titled["messageCount"], 2)

        self.assertEqual(
            self.rejects("rename_chat", {"chatId": chat}),
            "invalid args `title` for command `rename_chat`: "
            "command rename_chat missing required key title")
        self.assertEqual(self.invoke("rename_chat", {"chatId": chat, "title": " Nuevo "})["title"],
                         "Nuevo")
        moved = self.invoke("move_chat_to_project", {"chatId": chat, "projectId": other})
        self.assertEqual(moved["projectId"], other)

        self.assertIsInstance(self.invoke("trash_chat", {"chatId": nulled["id"]}), str)
        self.assertIn(nulled["id"], [c["id"] for c in self.invoke("get_trash_contents")["chats"]])
        self.assertIsInstance(self.invoke("delete_chat_forever", {"chatId": nulled["id"]}), str)
        self.invoke("trash_chat", {"chatId": chat})
        self.assertIsInstance(self.invoke("empty_trash"), str)
        self.assertEqual(self.invoke("get_trash_contents")["chats"], [])

    def test_settings(self):
        settings = self.invoke("get_app_settings")
        self.assertEqual(settings.key_order[:3],
                         ["modelsDirectory", "lastModelPath", "recentModelPaths"])
        changed = dict(settings, temperature=0.2, threads=3)
        saved = self.invoke("update_app_settings", {"settings": changed})
        self.assertEqual((saved["temperature"], saved["threads"]), (0.2, 3))
        self.assertEqual(self.invoke("get_app_settings")["threads"], 3)
        self.assertTrue(self.rejects("update_app_settings", {"settings": "x"})
                        .startswith("invalid args `settings` for command `update_app_settings`: "))

    def test_models_and_memory(self):
        folder = os.path.join(self.files.name, "scan")
        os.makedirs(os.path.join(folder, "sub"))
        for name in ["sub/qwen-7b.gguf", "sub/mmproj-qwen-7b.gguf", "notes.txt"]:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"GGUF" + bytes(16))
        models = self.invoke("scan_gguf_models", {"folderPath": folder})
        self.assertEqual([m["relativePath"] for m in models], ["sub/qwen-7b.gguf"])
        self.assertTrue(models[0]["hasVision"])
        self.assertEqual(self.rejects("scan_gguf_models", {"folderPath": ""}),
                         "Ruta invalida o no es un directorio")

        info = self.invoke("get_system_info")
        self.assertIsInstance(info, str)
        self.assertEqual(list(json.loads(info)), ["total_ram_gb", "free_ram_gb"])

    def test_server_arguments_and_start_stop(self):
        model = os.path.join(self.files.name, "model.gguf")
        with open(model, "wb") as f:
            f.write(b"GGUF" + bytes(16))
        base = {"modelPath": "/no/such/model.gguf", "mmprojPath": None, "port": 8080,
                "ctxSize": 2048, "nGpuLayers": 0, "threads": 2}
        for port in [65536, -1, "8080", 80.5]:
            with self.subTest(port=port):
                text = self.rejects("start_llama_server", dict(base, port=port))
                self.assertTrue(
                    text.startswith("invalid args `port` for command `start_llama_server`: "), text)
        self.assertTrue(self.rejects("start_llama_server", dict(base, ctxSize=4294967296))
                        .startswith("invalid args `ctxSize` "))
        # In range: decoding passes and the body answers for the missing model.
        for changed in [{"port": 65535}, {"threads": 0}]:
            with self.subTest(**changed):
                text = self.rejects("start_llama_server", dict(base, **changed))
                self.assertFalse(text.startswith("invalid args"), text)

        self.assertEqual(self.rejects("stop_llama_server"), "El servidor no estaba en ejecución.")
        started = self.invoke("start_llama_server", dict(base, modelPath=model, port=free_port()))
        self.assertEqual(list(started), ["message", "port", "apiKey", "serverId"])
        self.assertEqual(started["message"], "Servidor iniciado correctamente.")
        self.assertTrue(self.app.llama_server_pids())
        self.assertEqual(self.invoke("stop_llama_server"), "Servidor detenido.")

    def test_plugins(self):
        self.assertEqual(self.rejects("plugin:opener|open_path", {"path": "/etc"}),
                         "Command plugin:opener|open_path not allowed by ACL")
        self.assertEqual(self.rejects("plugin:shell|execute", {}),
                         "Command plugin:shell|execute not allowed by ACL")
        for url in ["file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/"]:
            with self.subTest(url=url):
                self.assertEqual(self.rejects("plugin:opener|open_url", {"url": url}),
                                 f"Not allowed to open url {url}")
        # Plug-in arguments are read by the commands' own reader, with its texts.
        for command, args, text in [
            ("plugin:opener|open_url", {},
             "invalid args `url` for command `open_url`: command open_url missing required key url"),
            ("plugin:opener|open_url", {"url": 5},
             "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"),
            ("plugin:dialog|open", {"options": {"multiple": "yes"}},
             "invalid args `options` for command `open`: invalid type: string \"yes\", "
             "expected a boolean"),
            ("plugin:dialog|open", {"options": {"filters": [{"name": "GGUF", "extensions": [1]}]}},
             "invalid args `options` for command `open`: invalid type: integer `1`, "
             "expected a string"),
            ("plugin:dialog|open", {"options": []},
             "invalid args `options` for command `open`: invalid type: sequence, expected a map"),
        ]:
            with self.subTest(command=command, args=args):
                self.assertEqual(self.rejects(command, args), text)
        # An https address passes the scope; with no browser installed the launch itself may fail.
        try:
            self.invoke("plugin:opener|open_url", {"url": "https://example.com/"})
        except CommandError as e:
            self.assertTrue(e.text.startswith("Failed to open url https://example.com/"), e.text)

    def test_database_file(self):
        path = os.path.join(self.app.data_dir, "quillmere.db")
        self.assertTrue(os.path.isfile(path))
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
            self.assertEqual(db.execute("PRAGMA journal_mode").fetchone()[0], "wal")
            tables = {r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table'")}
        self.assertLessEqual({"app_settings", "projects", "chats", "messages"}, tables)


if __name__ == "__main__":
    unittest.main()
