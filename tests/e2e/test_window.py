"""The window, its page files, navigation, start-up failures and the end of the process."""

import os
import subprocess
import tempfile
import time
import unittest

from corvix_e2e import (AppSession, CommandError, default_binary, free_port, require_display,
                        wait_until, x_input, x_windows)
from page_driver import choose_file_in_gtk_dialog


def setUpModule():
    require_display()


def run_binary(env_changes, timeout=60):
    env = dict(os.environ)
    for key, value in env_changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return subprocess.run([default_binary()], env=env, capture_output=True, text=True,
                          timeout=timeout)


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = AppSession().start()

    @classmethod
    def tearDownClass(cls):
        cls.app.quit()

    def test_window_and_title(self):
        self.assertEqual(self.app.title(), "Corvix")
        self.assertEqual(self.app.url(), "corvix://localhost/index.html")
        ids = x_windows("^Corvix$")
        self.assertTrue(ids, "no native window titled Corvix")
        geometries = [subprocess.run(["xdotool", "getwindowgeometry", i], capture_output=True,
                                     text=True).stdout for i in ids]
        self.assertTrue(any("Geometry: 800x600" in g for g in geometries), geometries)

    def test_page_files(self):
        # The page's policy lets its script fetch nothing but the inference server, so the files
        # are read the way the page itself uses them: images drawn, a page loaded.
        answer = self.app.execute_async("""
const done = arguments[0];
const pixels = (src) => new Promise((resolve, reject) => {
  const img = new Image();
  img.onload = () => {
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(img, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let sum = 0;
    for (let i = 0; i < data.length; i += 97) sum = (sum * 31 + data[i]) >>> 0;
    resolve({ width: img.naturalWidth, height: img.naturalHeight, sum });
  };
  img.onerror = () => reject(new Error("not loaded: " + src));
  img.src = src;
});
Promise.all([pixels("/logo_corvix.png"), pixels("/logo_velmora.png")])
  .then(([a, b]) => done({ a, b, scriptType: document.querySelector("script[type=module]").type }))
  .catch((e) => done({ error: String(e) }));
""")
        self.assertNotIn("error", answer, answer)
        self.assertEqual(answer["a"], answer["b"])
        self.assertEqual((answer["a"]["width"], answer["a"]["height"]), (1350, 1352))
        self.assertEqual(answer["scriptType"], "module")  # it ran: served as JavaScript
        # A path that is no page file is answered with the entry page.
        self.app.execute("window.location.href = '/no/such/page';")
        self.assertTrue(wait_until(lambda: self.app.url() == "corvix://localhost/no/such/page"
                                   and self.app.title() == "Corvix"
                                   and self.app.execute("return !!document.getElementById('root')")))
        self.app.execute("window.location.href = '/index.html';")
        self.assertTrue(wait_until(lambda: self.app.url() == "corvix://localhost/index.html"))
        self.app.wait_for_page()

    def test_navigation_stays_on_the_app(self):
        for target in ["https://example.com/", "file:///etc/passwd", "about:blank"]:
            with self.subTest(target=target):
                self.app.execute("window.location.href = arguments[0];", target)
                time.sleep(0.5)
                self.assertEqual(self.app.url(), "corvix://localhost/index.html")
        self.assertIsInstance(self.app.invoke("list_projects"), list)

    def test_file_dialog(self):
        model = os.path.join(self.app.tmp, "modelo.GGUF")
        with open(model, "wb") as f:
            f.write(b"GGUF")
        options = {"title": "Elegir modelo", "defaultPath": self.app.tmp,
                   "filters": [{"name": "GGUF", "extensions": ["gguf"]}]}
        # Chosen by typing its path.
        self.app.invoke_nowait("plugin:dialog|open", {"options": options})
        dialog = wait_until(lambda: x_windows("^Elegir modelo$"), timeout=30)
        self.assertTrue(dialog, "no dialog window")
        choose_file_in_gtk_dialog(model, title="Elegir modelo", timeout=30)
        self.assertEqual(self.app.pending_answer(), model)
        # Cancelled.
        self.app.invoke_nowait("plugin:dialog|open", {"options": dict(options, multiple=True)})
        dialog = wait_until(lambda: x_windows("^Elegir modelo$"), timeout=30)
        x_input(dialog[0], ("key", "Escape"))
        self.assertIsNone(self.app.pending_answer())
        self.assertTrue(
            self.app_rejects("plugin:dialog|open", {"options": {"multiple": "yes"}})
            .startswith("invalid args `options` for command `open`: "))

    def app_rejects(self, name, args):
        with self.assertRaises(CommandError) as caught:
            self.app.invoke(name, args)
        return caught.exception.text

    def test_rejections_are_strings(self):
        kind = self.app.execute_async(
            "const done = arguments[0];"
            "window.corvixShell.invoke('nope', {}).catch((e) => done(typeof e + ':' + e));")
        self.assertEqual(kind, "string:Command nope not found")


