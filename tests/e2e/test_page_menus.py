"""The sidebar's row menus in the real window: with a list longer than its box, scrolled to its end,
the last row's menu and its list of target projects stand fully inside the window, above every other
part of the page, and their entries take the clicks."""

import json
import shutil
import tempfile
import unittest

from corvix_e2e import AppSession, require_display
from page_driver import PageDriver, xpath_literal


def setUpModule():
    require_display()


# The element at the centre of each menu entry, and whether every entry lies fully in the window.
MENU_REPORT = """
const menu = document.querySelector('[role=menu]');
if (!menu) return null;
const box = menu.getBoundingClientRect();
const entries = [...menu.querySelectorAll('button')].map((button) => {
  const r = button.getBoundingClientRect();
  const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return {text: button.textContent.trim(), onTop: !!hit && button.contains(hit),
          inside: r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth};
});
return {top: box.top, bottom: box.bottom, left: box.left, right: box.right,
        width: innerWidth, height: innerHeight, entries};
"""


class MenuPage(PageDriver):
    def row(self, kind, name):
        return (f"//div[@data-testid={xpath_literal(kind + '-row')}]"
                f"[.//span[normalize-space(.)={xpath_literal(name)}]]")

    def open_menu(self, kind, name):
        title = "Acciones del proyecto" if kind == "project" else "Acciones del chat"
        self.click(f"{self.row(kind, name)}//button[@title={xpath_literal(title)}]")

    def menu_report(self):
        report = self.app.execute(MENU_REPORT)
        if report is None:
            raise AssertionError(f"no menu is open: {self.describe()}")
        return report

    def wait_menu_settled(self, entries):
        """Waits until the open menu holds `entries` buttons, all inside the window and on top."""
        self.wait(f"const r = (() => {{ {MENU_REPORT} }})();"
                  " return !!r && r.entries.length === arguments[0]"
                  " && r.entries.every((e) => e.inside && e.onTop);",
                  entries, message=f"the menu is not fully in view: {json.dumps(self.app.execute(MENU_REPORT))}")

    def open_drawer(self):
        self.click_button("Workspace")
        self.wait("return document.querySelector('[data-testid=sidebar-column]').getBoundingClientRect().left === 0"
                  " && document.getAnimations().every((a) => a.playState !== 'running');",
                  message="the drawer did not slide in")

    def scroll_list_to_end(self):
        self.app.execute("const list = document.querySelector('[data-testid=chat-row]').closest('.overflow-y-auto');"
                         " list.scrollTop = list.scrollHeight;")
        self.wait("const list = document.querySelector('[data-testid=chat-row]').closest('.overflow-y-auto');"
                  " return list.scrollTop > 0 && list.scrollTop + list.clientHeight >= list.scrollHeight - 1;",
                  message="the list did not scroll to its end")


class RowMenuTest(unittest.TestCase):
    def setUp(self):
        self.tmp_root = tempfile.mkdtemp(prefix="corvix-e2e-menus-")
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.quit()
        shutil.rmtree(self.tmp_root, ignore_errors=True)

    def test_last_rows_menu_is_fully_in_view_and_takes_clicks(self):
        self.app = AppSession().start()
        page = MenuPage(self.app)
        page.wait_started()  # 1280x900
        # Three target projects, and one with 14 chats.
        for name in ("Destino A", "Destino B", "Destino C", "Principal"):
            project = self.app.invoke("create_project", {"name": name})
        for n in range(1, 15):
            self.app.invoke("create_chat", {"projectId": project["id"], "title": f"Chat {n}"})
        page.reload()
        page.wait_started()
        page.click(f"{page.row('project', 'Principal')}/button[1]")
        page.wait_text("workspace-name", "Principal")
        page.wait("return document.querySelectorAll('[data-testid=chat-row]').length === 14",
                  message="the 14 chats were not listed")
        page.scroll_list_to_end()
        last = self.app.execute("return [...document.querySelectorAll('[data-testid=chat-row] span.truncate')]"
                                ".at(-1).textContent;")

        page.open_menu("chat", last)
        page.wait_menu_settled(3)
        report = page.menu_report()
        # The list ends just above the footer, so the menu opens upwards, above its button.
        button = self.app.execute(
            "return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue"
            ".getBoundingClientRect().top;", page.row("chat", last) + "//button[@title='Acciones del chat']")
        self.assertLessEqual(report["bottom"], button + 1, report)

        # The target list grows the menu; it stays in the window and the targets are not under the
        # footer's counters.
        page.click("//button[@role='menuitem' and normalize-space(.)='Mover a proyecto']")
        page.wait_menu_settled(6)
        page.click("//*[@data-testid='move-targets']//button[normalize-space(.)='Destino B']")
        page.wait_text("status-box", "Chat movido a otro proyecto.")
        page.wait("return document.querySelectorAll('[data-testid=chat-row]').length === 13"
                  " && !document.querySelector('[role=menu]')", message="the chat was not moved")
        moved = [c["title"] for p in self.app.invoke("list_projects") if p["name"] == "Destino B"
                 for c in self.app.invoke("list_chats", {"projectId": p["id"]})]
        self.assertEqual(moved, [last])

        # The first project's menu opens downwards, under its button, also fully in view.
        page.open_menu("project", "Principal")
        page.wait_menu_settled(2)
        report = page.menu_report()
        button = self.app.execute(
            "return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue"
            ".getBoundingClientRect().bottom;", page.row("project", "Principal") + "//button[@title='Acciones del proyecto']")
        self.assertGreaterEqual(report["top"], button - 1, report)

    def test_menu_in_the_narrow_drawer_stands_above_it_and_hides_with_it(self):
        self.app = AppSession().start()
        page = MenuPage(self.app)
        page.wait_started(wide=False)
        page.resize(900, 800)
        for name in ("Uno", "Dos"):
            self.app.invoke("create_project", {"name": name})
        page.reload()
        page.wait("return document.querySelectorAll('[data-testid=project-row]').length === 2",
                  message="the projects were not listed")
        page.open_drawer()
        page.open_menu("project", "Dos")
        page.wait_menu_settled(2)

        # The backdrop closes the drawer; the open menu goes out of view with it, and comes back
        # by its button when the drawer opens again.
        page.click("//button[@aria-label='Cerrar paneles']")
        page.wait("const menu = document.querySelector('[role=menu]');"
                  " return !!menu && getComputedStyle(menu).visibility === 'hidden';",
                  message="the menu stayed in view without its drawer")
        page.open_drawer()
        page.wait_menu_settled(2)
        page.click("//button[@role='menuitem' and normalize-space(.)='Mover a papelera']")
        page.wait_text("status-box", "Proyecto movido a la papelera.")


if __name__ == "__main__":
    unittest.main()
