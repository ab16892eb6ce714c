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
        answer = self.app.execute_async("""
const done = arguments[0];
const get = async (path) => {
  const r = await fetch(path);
  return { status: r.status, type: r.headers.get("content-type"),
           bytes: Array.from(new Uint8Array(await r.arrayBuffer())) };
};
(async () => {
  const script = document.querySelector("script[type=module]").getAttribute("src");
  const [a, b, missing, js] = await Promise.all([
    get("/logo_corvix.png"), get("/logo_velmora.png"), get("/no/such/page"), get(script)]);
  const text = new TextDecoder().decode(new Uint8Array(missing.bytes));
  done({ same: JSON.stringify(a.bytes) === JSON.stringify(b.bytes), pngType: a.type,
         size: a.bytes.length, missingType: missing.type, missingTitle: text.includes("<title>Corvix</title>"),
         jsType: js.type });
})().catch((e) => done({ error: String(e) }));
""")
        self.assertNotIn("error", answer, answer)
        self.assertTrue(answer["same"])
        self.assertGreater(answer["size"], 1000)
        self.assertEqual(answer["pngType"], "image/png")
        self.assertEqual(answer["missingType"], "text/html")
        self.assertTrue(answer["missingTitle"])
        self.assertEqual(answer["jsType"], "text/javascript")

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
        with tempfile.TemporaryDirectory() as home:
            with open(os.path.join(home, "com.vrek.quillmere"), "w") as f:
                f.write("not a folder")
            result = run_binary({"XDG_DATA_HOME": home})
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertIn("Failed to initialize database", result.stderr)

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
            self.assertEqual(started, "Servidor iniciado correctamente.")
            self.assertTrue(app.llama_server_pids())
            app.close_window()
            self.assertTrue(app.wait_for_exit(timeout=30), "the app did not exit")
            self.assertTrue(wait_until(lambda: not app.llama_server_pids(), timeout=10),
                            "llama-server outlived the app")


if __name__ == "__main__":
    unittest.main()
