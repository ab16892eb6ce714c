"""A Corvix window with a running engine (the llama-server test double) and helpers to chat in it."""

import json
import os
import shutil

from corvix_e2e import AppSession
from page_driver import PageDriver, read_json_lines, write_model, xpath_literal



def bubble_texts(role):
    """A script expression: the texts of the bubbles of `role`, in order (no avatar, no button)."""
    return (f"[...document.querySelectorAll('[data-testid=message-{role}]')]"
            ".map((row) => (row.querySelector('div') || row).innerText)")


class ChatPage:
    """One session: `replies` is the double's reply script (one item per chat request); `seed`,
    when given, is called with the session to store projects, chats and messages before the page
    is loaded with them. With `server` (a real llama-server program) and `model` (a GGUF file
    copied in as the only model) the engine is that server instead of the double; `settings` are
    stored before the start."""

    def __init__(self, replies=None, env=None, seed=None, server=None, model=None, settings=None):
        self.seed = seed
        self.app = AppSession(engine=True, env=dict(env or {}), llama_server=server)
        self.model_source = model
        self.settings = dict(settings or {})
        self.request_log = os.path.join(self.app.tmp, "requests.jsonl")
        self.app.extra_env["LLAMA_DOUBLE_REQUEST_LOG"] = self.request_log
        if replies is not None:
            script = os.path.join(self.app.tmp, "replies.json")
            with open(script, "w") as f:
                json.dump(replies, f)
            self.app.extra_env["LLAMA_DOUBLE_REPLY"] = script
        self.page = PageDriver(self.app)

    def __enter__(self):
        self.app.start()
        try:
            # Wide enough for the three columns side by side.
            self.app._request("POST", f"/session/{self.app.session}/window/rect", {"width": 1400, "height": 900})
            self.page.wait_started()
            folder = os.path.join(self.app.tmp, "modelos")
            if self.model_source:
                os.makedirs(folder)
                model = shutil.copy(self.model_source, os.path.join(folder, "tiny-llama.gguf"))
            else:
                model = write_model(os.path.join(folder, "llama-3.2-3b.gguf"))
            self.model = model
            self.page.set_stored_settings(modelsDirectory=folder, lastModelPath=model, **self.settings)
            if self.seed is not None:
                self.seed(self.app)
            self.page.reload()
            self.page.click_test_id("engine-button")
            self.page.wait_text("engine-badge", "Motor activo", timeout=40)
        except BaseException:
            self.app.quit()
            raise
        return self

    def __exit__(self, *exc):
        self.app.quit()

    # -- acting ---------------------------------------------------------------------------------

    def composer(self):
        return self.page.find("//textarea[@aria-label='Mensaje']")

    def type(self, text):
        """Types into the composer as a user does (\\ue007 is the Enter key)."""
        element = self.composer()
        self.app._request("POST", f"/session/{self.app.session}/element/{element}/value", {"text": text})

    def send(self, text):
        self.type(text + "\ue007")

    def paste(self, text):
        """Puts a text in the composer at once, as a paste does (typing a long text key by key
        takes minutes)."""
        self.app.execute(
            "const area = document.querySelector('textarea[aria-label=Mensaje]');"
            " Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);"
            " area.dispatchEvent(new Event('input', {bubbles: true}));", text)

    def composer_text(self):
        return self.app.execute("return document.querySelector('textarea[aria-label=Mensaje]').value")

    def wait_composer(self, expected, timeout=30.0):
        """Waits until the composer holds `expected`."""
        self.page.wait("return document.querySelector('textarea[aria-label=Mensaje]').value === arguments[0];",
                       expected, timeout=timeout, message=f"the composer does not hold {expected[:60]!r}")

    def click_title(self, title):
        self.page.click(f"//button[@title={xpath_literal(title)}]")

    # -- reading --------------------------------------------------------------------------------

    def bubbles(self, role):
        return [text.strip() for text in self.app.execute("return " + bubble_texts(role))]

    def wait_answer(self, expected, index=-1, timeout=30.0):
        """Waits until the assistant bubble at `index` reads `expected`."""
        self.page.wait(
            "const text = " + bubble_texts("assistant") + ".at(arguments[1]);"
            " return text !== undefined && text.trim() === arguments[0];",
            expected, index, timeout=timeout, message=f"no answer {expected!r}")

    def wait_idle(self, timeout=30.0):
        """Waits until no turn runs ("Enviar" is back)."""
        self.page.find("//button[normalize-space(.)='Enviar']", timeout=timeout)

    def status(self):
        return self.page.text_of("status-box")

    def error(self):
        return self.page.text_of("error-box")

    def chat_requests(self):
        return [json.loads(r["body"]) for r in read_json_lines(self.request_log)
                if r["method"] == "POST" and r["path"] == "/v1/chat/completions"]

    def chat_request_headers(self):
        return [{k.lower(): v for k, v in r["headers"].items()} for r in read_json_lines(self.request_log)
                if r["method"] == "POST" and r["path"] == "/v1/chat/completions"]

    def stored(self):
        """Every stored message of every chat: (chat title, role, content)."""
        rows = []
        for project in self.app.invoke("list_projects"):
            for chat in self.app.invoke("list_chats", {"projectId": project["id"]}):
                for message in self.app.invoke("get_chat_messages", {"chatId": chat["id"]}):
                    rows.append((chat["title"], message["role"], message["content"]))
        return rows
