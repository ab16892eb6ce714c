"""Helpers for driving the page itself (clicks, selects, typed text) in an AppSession window."""

import json
import os
import subprocess
import time

from corvix_e2e import WebDriverError, wait_until

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
HISTORY_KEY = "quillmere.started-model-history.v1"
# Select everything and delete it, as a user empties a field. WebDriver's "element clear" sets the
# value without the input events the page listens to, so a re-render before the next keys would put
# the old text back under them.
SELECT_ALL = "\ue009a\ue000"
SELECT_ALL_AND_DELETE = SELECT_ALL + "\ue003"
# WebDriver refusals that mean "not clickable yet": sliding in, covered, or just re-rendered.
NOT_YET_CLICKABLE = ("element not interactable", "element click intercepted", "stale element reference",
                     "no such element")


def write_model(path, size=20):
    """A small stand-in model file (the scan reads only names and lengths)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"GGUF" + bytes(max(0, size - 4)))
    return path


def xpath_literal(text):
    if "'" not in text:
        return f"'{text}'"
    return "concat('" + "', \"'\", '".join(text.split("'")) + "')"


class PageDriver:
    """Reads and drives the page of one AppSession through WebDriver."""

    def __init__(self, app):
        self.app = app

    # -- waiting -------------------------------------------------------------------------------

    def _try(self, script, *args):
        try:
            return self.app.execute(script, *args)
        except WebDriverError:  # the page is being replaced (a reload); ask again
            return None

    def wait(self, script, *args, timeout=20.0, message="condition not met"):
        value = wait_until(lambda: self._try(script, *args), timeout=timeout)
        if not value:
            raise AssertionError(f"{message}: {self.describe()}")
        return value

    def describe(self):
        return self.app.execute("return document.body ? document.body.innerText.slice(0, 2000) : ''")

    def wait_started(self, timeout=30.0, wide=True):
        """Waits until the start-up sequence has ended and the workspace is drawn. With `wide`
        the window is first made 1280x900, so that all three columns stand side by side (the
        window opens at 800x600, where the side columns are drawers)."""
        if wide:
            self.resize(1280, 900)
        self.wait(
            "return !!document.querySelector('[data-testid=engine-badge]') &&"
            " !document.body.innerText.includes('Preparando Corvix...')",
            timeout=timeout, message="the workspace was not drawn")
        if self.app.execute("return window.innerWidth") >= 1024:
            self.wait("return !document.querySelector('[data-testid$=-column][inert]')",
                      timeout=timeout, message="the columns stayed drawers")

    def reload(self, timeout=30.0):
        """Loads the page anew (a fresh start-up sequence) and waits for the workspace; the
        window keeps its size."""
        self.app.execute("window.__corvixOldPage = true; location.reload();")
        self.wait("return !window.__corvixOldPage && document.readyState === 'complete'"
                  " && !!window.corvixShell", timeout=timeout, message="the page did not reload")
        self.wait_started(timeout, wide=False)

    def resize(self, width, height):
        """Resizes the window (WebDriver's window rect) and waits until the page sees the size."""
        self.app._request("POST", f"/session/{self.app.session}/window/rect", {"width": width, "height": height})
        self.wait("return window.innerWidth === arguments[0] && window.innerHeight === arguments[1]",
                  width, height, message=f"the window did not become {width}x{height}")

    # -- reading -------------------------------------------------------------------------------

    def text_of(self, test_id):
        return self.app.execute(
            "const e = document.querySelector(`[data-testid=${arguments[0]}]`);"
            " return e ? e.textContent : null;", test_id)

    def wait_text(self, test_id, expected, timeout=20.0):
        self.wait("const e = document.querySelector(`[data-testid=${arguments[0]}]`);"
                  " return !!e && e.textContent === arguments[1];", test_id, expected,
                  timeout=timeout, message=f"{test_id} never read {expected!r}")

    def value_of(self, label):
        return self.app.execute(
            "const e = document.querySelector(`[aria-label=\"${arguments[0]}\"]`);"
            " return e ? e.value : null;", label)

    def has_dialog(self):
        return self.app.execute("return !!document.querySelector('[role=dialog]')")

    def local_storage(self, key):
        return self.app.execute("return window.localStorage.getItem(arguments[0]);", key)

    def settings(self):
        return self.app.invoke("get_app_settings")

    def colour_of(self, test_id):
        return self.app.execute(
            "return getComputedStyle(document.querySelector(`[data-testid=${arguments[0]}]`)).color;",
            test_id)

    # -- acting --------------------------------------------------------------------------------

    def find(self, xpath, timeout=20.0):
        def attempt():
            try:
                answer = self.app._request("POST", f"/session/{self.app.session}/element",
                                           {"using": "xpath", "value": xpath})
                return answer["value"][ELEMENT_KEY]
            except Exception:  # noqa: BLE001 - not there yet
                return None
        element = wait_until(attempt, timeout=timeout)
        if not element:
            raise AssertionError(f"no element {xpath}: {self.describe()}")
        return element

    def click(self, xpath, timeout=20.0):
        """Clicks the element once it can be clicked: an element that is still sliding into view,
        covered for a moment or replaced by a re-render is looked up and clicked again."""
        refusal = None

        def attempt():
            nonlocal refusal
            element = self.find(xpath, timeout=timeout)
            try:
                self.app._request("POST", f"/session/{self.app.session}/element/{element}/click", {})
                return True
            except WebDriverError as e:
                if not any(reason in str(e) for reason in NOT_YET_CLICKABLE):
                    raise
                refusal = e
                return False
        if not wait_until(attempt, timeout=timeout):
            raise AssertionError(f"{xpath} could not be clicked: {refusal}: {self.describe()}")

    def click_button(self, text):
        """Clicks the enabled button whose visible text is exactly `text`."""
        self.click(f"//button[normalize-space(.)={xpath_literal(text)} and not(@disabled)]")

    def click_test_id(self, test_id):
        self.click(f"//*[@data-testid={xpath_literal(test_id)}]")

    def type_into(self, label, text):
        """Replaces the text of the field labelled `label` by typing, as a user does."""
        self.replace_text(self.find(f"//input[@aria-label={xpath_literal(label)}]"), text)

    def replace_text(self, element, text):
        """Selects the whole text of a field and types `text` over it (a number field never passes
        through an empty value). Two commands: WebKitWebDriver drops what follows a released
        modifier in the same one."""
        value = f"/session/{self.app.session}/element/{element}/value"
        self.app._request("POST", value, {"text": SELECT_ALL if text else SELECT_ALL_AND_DELETE})
        if text:
            self.app._request("POST", value, {"text": text})

    def select(self, label, value):
        """Chooses an option of the select labelled `label`, as a user's change does."""
        ok = self.app.execute(
            "const s = document.querySelector(`select[aria-label=\"${arguments[0]}\"]`);"
            " if (!s || s.disabled) return false;"
            " if (![...s.options].some((o) => o.value === arguments[1] && !o.disabled)) return false;"
            " s.value = arguments[1];"
            " s.dispatchEvent(new Event('change', {bubbles: true}));"
            " return true;", label, value)
        if not ok:
            raise AssertionError(f"could not choose {value!r} in {label!r}: {self.describe()}")

    def set_stored_settings(self, **changes):
        """Stores the settings record with `changes` and marks the recent list as already reset."""
        settings = dict(self.settings())
        settings.update(changes)
        self.app.invoke("update_app_settings", {"settings": settings})
        self.app.execute("window.localStorage.setItem(arguments[0], 'true');", HISTORY_KEY)
        return settings


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, check=check).stdout


