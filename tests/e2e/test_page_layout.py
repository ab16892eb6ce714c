"""The workspace's layout in the real window: resizable columns, drawers on a narrow window,
collapsible sections, the welcome panel and its information dialogs.

Each state is saved as a screenshot under the build folder (e2e-screenshots/), or under
CORVIX_E2E_SCREENSHOTS when set, so that a person can look at the page without running it."""

import json
import os
import stat
import unittest

from corvix_e2e import AppSession, default_binary, require_display, wait_until
from page_driver import ELEMENT_KEY, PageDriver, write_model, xpath_literal

DOWNLOAD_URL = os.environ.get("CORVIX_DOWNLOAD_URL") or "https://corvix.vrek.dev/descargas"


def screenshot_dir():
    folder = os.environ.get("CORVIX_E2E_SCREENSHOTS") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(default_binary())))),
        "e2e-screenshots")
    os.makedirs(folder, exist_ok=True)
    return folder


def setUpModule():
    require_display()


COLUMNS = """
const root = document.querySelector('[data-testid=workspace]');
const width = (id) => Math.round(document.querySelector(`[data-testid=${id}]`).getBoundingClientRect().width);
const style = getComputedStyle(root);
return JSON.stringify({
  sidebarVar: style.getPropertyValue('--sidebar-width').trim(),
  inspectorVar: style.getPropertyValue('--inspector-width').trim(),
  sidebar: width('sidebar-column'),
  inspector: width('inspector-column'),
  window: window.innerWidth,
  cursor: document.body.style.cursor,
  userSelect: document.body.style.userSelect,
});
"""

DRAWERS = """
const rect = (id) => document.querySelector(`[data-testid=${id}]`).getBoundingClientRect();
const inView = (r) => r.right > 1 && r.left < window.innerWidth - 1;
const s = rect('sidebar-column'), i = rect('inspector-column');
return JSON.stringify({
  sidebarInView: inView(s), inspectorInView: inView(i),
  sidebar: Math.round(s.width), inspector: Math.round(i.width),
  backdrop: !!document.querySelector('[data-testid=drawer-backdrop]'),
  handles: [...document.querySelectorAll('[role=separator]')].filter((e) => e.offsetParent !== null).length,
});
"""


