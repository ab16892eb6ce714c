"""The page's start-up in the real window: settings, recent-list reset, model library, memory tile."""

import json
import os
import re
import unittest

from corvix_e2e import AppSession, require_display
from page_driver import HISTORY_KEY, PageDriver, write_model


def setUpModule():
    require_display()


class PageStartupTest(unittest.TestCase):
    def setUp(self):
        self.app = AppSession().start()
        self.page = PageDriver(self.app)
        self.page.wait_started()

    def tearDown(self):
        self.app.quit()

    def test_first_start_with_a_new_database(self):
        page = self.page
        self.assertEqual(page.local_storage(HISTORY_KEY), "true")
        settings = page.settings()
        self.assertEqual(settings["recentModelPaths"], [])
        self.assertIsNone(settings["modelsDirectory"])
        self.assertIsNone(settings["lastModelPath"])
        self.assertEqual(page.text_of("model-title"), "Sin modelo seleccionado")
        self.assertEqual(page.text_of("engine-badge"), "Motor detenido")
        self.assertEqual(page.text_of("tile-models"), "0")
        self.assertEqual(page.text_of("tile-size"), "--")
        self.assertIsNone(page.text_of("error-box"))
        self.assertTrue(self.app.execute(
            "return document.querySelector('[data-testid=engine-button]').disabled"))
        self.assertIn("Abre un modelo GGUF para empezar.", page.describe())

        # The recent list is emptied once per installation: only while the key is missing.
        self.app.invoke("update_app_settings", {"settings": dict(settings, recentModelPaths=["/a/x.gguf"])})
        self.app.execute("window.localStorage.removeItem(arguments[0]);", HISTORY_KEY)
        page.reload()
        self.assertEqual(page.settings()["recentModelPaths"], [])
        self.assertEqual(page.local_storage(HISTORY_KEY), "true")

        self.app.invoke("update_app_settings", {"settings": dict(settings, recentModelPaths=["/a/y.gguf"])})
        page.reload()
        self.assertEqual(page.settings()["recentModelPaths"], ["/a/y.gguf"])

    def test_start_with_a_stored_model_folder(self):
        page = self.page
        folder = os.path.join(self.app.tmp, "modelos")
        first = write_model(os.path.join(folder, "alpha.gguf"))
        last = write_model(os.path.join(folder, "sub", "beta.gguf"))
        write_model(os.path.join(folder, "sub", "mmproj-beta.gguf"))
        page.set_stored_settings(modelsDirectory=folder, lastModelPath=last, recentModelPaths=[last])
        page.reload()

        self.assertEqual(page.text_of("tile-models"), "2")
        self.assertEqual(page.value_of("Modelos en el Directorio Actual"), last)
        self.assertEqual(page.text_of("model-title"), "beta.gguf - sub (0.0 GB) - Visión")
        self.assertEqual(page.text_of("models-directory"), folder)
        self.assertEqual(page.value_of("Últimos modelos usados"), last)
        self.assertIn("Visión: sub/mmproj-beta.gguf", page.describe())

        # A stored model that is gone: the first model of the folder is selected instead.
        os.remove(last)
        page.reload()
        self.assertEqual(page.value_of("Modelos en el Directorio Actual"), first)
        self.assertEqual(page.text_of("tile-models"), "1")

    def test_a_failing_start_step_shows_the_native_text(self):
        page = self.page
        page.set_stored_settings(modelsDirectory=os.path.join(self.app.tmp, "no-existe"))
        page.reload()
        self.assertEqual(page.text_of("error-box"), "Ruta invalida o no es un directorio")
        self.assertEqual(page.text_of("tile-models"), "0")

    def test_memory_tile_after_the_first_poll(self):
        page = self.page
        page.wait("return /^\\d+\\.\\d GB$/.test(document.querySelector('[data-testid=tile-free-ram]')"
                  ".textContent) && document.querySelector('[data-testid=tile-free-ram]').textContent"
                  " !== '0.0 GB'", message="the memory tile was never filled")
        shown = float(re.match(r"([\d.]+) GB", page.text_of("tile-free-ram")).group(1))
        free = json.loads(self.app.invoke("get_system_info"))["free_ram_gb"]
        self.assertAlmostEqual(shown, free, delta=1.0)
        expected = "rgb(181, 69, 61)" if shown < 2 else "rgb(17, 112, 58)"
        self.assertEqual(page.colour_of("tile-free-ram"), expected)


if __name__ == "__main__":
    unittest.main()
