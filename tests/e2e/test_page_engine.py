"""Engine controls and the model library in the real window, with the llama-server test double."""

import os
import socket
import subprocess
import unittest

from chat_page import ChatPage
from corvix_e2e import AppSession, CommandError, default_llama_double, require_display, wait_until
from page_driver import PageDriver, choose_file_in_gtk_dialog, read_json_lines, write_model


def setUpModule():
    require_display()


class EngineTest(unittest.TestCase):
    def start(self, **env):
        self.start_log = os.path.join(self.tmp_root, "starts.jsonl")
        env.setdefault("LLAMA_DOUBLE_START_LOG", self.start_log)
        self.app = AppSession(engine=True, env=env).start()
        self.page = PageDriver(self.app)
        self.page.wait_started()
        self.folder = os.path.join(self.app.tmp, "modelos")
        self.alpha = write_model(os.path.join(self.folder, "alpha.gguf"))
        self.beta = write_model(os.path.join(self.folder, "sub", "beta.gguf"))
        return self.page

    def setUp(self):
        import tempfile
        self.tmp_root = tempfile.mkdtemp(prefix="corvix-e2e-engine-")

    def tearDown(self):
        import shutil
        if getattr(self, "app", None):
            self.app.quit()
        shutil.rmtree(self.tmp_root, ignore_errors=True)

    def started_models(self):
        lines = read_json_lines(self.start_log)
        return [line["args"][line["args"].index("-m") + 1] for line in lines]

    def test_start_and_stop(self):
        page = self.start()
        page.set_stored_settings(modelsDirectory=self.folder, lastModelPath=self.alpha)
        page.reload()
        page.click_test_id("engine-button")
        page.wait_text("engine-badge", "Motor activo", timeout=40)
        self.assertEqual(page.text_of("engine-button"), "Detener")
        self.assertIn("Cargado", page.describe())
        self.assertTrue(self.app.llama_server_pids())
        args = read_json_lines(self.start_log)[0]["args"]
        self.assertEqual(args[args.index("--port") + 1], "8080")
        self.assertEqual(args[args.index("-c") + 1], "4096")
        settings = page.settings()
        self.assertEqual(settings["recentModelPaths"], [self.alpha])
        self.assertEqual(settings["lastModelPath"], self.alpha)
        self.assertIsNone(page.text_of("status-box"))
        self.assertEqual(page.value_of("Últimos modelos usados"), self.alpha)

        page.click_test_id("engine-button")
        page.wait_text("engine-badge", "Motor detenido")
        self.assertTrue(wait_until(lambda: not self.app.llama_server_pids(), timeout=20))
        self.assertIsNone(page.text_of("error-box"))

    def test_a_start_that_fails_shows_the_native_text(self):
        page = self.start(LLAMA_DOUBLE_EXIT_CODE="1")
        page.set_stored_settings(modelsDirectory=self.folder, lastModelPath=self.alpha)
        page.reload()
        page.click_test_id("engine-button")
        page.wait("return !!document.querySelector('[data-testid=error-box]')", timeout=40,
                  message="no error after a failed start")
        shown = page.text_of("error-box")
        self.assertEqual(page.text_of("engine-badge"), "Motor detenido")
        self.assertEqual(page.settings()["recentModelPaths"], [])
        with self.assertRaises(CommandError) as caught:
            self.app.invoke("start_llama_server", {
                "modelPath": self.alpha, "mmprojPath": None, "port": 8080, "ctxSize": 4096,
                "nGpuLayers": 99, "threads": 8})
        self.assertEqual(shown, caught.exception.text)

    def test_a_refused_engine_number_shows_the_native_text_and_stays(self):
        page = self.start()
        page.set_stored_settings(modelsDirectory=self.folder, lastModelPath=self.alpha)
        page.reload()
        page.click_button("Ajustes del modelo")
        page.click_button("Avanzado")
        page.type_into("Threads", "2.5")
        page.wait("return document.querySelector('input[aria-label=Threads]').value === '2.5'")
        page.click_test_id("engine-button")
        page.wait("return !!document.querySelector('[data-testid=error-box]')", timeout=40,
                  message="no error for a fractional thread count")
        self.assertTrue(page.text_of("error-box").startswith(
            "invalid args `threads` for command `start_llama_server`: "), page.text_of("error-box"))
        self.assertEqual(page.text_of("engine-badge"), "Motor detenido")
        self.assertFalse(self.app.llama_server_pids())

        # Saving the same draft is refused by the settings record too; the draft stays dirty.
        page.click_button("Guardar")
        page.wait("return document.querySelector('[data-testid=error-box]').textContent"
                  ".includes('update_app_settings')", message="no error for the refused save")
        self.assertEqual(page.value_of("Threads"), "2.5")
        self.assertEqual(page.settings()["threads"], 8)
        self.assertTrue(self.app.execute(
            "return [...document.querySelectorAll('button')].some((b) =>"
            " b.textContent === 'Guardar' && !b.disabled)"))

    def test_switch_dialog(self):
        page = self.start()
        page.set_stored_settings(modelsDirectory=self.folder, lastModelPath=self.alpha,
                                 recentModelPaths=[self.beta])
        page.reload()
        page.click_test_id("engine-button")
        page.wait_text("engine-badge", "Motor activo", timeout=40)
        self.assertEqual(page.settings()["recentModelPaths"], [self.alpha, self.beta])

        page.select("Últimos modelos usados", self.beta)
        page.wait("return !!document.querySelector('[role=dialog]')", message="no switch dialog")
        self.assertIn("Hay un modelo iniciado en este momento.", page.describe())
        page.click_button("Cancelar")
        page.wait("return !document.querySelector('[role=dialog]')")
        self.assertEqual(page.text_of("engine-badge"), "Motor activo")
        self.assertEqual(page.value_of("Modelos en el Directorio Actual"), self.alpha)
        self.assertEqual(self.started_models(), [self.alpha])

        page.select("Últimos modelos usados", self.beta)
        page.wait("return !!document.querySelector('[role=dialog]')", message="no switch dialog")
        page.click_button("Aceptar")
        page.wait("return !document.querySelector('[role=dialog]')")
        page.wait("return document.querySelector('[data-testid=model-title]').textContent"
                  ".startsWith('beta.gguf')", timeout=40, message="the new model was not loaded")
        page.wait_text("engine-badge", "Motor activo", timeout=40)
        self.assertEqual(self.started_models(), [self.alpha, self.beta])
        settings = page.settings()
        self.assertEqual(settings["recentModelPaths"], [self.beta, self.alpha])
        self.assertEqual(settings["modelsDirectory"], os.path.dirname(self.beta))
        self.assertEqual(len(self.app.llama_server_pids()), 1)

    def test_open_a_model_through_the_file_chooser(self):
        page = self.start()
        page.click_button("Abrir modelo")
        choose_file_in_gtk_dialog(self.beta)
        page.wait("const e = document.querySelector('[data-testid=status-box]');"
                  " return !!e && e.textContent === 'Modelo abierto y biblioteca actualizada.'",
                  message="the chosen model was not opened")
        self.assertEqual(page.text_of("model-title"), "beta.gguf - raiz (0.0 GB)")
        settings = page.settings()
        self.assertEqual(settings["modelsDirectory"], os.path.dirname(self.beta))
        self.assertEqual(settings["lastModelPath"], self.beta)

        # A projector file chosen in the dialog is refused and changes nothing.
        projector = write_model(os.path.join(self.folder, "sub", "mmproj-beta.gguf"))
        page.click_button("Abrir modelo")
        choose_file_in_gtk_dialog(projector)
        page.wait("return !!document.querySelector('[data-testid=error-box]')",
                  message="no error for a projector file")
        self.assertEqual(
            page.text_of("error-box"),
            "Ese archivo es un complemento de vision mmproj. Abre el modelo GGUF principal que esta "
            "en la misma carpeta.")
        self.assertEqual(page.settings()["lastModelPath"], self.beta)



