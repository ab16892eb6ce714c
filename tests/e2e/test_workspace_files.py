"""The user's workspace on disk across restarts of the real window: owner-only files, a trash that
survives the start-up clean-up, outside readers and backups while the window runs, and a model scan
through a maze of folder links."""

import os
import signal
import sqlite3
import stat
import tempfile
import unittest

from corvix_e2e import AppSession, outside_sqlite3, require_display


def setUpModule():
    require_display()


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class WorkspaceFilesTest(unittest.TestCase):
    def test_private_files_and_the_trash_survive_restarts(self):
        old_mask = os.umask(0o022)  # the usual mask, which left the files readable by all
        try:
            with tempfile.TemporaryDirectory(prefix="corvix-e2e-home-") as home:
                env = {"XDG_DATA_HOME": home}
                folder = os.path.join(home, "com.vrek.quillmere")
                db = os.path.join(folder, "quillmere.db")
                with AppSession(env=env) as app:
                    project = app.invoke("create_project", {"name": "En blanco"})
                    chat = app.invoke("create_chat", {"projectId": project["id"]})
                    app.invoke("append_message", {"chatId": chat["id"], "role": "user", "content": "hola"})
                    app.invoke("trash_chat", {"chatId": chat["id"]})
                    # A look from outside, as a user's script takes one, changes none of it.
                    self.assertEqual(outside_sqlite3(db, "SELECT COUNT(*) FROM messages"), "1")
                    app.invoke("append_message", {"chatId": chat["id"], "role": "user", "content": "otra"})
                    self.assertEqual((mode(folder), mode(db)), (0o700, 0o600))
                    for companion in ["-wal", "-shm"]:
                        self.assertEqual(mode(db + companion), 0o600, companion)
                    app.close_window()
                    self.assertTrue(app.wait_for_exit())

                # An older install left them open: the next start closes them, and the blank
                # project whose only chat is in the trash is still there with the chat.
                os.chmod(folder, 0o755)
                os.chmod(db, 0o644)
                with AppSession(env=env) as app:
                    self.assertEqual((mode(folder), mode(db)), (0o700, 0o600))
                    trash = app.invoke("get_trash_contents")
                    self.assertEqual([c["id"] for c in trash["chats"]], [chat["id"]])
                    self.assertEqual([m["content"] for m in app.invoke("get_chat_messages", {"chatId": chat["id"]})],
                                     ["hola", "otra"])
                    self.assertEqual([p["id"] for p in app.invoke("list_projects")], [project["id"]])
        finally:
            os.umask(old_mask)

    def test_outside_reads_and_backups_while_running_lose_nothing(self):
        with tempfile.TemporaryDirectory(prefix="corvix-e2e-home-") as home:
            db = os.path.join(home, "com.vrek.quillmere", "quillmere.db")
            backup = os.path.join(home, "copia.db")
            chats, messages = [], []

            def exchange(app, chat):
                for role, content in [("user", "pregunta"), ("assistant", "respuesta")]:
                    message = app.invoke("append_message", {"chatId": chat["id"], "role": role, "content": content})
                    messages.append(message["id"])

            def stored(path, table):
                with sqlite3.connect(path) as database:
                    return [row[0] for row in database.execute(f"SELECT id FROM {table} ORDER BY id")]

            with AppSession(env={"XDG_DATA_HOME": home}) as app:
                project = app.invoke("create_project", {"name": "Copias"})
                chats.append(app.invoke("create_chat", {"projectId": project["id"]})["id"])
                exchange(app, {"id": chats[0]})
                # A count and a backup from outside while the window runs, as users' tools take them.
                self.assertEqual(outside_sqlite3(db, "SELECT COUNT(*) FROM messages"), "2")
                self.assertEqual(outside_sqlite3(db, f".backup '{backup}'"), "")
                backed_up = list(messages)
                for _ in range(3):
                    chats.append(app.invoke("create_chat", {"projectId": project["id"]})["id"])
                    exchange(app, {"id": chats[-1]})
                    self.assertEqual(outside_sqlite3(db, "SELECT COUNT(*) FROM messages"), str(len(messages)))
                self.assertTrue(os.path.exists(db + "-wal"))
                # The page lists what was written, then the program is killed without closing.
                self.assertEqual(sorted(c["id"] for c in app.invoke("list_chats", {"projectId": project["id"]})),
                                 chats)
                os.kill(app.app_pid, signal.SIGKILL)
                self.assertTrue(app.wait_for_exit(), "the window outlived SIGKILL")

            self.assertEqual(stored(backup, "messages"), backed_up)
            self.assertEqual(stored(db, "chats"), chats)
            self.assertEqual(stored(db, "messages"), messages)

    def test_a_maze_of_folder_links_gives_each_model_once(self):
        with tempfile.TemporaryDirectory(prefix="corvix-e2e-maze-") as root:
            # 18 folders, each with two links to the next, the last with a model and a link back:
            # 2^18 ways to one file. And a link to the top of the file system.
            for level in range(18):
                os.makedirs(os.path.join(root, "chain", f"l{level}"))
                for name in ["a", "b"]:
                    os.symlink(f"../l{level + 1}", os.path.join(root, "chain", f"l{level}", name))
            os.makedirs(os.path.join(root, "chain", "l18"))
            with open(os.path.join(root, "chain", "l18", "m.gguf"), "wb") as f:
                f.write(b"GGUF")
            os.symlink("../l0", os.path.join(root, "chain", "l18", "back"))
            os.symlink("/", os.path.join(root, "chain", "disk"))
            with AppSession() as app:
                models = app.invoke("scan_gguf_models", {"folderPath": os.path.join(root, "chain")})
        # Found once, under its real folder.
        self.assertEqual([m["relativePath"] for m in models], ["l18/m.gguf"])


if __name__ == "__main__":
    unittest.main()