class PageLayoutTest(unittest.TestCase):
    def setUp(self):
        self.app = AppSession().start()
        self.page = PageDriver(self.app)
        self.page.wait_started()

    def tearDown(self):
        self.app.quit()

    # -- helpers -------------------------------------------------------------------------------

    def shot(self, name):
        # Two frames, so that what the page shows now has been painted.
        self.app.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](true)))",
                               timeout=10)
        self.app.screenshot(os.path.join(screenshot_dir(), f"layout-{name}.png"))

    def resize(self, width, height):
        self.page.resize(width, height)
        if width >= 1024:  # the page has taken the wide layout: no column is left out of reach
            self.page.wait("return !document.querySelector('[data-testid$=-column][inert]')",
                           message="the columns stayed drawers")
        else:  # the columns slide out as they turn into drawers
            self.drawers(handles=0)

    def columns(self):
        return json.loads(self.app.execute(COLUMNS))

    def settled_columns(self, check):
        """The columns once `check` holds for them: a drag's moves, its release and a window resize
        reach the page's events and are drawn a little later than WebDriver answers."""
        return wait_until(lambda: (lambda c: c if check(c) else None)(self.columns())) or self.columns()

    def drawers(self, **expected):
        """The drawers once nothing slides and the `expected` values hold (or, when they never do,
        as they are, for the test's assertion to report). A drawer slides for 300 ms, and on a
        loaded machine its slide may start well after the click that opened it has returned, so
        only the awaited state tells that the click has been handled."""
        def settled():
            raw = self.page._try("if (document.getAnimations().some((a) => a.playState === 'running'))"
                                 " return null;" + DRAWERS)
            state = json.loads(raw) if raw else None
            return state if state and all(state[k] == v for k, v in expected.items()) else None
        return wait_until(settled) or json.loads(self.app.execute(DRAWERS))

    def wait_columns(self, sidebar, inspector):
        self.page.wait(
            "const r = (id) => Math.round(document.querySelector(`[data-testid=${id}]`)"
            ".getBoundingClientRect().width); return r('sidebar-column') === arguments[0]"
            " && r('inspector-column') === arguments[1];", sidebar, inspector,
            message=f"the columns never became {sidebar} and {inspector}: {self.columns()}")

    def pointer(self, *steps):
        self.app._request("POST", f"/session/{self.app.session}/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": list(steps)}]})

    def press_handle(self, panel):
        element = self.page.find(f"//*[@data-testid='{panel}-handle']")
        self.pointer({"type": "pointerMove", "duration": 0, "origin": {ELEMENT_KEY: element}, "x": 0, "y": 0},
                     {"type": "pointerDown", "button": 0})

    def move_by(self, dx):
        self.pointer({"type": "pointerMove", "duration": 120, "origin": "pointer", "x": dx, "y": 0})

    def release(self):
        self.pointer({"type": "pointerUp", "button": 0})

    def drag(self, panel, dx):
        self.press_handle(panel)
        self.move_by(dx)
        self.release()

    def section_button(self, title):
        return f"//button[@aria-expanded and normalize-space(.)={xpath_literal(title)}]"

    def expanded(self, title):
        return self.app.execute(
            "return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue"
            ".getAttribute('aria-expanded')", self.section_button(title))

    def wait_expanded(self, title, value):
        wait_until(lambda: self.expanded(title) == value)
        self.assertEqual(self.expanded(title), value, title)

    # -- wide window ---------------------------------------------------------------------------

    def test_wide_window_columns_drag_within_their_bounds(self):
        columns = self.columns()
        self.assertEqual((columns["sidebarVar"], columns["inspectorVar"]), ("272px", "340px"))
        self.assertEqual((columns["sidebar"], columns["inspector"]), (272, 340))
        self.assertEqual(self.drawers(handles=2)["handles"], 2)
        self.shot("wide-1280")

        # Left handle: within the bounds, then far beyond both ends.
        self.drag("sidebar", 50)
        self.wait_columns(322, 340)
        self.assertEqual(self.columns()["sidebarVar"], "322px")
        self.drag("sidebar", 600)
        self.wait_columns(360, 340)
        self.drag("sidebar", -300)
        self.wait_columns(228, 340)

        # Right handle: dragging to the left widens it, up to 460; to the right it stops at 300.
        self.drag("inspector", -60)
        self.wait_columns(228, 400)
        self.drag("inspector", -500)
        self.wait_columns(228, 460)
        self.shot("wide-dragged")
        self.drag("inspector", 300)
        self.wait_columns(228, 300)
        columns = self.columns()
        self.assertEqual((columns["cursor"], columns["userSelect"]), ("", ""))

        # With the right column at 460 on a 1300 px window the left one cannot pass 280.
        self.resize(1300, 900)
        self.drag("inspector", -500)
        self.wait_columns(228, 460)
        self.drag("sidebar", 300)
        self.wait_columns(280, 460)

        # Every page load starts from the default widths.
        self.resize(1280, 900)
        self.page.reload()
        self.wait_columns(272, 340)

    def test_resizing_fits_the_columns(self):
        for width, sidebar, inspector in [(1200, 272, 340), (1100, 240, 300), (1024, 228, 300)]:
            with self.subTest(width=width):
                self.page.reload()
                self.resize(width, 900)
                self.wait_columns(sidebar, inspector)
        self.shot("wide-1024")
        centre = self.app.execute("return Math.round(document.querySelector('main').getBoundingClientRect().width)")
        self.assertEqual(centre, 1024 - 228 - 300 - 24)

    def test_a_window_resized_during_a_drag(self):
        self.press_handle("sidebar")
        self.move_by(60)
        self.wait_columns(332, 340)
        self.resize(1100, 900)
        self.move_by(200)
        self.release()
        columns = self.settled_columns(lambda c: c["sidebar"] + c["inspector"] <= 1100 - 560 and c["cursor"] == "")
        self.assertGreaterEqual(columns["sidebar"], 228)
        self.assertGreaterEqual(columns["inspector"], 300)
        self.assertLessEqual(columns["sidebar"] + columns["inspector"], 1100 - 560)
        self.assertEqual((columns["cursor"], columns["userSelect"]), ("", ""))

        # A drag cut short by the window turning narrow leaves no resize cursor behind.
        self.press_handle("inspector")
        self.move_by(-20)
        self.resize(900, 800)
        self.release()
        columns = self.settled_columns(lambda c: c["cursor"] == "" and c["userSelect"] == "")
        self.assertEqual((columns["cursor"], columns["userSelect"]), ("", ""))

    # -- narrow window -------------------------------------------------------------------------

    def test_narrow_window_drawers(self):
        self.resize(900, 800)
        state = self.drawers(handles=0, sidebarInView=False, inspectorInView=False, backdrop=False)
        self.assertEqual(state["handles"], 0)
        self.assertFalse(state["sidebarInView"] or state["inspectorInView"] or state["backdrop"])
        self.shot("narrow-900")

        self.page.click_button("Workspace")
        state = self.drawers(sidebarInView=True, backdrop=True)
        self.assertTrue(state["sidebarInView"] and state["backdrop"])
        self.assertFalse(state["inspectorInView"])
        self.assertEqual(state["sidebar"], 300)
        self.shot("narrow-sidebar-drawer")

        # A prompt opened from inside the drawer covers the whole window, not just the drawer.
        self.page.click_button("Proyecto")
        self.page.click("//button[@title='Acciones del proyecto']")
        self.page.click("//button[@role='menuitem' and normalize-space(.)='Editar nombre']")
        self.page.wait("return !!document.getElementById('rename-prompt-field')", message="no rename prompt")
        overlay = json.loads(self.app.execute(
            "const r = document.querySelector('[role=dialog]').parentElement.getBoundingClientRect();"
            " return JSON.stringify([r.left, r.top, r.width, r.height]);"))
        self.assertEqual(overlay, [0, 0, 900, 800])
        self.shot("narrow-rename-prompt")
        self.page.click_button("Cancelar")
        self.page.wait("return !document.getElementById('rename-prompt-field')", message="the prompt stayed")

        # Choosing a project in the drawer closes it; so does its close button.
        self.page.click("//div[@data-testid='project-row']/button[1]")
        state = self.drawers(sidebarInView=False, backdrop=False)
        self.assertFalse(state["sidebarInView"] or state["backdrop"])
        self.page.click_button("Workspace")
        self.assertTrue(self.drawers(sidebarInView=True)["sidebarInView"])
        self.page.click("//*[@data-testid='sidebar-column']//button[@title='Cerrar panel']")
        state = self.drawers(sidebarInView=False, backdrop=False)
        self.assertFalse(state["sidebarInView"] or state["backdrop"])

        self.page.click_button("Parámetros")
        state = self.drawers(inspectorInView=True, backdrop=True)
        self.assertTrue(state["inspectorInView"] and state["backdrop"])
        self.assertEqual(state["inspector"], 320)
        self.shot("narrow-inspector-drawer")
        # The backdrop closes both; the drawer's own close button does the same.
        self.page.click("//button[@aria-label='Cerrar paneles']")
        state = self.drawers(inspectorInView=False, backdrop=False)
        self.assertFalse(state["inspectorInView"] or state["backdrop"])
        self.page.click_button("Parámetros")
        self.assertTrue(self.drawers(inspectorInView=True)["inspectorInView"])
        self.page.click("//*[@data-testid='inspector-column']//button[@title='Cerrar panel']")
        self.assertFalse(self.drawers(inspectorInView=False)["inspectorInView"])

        # Widening past 1024 px closes an open drawer and shows the columns again.
        self.page.click_button("Workspace")
        self.assertTrue(self.drawers(sidebarInView=True)["sidebarInView"])
        self.resize(1280, 900)
        self.wait_columns(272, 340)
        self.assertFalse(self.drawers(backdrop=False)["backdrop"])
        self.resize(900, 800)
        state = self.drawers(sidebarInView=False, inspectorInView=False)
        self.assertFalse(state["sidebarInView"] or state["inspectorInView"])

    def test_a_very_small_window_keeps_everything_reachable(self):
        self.resize(520, 700)
        reach = """
const inside = (e) => { const r = e.getBoundingClientRect();
  return r.left >= 0 && r.right <= window.innerWidth + 0.5 && r.width > 0; };
const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
return JSON.stringify({workspace: inside(button('Workspace')), parametros: inside(button('Parámetros')),
  guardar: inside(button('Guardar'))});"""
        self.assertEqual(json.loads(self.app.execute(reach))["workspace"], True)
        self.assertEqual(json.loads(self.app.execute(reach))["parametros"], True)
        self.page.click_button("Parámetros")
        state = self.drawers(inspectorInView=True)
        self.assertEqual(state["inspector"], 320)
        # The drawer's header wraps its buttons once its fonts and widths have settled.
        self.assertTrue(wait_until(lambda: json.loads(self.app.execute(reach))["guardar"]),
                        f"'Guardar' out of reach: {self.drawers()}")
        self.shot("small-520-inspector")
        self.page.click("//*[@data-testid='inspector-column']//button[@title='Cerrar panel']")
        self.drawers(inspectorInView=False)
        self.page.click_button("Workspace")
        self.assertEqual(self.drawers(sidebarInView=True)["sidebar"], 300)
        self.resize(320, 700)
        self.assertLessEqual(self.drawers(sidebarInView=True)["sidebar"], round(320 * 0.88))
        self.shot("small-320-sidebar")

    # -- sections and dialogs ------------------------------------------------------------------

    def test_sections_fold_and_start_closed(self):
        titles = ["Configuración del Proyecto", "Ajustes del modelo"]
        for title in titles:
            self.assertEqual(self.expanded(title), "false", title)
        for title in titles:
            self.page.click(self.section_button(title))
            self.wait_expanded(title, "true")
        self.page.wait(
            "return [...document.querySelectorAll('[data-testid=section-chevron]')]"
            ".every((e) => getComputedStyle(e).rotate === '180deg')", message="the chevrons did not turn")
        self.assertIn("Memoria reutilizable", self.page.describe())
        self.assertIn("Estos cambios se aplican en el siguiente mensaje.", self.page.describe())
        self.shot("sections-open")
        self.page.click(self.section_button("Ajustes del modelo"))
        self.wait_expanded("Ajustes del modelo", "false")
        self.assertNotIn("Estos cambios se aplican en el siguiente mensaje.", self.page.describe())
        self.page.reload()
        for title in titles:
            self.assertEqual(self.expanded(title), "false", title)

    def test_information_dialogs_close_only_through_their_button(self):
        for link, title, cards in [("Cómo empezar a usar Corvix", "Cómo empezar", 6), ("Privacidad", "Privacidad", 3)]:
            with self.subTest(title=title):
                self.page.click_button(link)
                self.page.wait("return !!document.querySelector('[data-testid=info-dialog]')",
                               message=f"{title} did not open")
                self.assertEqual(self.app.execute(
                    "return document.querySelector('[data-testid=info-dialog] h2').textContent"), title)
                self.assertEqual(self.app.execute(
                    "return document.querySelectorAll('[data-testid=info-card]').length"), cards)
                self.page.wait("return [...document.querySelectorAll('[data-testid=info-dialog] img')]"
                               ".every((i) => i.complete && i.naturalWidth > 0)", message="the logo did not load")
                self.shot(f"dialog-{'getting-started' if cards == 6 else 'privacy'}")
                # A click on the overlay outside the panel and the Escape key leave it open.
                self.pointer({"type": "pointerMove", "duration": 0, "origin": "viewport", "x": 5, "y": 5},
                             {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0})
                self.app._request("POST", f"/session/{self.app.session}/actions", {"actions": [{
                    "type": "key", "id": "keyboard", "actions": [
                        {"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]}]})
                self.assertTrue(self.page.has_dialog())
                self.page.click("//*[@data-testid='info-dialog']//button[@title='Cerrar']")
                self.page.wait("return !document.querySelector('[data-testid=info-dialog]')",
                               message=f"{title} did not close")
        self.shot("welcome")


class WelcomeDownloadTest(unittest.TestCase):
    """'Descargar' opens the download page through the system's default browser."""

    def setUp(self):
        import tempfile
        self.tmp = tempfile.mkdtemp(prefix="corvix-e2e-browser-")
        self.opened = os.path.join(self.tmp, "opened.txt")
        browser = os.path.join(self.tmp, "browser.sh")
        with open(browser, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        os.chmod(browser, os.stat(browser).st_mode | stat.S_IEXEC)
        applications = os.path.join(self.tmp, "share", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "corvix-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                    f"Exec={browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        config = os.path.join(self.tmp, "config")
        os.makedirs(config)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/https=corvix-test-browser.desktop\n"
                    "x-scheme-handler/http=corvix-test-browser.desktop\n")
        data_dirs = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
        self.app = AppSession(env={"XDG_CONFIG_HOME": config,
                                   "XDG_DATA_DIRS": os.path.join(self.tmp, "share") + ":" + data_dirs}).start()
        self.page = PageDriver(self.app)
        self.page.wait_started()

    def tearDown(self):
        import shutil
        self.app.quit()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_descargar_opens_the_download_page(self):
        self.page.click_button("Descargar")
        def opened():
            if not os.path.exists(self.opened):
                return None
            with open(self.opened) as f:
                return f.read().split()
        self.assertEqual(wait_until(opened, timeout=20), [DOWNLOAD_URL])
        self.assertIsNone(self.page.text_of("error-box"))


SETTLED = "if (document.getAnimations().some((a) => a.playState === 'running')) return false;"
IN_VIEW = SETTLED + """
const e = document.querySelector('[data-testid=error-box]');
if (!e || !e.textContent.includes(arguments[0])) return false;
const r = e.getBoundingClientRect();
if (r.width <= 0 || r.left < 0 || r.top < 0 || r.right > window.innerWidth || r.bottom > window.innerHeight) return false;
const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
return !!hit && e.contains(hit);
"""


class NarrowWindowFailuresTest(unittest.TestCase):
    """At the window's default size, where the status and error boxes sit in the closed left drawer."""

    def test_a_failure_is_in_view_where_the_user_acted(self):
        # The second start's server becomes ready, then dies.
        env = {"LLAMA_DOUBLE_EXIT_AFTER_READY_MS": "5000", "LLAMA_DOUBLE_EXIT_CODE": "9"}
        with AppSession(engine=True, env=env) as app:
            page = PageDriver(app)
            page.wait_started()
            folder = os.path.join(app.tmp, "modelos")
            model = write_model(os.path.join(folder, "alpha.gguf"))
            page.set_stored_settings(modelsDirectory=folder, lastModelPath=model)
            page.resize(800, 600)
            page.reload()
            os.rename(model, model + ".movido")

            def in_view(text):
                page.wait(IN_VIEW, text, timeout=40,
                          message=f"{text!r} is not in view: {page.describe()}")

            def press_start():
                page.click_button("Parámetros")
                # A click on a drawer still sliding in may land beside its button.
                page.wait(SETTLED + "const r = document.querySelector('[data-testid=inspector-column]')"
                          ".getBoundingClientRect(); return r.left >= 0 && r.right <= window.innerWidth + 0.5;",
                          message="the right drawer did not slide in")
                page.click_test_id("engine-button")

            press_start()
            in_view("llama-server termino antes de quedar listo")

            page.click("//button[@data-testid='drawer-backdrop']")
            page.wait(SETTLED + "return !document.querySelector('[data-testid=drawer-backdrop]');")
            os.rename(model + ".movido", model)
            press_start()
            page.wait_text("engine-badge", "Motor activo", timeout=40)
            # Back to the conversation (unless the server died already and the drawers swapped).
            app.execute("document.querySelector('[data-testid=inspector-column]:not([inert])"
                        " button[title=\"Cerrar panel\"]')?.click()")
            in_view("llama-server se detuvo de forma inesperada")


if __name__ == "__main__":
    unittest.main()