def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def zombie_children(pid):
    """Ended children of `pid` that nobody reaped."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] == "Z" and int(fields[1]) == pid:
            found.append(int(entry))
    return found


class ServerLinkTest(unittest.TestCase):
    """Only our own server gets the user's messages, with a key of its own start."""

    def test_a_stranger_on_the_port_gets_nothing(self):
        # Another program holds 8080 first and answers 200 to everything, with or without a key.
        stranger_log = os.path.join(self.enterContext(_TempDir()), "stranger.jsonl")
        stranger = subprocess.Popen(
            [default_llama_double(), "--port", "8080"],
            env=dict(os.environ, LLAMA_DOUBLE_ANSWER_ALL="1", LLAMA_DOUBLE_REQUEST_LOG=stranger_log),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stranger.wait)
        self.addCleanup(stranger.kill)
        self.assertTrue(wait_until(lambda: listening(8080), timeout=20), "the stranger never listened")

        with ChatPage([{"pieces": ["Hola", " de", " verdad"]}]) as chat:
            port, key = chat.app.server_link()
            self.assertNotEqual(port, 8080)
            chat.send("mi secreto")
            chat.wait_answer("Hola de verdad")
            self.assertEqual(len(chat.chat_requests()), 1)
            self.assertEqual(chat.chat_request_headers()[0]["authorization"], "Bearer " + key)
            self.assertFalse(os.path.exists(stranger_log), "the stranger received a request")

            # The key is new, long and random; it is on no command line, in no stored file and in
            # none of the page's files, and the server refuses a request without it.
            self.assertRegex(key, r"^[0-9a-f]{64}$")
            with open(f"/proc/{chat.app.llama_server_pids()[0]}/cmdline", "rb") as f:
                self.assertNotIn(key.encode(), f.read())
            for folder, _, files in os.walk(chat.app.data_dir):
                for name in files:
                    path = os.path.join(folder, name)
                    if not os.path.isfile(path):  # the running copy's hand-over socket
                        continue
                    with open(path, "rb") as f:
                        self.assertNotIn(key.encode(), f.read(), name)
            with open(chat.app.binary, "rb") as f:
                self.assertNotIn(b"vespira", f.read())
            refused = chat.app.execute_async(
                "const [port, done] = arguments;"
                "fetch(`http://127.0.0.1:${port}/props`).then((r) => done(r.status), (e) => done(String(e)));",
                port)
            self.assertEqual(refused, 401)

            # Stopped and started again: another key.
            chat.page.click_test_id("engine-button")
            chat.page.wait_text("engine-badge", "Motor detenido")
            chat.page.click_test_id("engine-button")
            chat.page.wait_text("engine-badge", "Motor activo", timeout=40)
            self.assertNotEqual(chat.app.server_link()[1], key)

    def test_a_server_that_dies_after_it_is_ready(self):
        env = {"LLAMA_DOUBLE_EXIT_AFTER_READY_MS": "3000", "LLAMA_DOUBLE_EXIT_CODE": "9"}
        with ChatPage(env=env) as chat:
            chat.page.wait_text("engine-badge", "Motor detenido", timeout=30)
            self.assertEqual(
                chat.error(),
                "llama-server se detuvo de forma inesperada (codigo: exit code: 9). Inicia el motor "
                "de nuevo para seguir conversando.")
            self.assertEqual(chat.page.text_of("engine-button"), "Iniciar")
            self.assertFalse(chat.app.llama_server_pids())
            self.assertEqual(zombie_children(chat.app.app_pid), [])
            # The next turn is not sent anywhere: the composer cannot send without an engine.
            chat.send("hola")
            self.assertEqual(chat.chat_requests(), [])
            chat.page.click_test_id("engine-button")
            chat.page.wait_text("engine-badge", "Motor activo", timeout=40)


class _TempDir:
    def __enter__(self):
        import tempfile
        self.path = tempfile.mkdtemp(prefix="corvix-e2e-link-")
        return self.path

    def __exit__(self, *exc):
        import shutil
        shutil.rmtree(self.path, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