class StartupFailureTest(unittest.TestCase):
    def test_data_folder_is_a_file(self):
        # The reason is shown in the window; closing it ends the program with 101 (the other
        # failures of the workspace: test_workspace_guards).
        with tempfile.TemporaryDirectory() as home:
            with open(os.path.join(home, "com.vrek.quillmere"), "w") as f:
                f.write("not a folder")
            app = AppSession(data_home=home, record_exit=True).start(wait_page=False)
            try:
                self.assertTrue(wait_until(lambda: "no es una carpeta" in app.execute(
                    "return document.body ? document.body.innerText : ''")))
                app.close_window()
                self.assertEqual(app.exit_status(), 101)
                self.assertIn("Failed to initialize database", app._driver_output())
            finally:
                app.quit(check_policy=False)

    def test_no_display(self):
        with tempfile.TemporaryDirectory() as home:
            result = run_binary({"XDG_DATA_HOME": home, "DISPLAY": None, "WAYLAND_DISPLAY": None})
            self.assertEqual(result.returncode, 101, result.stderr)
            self.assertTrue(result.stderr.strip(), "no message on stderr")
            self.assertFalse(os.path.exists(os.path.join(home, "com.vrek.quillmere")))


class ExitTest(unittest.TestCase):
    def _model(self, folder):
        path = os.path.join(folder, "model.gguf")
        with open(path, "wb") as f:
            f.write(b"GGUF" + bytes(16))
        return path

    def _start_args(self, model):
        return {"modelPath": model, "port": free_port(), "ctxSize": 2048, "nGpuLayers": 0,
                "threads": 2}

    def test_closing_during_a_start_leaves_no_server(self):
        with AppSession(engine=True, env={"LLAMA_DOUBLE_NEVER_READY": "1"}) as app:
            app.invoke_nowait("start_llama_server", self._start_args(self._model(app.tmp)))
            self.assertTrue(wait_until(app.llama_server_pids, timeout=20), "server never started")
            app.close_window()
            self.assertTrue(app.wait_for_exit(timeout=30), "the app did not exit")
            self.assertTrue(wait_until(lambda: not app.llama_server_pids(), timeout=10),
                            "llama-server outlived the app")

    def test_closing_with_a_running_server_leaves_none(self):
        with AppSession(engine=True) as app:
            started = app.invoke("start_llama_server", self._start_args(self._model(app.tmp)))
            self.assertEqual(started["message"], "Servidor iniciado correctamente.")
            self.assertTrue(app.llama_server_pids())
            app.close_window()
            self.assertTrue(app.wait_for_exit(timeout=30), "the app did not exit")
            self.assertTrue(wait_until(lambda: not app.llama_server_pids(), timeout=10),
                            "llama-server outlived the app")


if __name__ == "__main__":
    unittest.main()
