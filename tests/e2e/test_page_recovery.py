"""A web process that dies (killed here, as a crash in the software graphics driver ends it) leaves
no blank window: the page is loaded again and says so in its error box; a page that keeps dying is
replaced by a message.

WebKitWebDriver deletes its session when the page's process dies, so the window is read after that
from its pixels: the error box's background colour, and the plain message page's."""

import os
import signal
import subprocess
import unittest

from corvix_e2e import AppSession, require_display, wait_until, x_windows
from page_driver import PageDriver

ERROR_BOX = (0xFF, 0xF1, 0xEF)  # the error box's background
SIDEBAR = (0xFB, 0xFA, 0xF6)  # the side columns' background, absent from the message page


def setUpModule():
    require_display()


def web_processes(pid):
    """The live web processes of the application `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    name, rest = f.read().split("(", 1)[1].rsplit(")", 1)
                state, ppid = rest.split()[:2]
                if int(ppid) == pid and name.startswith("WebKitWebProces") and state != "Z":
                    found.append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return found


def colour_pixels(window, colour):
    """How many pixels of the X window show `colour` exactly."""
    raw = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], capture_output=True).stdout
    return sum(1 for pixel in zip(raw[0::3], raw[1::3], raw[2::3]) if pixel == colour)


class PageRecoveryTest(unittest.TestCase):
    def start(self, **session):
        app = AppSession(**session)
        app.start()
        self.addCleanup(app.quit)
        PageDriver(app).wait_started()  # 1280x900: the sidebar with its error box is in view
        window = x_windows("^Corvix$")[0]
        return app, window

    def kill_web_process(self, app):
        processes = wait_until(lambda: web_processes(app.app_pid), timeout=30)
        self.assertTrue(processes, "no web process to end")
        for pid in processes:
            os.kill(pid, signal.SIGKILL)
        # The window loads its page again in a new web process.
        self.assertTrue(wait_until(lambda: set(web_processes(app.app_pid)) - set(processes), timeout=30),
                        "no new web process")
        self.assertTrue(os.path.exists(f"/proc/{app.app_pid}"), "the application ended")

    def test_the_page_comes_back_and_says_so(self):
        app, window = self.start()
        self.assertEqual(colour_pixels(window, ERROR_BOX), 0)
        self.kill_web_process(app)
        self.assertTrue(wait_until(lambda: colour_pixels(window, ERROR_BOX) > 1000, timeout=60, interval=0.5),
                        "the reloaded page shows no error box")
        self.assertGreater(colour_pixels(window, SIDEBAR), 10_000)

    def test_a_page_that_keeps_dying_is_replaced_by_a_message(self):
        app, window = self.start()
        for _ in range(3):
            self.kill_web_process(app)
            self.assertTrue(wait_until(lambda: colour_pixels(window, ERROR_BOX) > 1000, timeout=60, interval=0.5),
                            "the page was not drawn again")
        self.kill_web_process(app)
        # The message page: its background and dark text, no workspace, not a blank window.
        message_page = lambda: (colour_pixels(window, SIDEBAR) == 0  # noqa: E731
                                and colour_pixels(window, (0xF3, 0xEF, 0xE6)) > 100_000
                                and colour_pixels(window, (0x23, 0x1F, 0x16)) > 50)
        self.assertTrue(wait_until(message_page, timeout=60, interval=0.5), "no message page after repeated ends")

    def test_the_server_goes_with_the_page(self):
        # The reloaded page counts the engine as stopped and no longer holds the server's key: the
        # server it started is stopped, so that a start from the new page is not refused.
        app, window = self.start(engine=True)
        model = os.path.join(app.tmp, "model.gguf")
        with open(model, "wb") as f:
            f.write(b"GGUF" + bytes(16))
        started = app.invoke("start_llama_server", {"modelPath": model, "mmprojPath": None, "port": 8080,
                                                    "ctxSize": 2048, "nGpuLayers": 0, "threads": 2})
        self.assertEqual(started["message"], "Servidor iniciado correctamente.")
        self.assertTrue(app.llama_server_pids())
        self.kill_web_process(app)
        self.assertTrue(wait_until(lambda: not app.llama_server_pids(), timeout=30),
                        "the server outlived the page that started it")


if __name__ == "__main__":
    unittest.main()