def choose_file_in_gtk_dialog(path, title="Abrir", timeout=20.0):
    """Waits for the GTK file chooser titled `title`, types `path` into its location entry and
    confirms it."""
    # Only a mapped window takes the focus and the keys; one just created may not be shown yet.
    ids = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", f"^{title}$", check=False).split(),
                     timeout=timeout)
    if not ids:
        raise AssertionError(f"no file chooser titled {title!r} appeared")
    window = ids[-1]

    def closed():
        return not xdotool("search", "--onlyvisible", "--name", f"^{title}$", check=False).split()

    # On a loaded machine the dialog can miss the first keys (typed before its location field
    # took them); then the path is typed anew over whatever the field holds. The keys go to the
    # dialog's own window, so none can reach the page once it has closed.
    for _ in range(3):
        xdotool("windowfocus", "--sync", window, check=False)
        time.sleep(0.3)
        xdotool("key", "--window", window, "ctrl+l", check=False)
        time.sleep(0.3)
        xdotool("key", "--window", window, "ctrl+a", check=False)
        xdotool("type", "--window", window, "--delay", "5", path, check=False)
        time.sleep(0.2)
        xdotool("key", "--window", window, "Return", check=False)
        if wait_until(closed, timeout=timeout / 2):
            return
    raise AssertionError("the file chooser did not close")


def read_json_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]
