"""Closing the window with its close button (the window manager's WM_DELETE_WINDOW, GTK's
"delete-event"): an edit typed in the project editor within its 700 ms pause is stored before the
program ends, and a page that cannot answer does not keep the window open."""

import os
import signal
import sqlite3
import time
import unittest

from corvix_e2e import AppSession, require_display, wait_until
from test_page_sidebar import SidebarPage


FIELDS = {
    "System prompt": "//label[span[normalize-space(.)='System prompt']]/textarea",
    "Memoria reutilizable": "//textarea[@id='project-memory-field']",
}


def setUpModule():
    require_display()


def page_answers(app):
    """Whether the page runs a script within a second."""
    try:
        app._request("POST", f"/session/{app.session}/execute/sync", {"script": "return 1", "args": []},
                     timeout=1)
        return True
    except OSError:  # timed out
        return False


class WindowCloseTest(unittest.TestCase):
    def start(self):
        app = AppSession().start()
        page = SidebarPage(app)
        page.wait_started()
        return app, page

    def stored_project(self, app, name):
        with sqlite3.connect(os.path.join(app.data_dir, "quillmere.db")) as db:
            return db.execute("SELECT system_prompt, memory FROM projects WHERE name = ?", (name,)).fetchone()

    def test_an_edit_typed_just_before_the_close_is_stored(self):
        for label, text in [("System prompt", "Escrito al cerrar"), ("Memoria reutilizable", "- escrita al cerrar")]:
            with self.subTest(label):
                app, page = self.start()
                try:
                    app.invoke("create_project", {"name": "Plan"})
                    page.reload()
                    page.open_editor()
                    field = page.find(FIELDS[label])
                    app._request("POST", f"/session/{app.session}/element/{field}/value", {"text": text})
                    typed = time.monotonic()
                    app.press_close_button()
                    # Well within the editor's pause: only the close can have stored the edit.
                    self.assertLess(time.monotonic() - typed, 0.4)
                    self.assertTrue(app.wait_for_exit(timeout=20), "the window did not close")
                    expected = ("Escrito al cerrar", "") if label == "System prompt" else ("", "- escrita al cerrar")
                    self.assertEqual(self.stored_project(app, "Plan"), expected)
                finally:
                    app.quit()

    def test_a_page_that_cannot_answer_lets_the_window_close(self):
        for how in ["a script that never yields", "a stopped web process", "a killed web process"]:
            with self.subTest(how):
                app, page = self.start()
                web = app.web_process_pids()
                self.assertTrue(web, "no web process found")
                try:
                    page.open_editor()
                    page.type_in_editor("Nombre", "x")
                    if how == "a script that never yields":
                        app.execute("setTimeout(() => { for (;;) {} }, 100);")
                        self.assertTrue(wait_until(lambda: not page_answers(app)), "the page kept answering")
                    else:
                        for pid in web:
                            os.kill(pid, signal.SIGSTOP if how == "a stopped web process" else signal.SIGKILL)
                    asked = time.monotonic()
                    app.press_close_button()
                    self.assertTrue(app.wait_for_exit(timeout=15), "the window stayed open")
                    # The wait is bounded (2 s); the rest is the program's own end.
                    self.assertLess(time.monotonic() - asked, 10)
                finally:
                    for pid in web:
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except OSError:
                            pass
                    app.quit()


if __name__ == "__main__":
    unittest.main()
