"""The workspace's guards at start, in the real window: one running copy per data folder (a second
start hands over to the first window), start-up failures told in the window before exit code 101
(a damaged, read-only or newer database, a data folder or link of another user), and a chat
deleted for good gone from the database file and its log."""

import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import unittest

from corvix_e2e import AppSession, default_binary, outside_sqlite3, require_display, wait_until, x_windows
from page_driver import PageDriver

FOLDER = "com.vrek.quillmere"
HEADING = "Corvix no puede abrir tus datos"
OTHER_USER = 65534  # nobody


def setUpModule():
    require_display()


def body_text(app):
    return app.execute("return document.body ? document.body.innerText : ''")


def write_database(path, sql):
    db = sqlite3.connect(path)
    db.executescript(sql)
    db.commit()
    db.close()


def read(path):
    with open(path, "rb") as f:
        return f.read()


class GuardsTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="corvix-e2e-guards-")
        self.home = os.path.join(self.root, "data")
        os.makedirs(self.home)
        self.folder = os.path.join(self.home, FOLDER)
        self.sessions = []
        self.immutable = []

    def tearDown(self):
        for session in self.sessions:
            session.quit(check_policy=False)
        for path in self.immutable:
            subprocess.run(["chattr", "-i", path], check=False)
        shutil.rmtree(self.root, ignore_errors=True)

    def session(self, **options):
        app = AppSession(data_home=self.home, **options)
        self.sessions.append(app)
        return app

    def start_second_copy(self, timeout=60):
        """A start from the desktop (no WebDriver) on the same data folder."""
        env = dict(os.environ, XDG_DATA_HOME=self.home)
        return subprocess.run([default_binary()], env=env, capture_output=True, text=True,
                              timeout=timeout)

    def test_a_second_start_hands_over_to_the_first_window(self):
        app = self.session().start()
        PageDriver(app).wait_started()
        project = app.invoke("create_project", {"name": "Alfa"})
        chat = app.invoke("create_chat", {"projectId": project["id"]})  # new and still empty

        windows = wait_until(lambda: x_windows("^Corvix$"))
        self.assertEqual(len(windows), 1, windows)
        subprocess.run(["xdotool", "windowunmap", "--sync", windows[0]], check=True)
        self.assertFalse(x_windows("^Corvix$"))

        trace = os.path.join(self.root, "second.trace")
        strace = shutil.which("strace")
        env = dict(os.environ, XDG_DATA_HOME=self.home)
        command = [default_binary()]
        if strace:
            command = [strace, "-f", "-e", "trace=open,openat,creat", "-o", trace] + command
        second = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        # The first window is shown again and is the only one; the second copy never touched the
        # database (its clean-up would have deleted the empty chat).
        self.assertEqual(wait_until(lambda: x_windows("^Corvix$")), windows)
        if strace:
            with open(trace) as f:
                self.assertNotIn("quillmere.db", f.read())
        self.assertIn(chat["id"], [c["id"] for c in app.invoke("list_chats", {"projectId": project["id"]})])
        message = app.invoke("append_message", {"chatId": chat["id"], "role": "user", "content": "Hola"})
        self.assertEqual(message["chatId"], chat["id"])

    def test_a_killed_copy_blocks_no_later_start(self):
        env = dict(os.environ, XDG_DATA_HOME=self.home)
        killed = subprocess.Popen([default_binary()], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            # It holds the lock and listens once its socket is there, and has opened the database.
            self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(self.folder, "quillmere.sock"))
                                       and os.path.exists(os.path.join(self.folder, "quillmere.db-wal")),
                                       timeout=30))
        finally:
            os.killpg(killed.pid, signal.SIGKILL)
            killed.wait()
        app = self.session().start()
        PageDriver(app).wait_started()
        self.assertEqual(app.invoke("create_project", {"name": "Beta"})["name"], "Beta")
        # The socket the killed copy left was replaced: a later start reaches this window.
        self.assertEqual(self.start_second_copy().returncode, 0)

    def expect_failure_window(self, says):
        """Starts on the prepared data folder: the window shows the reason, and closing it ends the
        program with exit code 101."""
        app = self.session(record_exit=True).start(wait_page=False)
        self.assertTrue(wait_until(lambda: HEADING in body_text(app) and says in body_text(app)),
                        body_text(app))
        self.assertIn("Failed to initialize database", app._driver_output())
        app.close_window()
        self.assertEqual(app.exit_status(), 101)
        return body_text

    def test_start_up_failures_are_told_in_the_window(self):
        database = os.path.join(self.folder, "quillmere.db")

        def not_a_database():
            os.makedirs(self.folder)
            with open(database, "wb") as f:
                f.write(bytes((i * 7919 + 13) % 256 for i in range(8192)))

        def truncated():
            os.makedirs(self.folder)
            write_database(database, "CREATE TABLE t (x TEXT);" + "".join(
                f"INSERT INTO t VALUES ('{i:04d}' || hex(zeroblob(500)));" for i in range(200)))
            with open(database, "r+b") as f:
                f.truncate(3 * 4096 + 100)

        def read_only():
            os.makedirs(self.folder)
            write_database(database, "CREATE TABLE t (x);")
            subprocess.run(["chattr", "+i", database], check=True)
            self.immutable.append(database)

        def newer():
            os.makedirs(self.folder)
            write_database(database, "CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                           " notes TEXT NOT NULL); INSERT INTO projects VALUES (1, 'P', 'datos');"
                           " PRAGMA user_version = 9;")

        def folder_is_a_file():
            with open(self.folder, "w") as f:
                f.write("not a folder")

        cases = [
            ("a file that is not a database", not_a_database, "no es una base de datos", True),
            ("a truncated database", truncated, "dañado", True),
            ("a read-only database", read_only, "solo lectura", True),
            ("a database of a newer version", newer, "versión más nueva de Corvix", True),
            ("a file in the data folder's place", folder_is_a_file, "no es una carpeta", False),
        ]
        for name, prepare, says, check_bytes in cases:
            with self.subTest(name):
                shutil.rmtree(self.folder, ignore_errors=True)
                if os.path.isfile(self.folder):
                    os.remove(self.folder)
                prepare()
                before = read(database) if check_bytes else read(self.folder)
                entries = sorted(os.listdir(self.folder)) if check_bytes else None
                self.expect_failure_window(says)
                if check_bytes:
                    self.assertEqual(read(database), before)
                else:
                    self.assertEqual(read(self.folder), before)
                if name == "a database of a newer version":
                    # Refused before SQLite opened it: not even journal files beside it.
                    self.assertEqual(sorted(os.listdir(self.folder)),
                                     sorted(entries + ["quillmere.lock", "quillmere.sock"]))
                for path in self.immutable:
                    subprocess.run(["chattr", "-i", path], check=False)
                self.immutable.clear()

    def test_a_chat_deleted_for_good_leaves_no_copy_in_the_files(self):
        secret = "MARCADOR-SECRETO-7Q"
        app = self.session(record_exit=True).start()
        page = PageDriver(app)
        page.wait_started()
        project = app.invoke("create_project", {"name": "Alfa"})
        kept = app.invoke("create_chat", {"projectId": project["id"]})
        app.invoke("append_message", {"chatId": kept["id"], "role": "user", "content": "QUEDA-7Q"})
        chat = app.invoke("create_chat", {"projectId": project["id"]})
        for content in (secret + " primera pregunta", "x" * 3000 + secret):
            app.invoke("append_message", {"chatId": chat["id"], "role": "user", "content": content})
        app.invoke("trash_chat", {"chatId": chat["id"]})
        page.reload()

        database = os.path.join(self.folder, "quillmere.db")

        def files():
            return b"".join(read(p) for p in (database, database + "-wal") if os.path.exists(p))

        self.assertIn(secret.encode(), files())
        # A look from outside while the window runs (as a backup tool takes one) changes nothing.
        self.assertEqual(outside_sqlite3(database, "SELECT COUNT(*) FROM messages"), "3")
        page.click_test_id("trash-button")
        page.click("//*[@data-testid='trash-chats']//button[normalize-space(.)='Eliminar definitivo']")
        page.wait_text("status-box", "Chat eliminado definitivamente.")
        self.assertNotIn(secret.encode(), files())
        self.assertIn(b"QUEDA-7Q", files())
        self.assertEqual(outside_sqlite3(database, "SELECT COUNT(*) FROM messages"), "1")
        app.close_window()
        self.assertEqual(app.exit_status(), 0)
        self.assertNotIn(secret.encode(), files())

    @unittest.skipUnless(os.geteuid() == 0, "giving a folder to another user needs root")
    def test_data_folders_and_links_of_another_user(self):
        documents = os.path.join(self.root, "Documentos")
        os.makedirs(documents)
        os.chmod(documents, 0o755)
        with open(os.path.join(documents, "carta.txt"), "w") as f:
            f.write("hola")

        # A link another user placed where the data folder goes, pointing at the user's documents.
        os.symlink(documents, self.folder)
        os.lchown(self.folder, OTHER_USER, OTHER_USER)
        self.expect_failure_window("enlace que puso otro usuario")
        self.assertEqual(os.listdir(documents), ["carta.txt"])
        self.assertEqual(os.stat(documents).st_mode & 0o777, 0o755)

        # A folder another user made there.
        os.remove(self.folder)
        os.makedirs(self.folder)
        os.chown(self.folder, OTHER_USER, OTHER_USER)
        self.expect_failure_window("pertenece a otro usuario")
        self.assertEqual(os.listdir(self.folder), [])

        # The user's own link in a folder anyone may write in, without the sticky bit: another user
        # could swap it between its check and its use, so it is refused as theirs.
        shutil.rmtree(self.folder)
        os.symlink(documents, self.folder)
        os.chmod(self.home, 0o777)
        self.expect_failure_window("enlace que puso otro usuario")
        self.assertEqual(os.listdir(documents), ["carta.txt"])
        self.assertEqual(os.stat(documents).st_mode & 0o777, 0o755)

        # The same link in the user's own folder is followed, as ever.
        os.chmod(self.home, 0o755)
        app = self.session().start()
        PageDriver(app).wait_started()
        app.invoke("create_project", {"name": "Gamma"})
        self.assertTrue(os.path.isfile(os.path.join(documents, "quillmere.db")))
        self.assertEqual(os.stat(documents).st_mode & 0o777, 0o700)


if __name__ == "__main__":
    unittest.main()
