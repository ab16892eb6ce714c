"""Attachments in the real window: files picked through the composer's file input, their text
extracted in the page (DOCX by the page's own reader, PDF by PDF.js in its worker), the turn sent
to the llama-server test double and the user message stored with the list of what was sent."""

import json
import os
import shutil
import tempfile
import unittest

from attachment_files import (write_blanks_text, write_damaged_pdf, write_docx, write_lying_docx, write_pdf, write_png,
                              write_rtf, write_stream_keywords_pdf, write_text, write_tracked_docx)
from corvix_e2e import AppSession, require_display
from page_driver import PageDriver, read_json_lines, write_model


def setUpModule():
    require_display()


COMPOSER = "//textarea[@placeholder='Escribe tu mensaje para este proyecto...']"
PDF_LINES = ["La guia explica el montaje del banco de pruebas", "y termina con la lista de piezas"]
DOCX_PARAGRAPHS = ["Informe trimestral de ventas", "Las ventas subieron un 12 % en marzo."]
DAMAGED_LINE = "Solo el escaneo de flujos encuentra esta linea del archivo dañado"
DOC_REASON = "El formato .doc aun no tiene extractor local en la app."
GONE_REASON = ("No se pudo leer el archivo: ya no existe, se movio, cambio desde que se adjunto o no hay permiso para"
               " leerlo.")
# Documents of real producers (ui/src/features/attachments/corpus, made by its generate.sh).
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "src", "features", "attachments",
                      "corpus")
UNKNOWN_ENCODING_NOTICE = ("No se pudo reconocer la codificacion de caracteres del archivo; guardalo como UTF-8 y vuelve"
                           " a adjuntarlo.")
NO_TEXT_NOTICE = ("No se encontro texto util en el PDF. Si es un escaneo o una imagen, quedara pendiente para una"
                  " proxima etapa.")
PASSWORD_NOTICE = ("El PDF esta protegido con contrasena y no se puede leer. Guarda una copia sin contrasena y"
                   " vuelve a adjuntarla.")


def reference_text(path):
    """The UTF-8 reference beside a corpus document, as the page sends it (trimmed)."""
    with open(path + ".txt", encoding="utf-8") as f:
        return f.read().strip()


# Ticks a 4 ms timer in the page and keeps the longest gap between two ticks: the longest time the
# page's thread could not take input or draw.
STALL_PROBE = """
window.stallProbe = {last: performance.now(), worst: 0};
setInterval(() => { const now = performance.now(), p = window.stallProbe;
  p.worst = Math.max(p.worst, now - p.last); p.last = now; }, 4);
"""


class AttachmentsTest(unittest.TestCase):
    def setUp(self):
        self.files = tempfile.mkdtemp(prefix="corvix-e2e-attach-")
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.quit()
        shutil.rmtree(self.files, ignore_errors=True)

    def start(self):
        self.log = os.path.join(self.files, "requests.jsonl")
        reply = {"pieces": ["Recibido", " todo."]}
        self.app = AppSession(engine=True, env={"LLAMA_DOUBLE_REPLY_JSON": json.dumps(reply),
                                                "LLAMA_DOUBLE_REQUEST_LOG": self.log}).start()
        # Wide enough for the three columns side by side.
        self.app._request("POST", f"/session/{self.app.session}/window/rect", {"width": 1400, "height": 900})
        page = PageDriver(self.app)
        page.wait_started()
        folder = os.path.join(self.app.tmp, "modelos")
        model = write_model(os.path.join(folder, "vision.gguf"))
        write_model(os.path.join(folder, "mmproj-vision.gguf"))
        page.set_stored_settings(modelsDirectory=folder, lastModelPath=model)
        page.reload()
        page.click_test_id("engine-button")
        page.wait_text("engine-badge", "Motor activo", timeout=40)
        return page

    def pick(self, page, *paths):
        """Hands the files to the composer's file input as the web view's chooser would."""
        element = page.find("//input[@type='file']")
        self.app._request("POST", f"/session/{self.app.session}/element/{element}/value",
                          {"text": "\n".join(paths)})

    def type_message(self, page, text):
        element = page.find(COMPOSER)
        self.app._request("POST", f"/session/{self.app.session}/element/{element}/value", {"text": text})

    def chip_titles(self, page):
        return page.app.execute(
            "const list = document.querySelector('[data-testid=pending-attachments]');"
            " return list ? [...list.querySelectorAll('li')].map((li) => li.title) : [];")

    def chat_posts(self):
        return [json.loads(r["body"]) for r in read_json_lines(self.log)
                if r["method"] == "POST" and r["path"] == "/v1/chat/completions"]

    def test_a_turn_sends_documents_and_an_image_and_stores_what_was_sent(self):
        page = self.start()
        docx = write_docx(os.path.join(self.files, "informe.docx"), DOCX_PARAGRAPHS)
        pdf = write_pdf(os.path.join(self.files, "guia.pdf"), [PDF_LINES], word_by_word=True)
        txt = write_text(os.path.join(self.files, "notas.txt"), "Primera nota\r\n\r\n\r\n\r\nSegunda nota\n")
        doc = write_text(os.path.join(self.files, "viejo.doc"), "binario")
        png = write_png(os.path.join(self.files, "punto.png"))
        damaged = write_damaged_pdf(os.path.join(self.files, "dañado.pdf"), DAMAGED_LINE)

        self.pick(page, docx, pdf, txt, doc, png, damaged)
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 6",
                  message="the six chips never showed")
        self.assertEqual(self.chip_titles(page),
                         ["informe.docx", "guia.pdf", "notas.txt", DOC_REASON, "punto.png", "dañado.pdf"])
        page.wait_text("status-box", "Adjuntos agregados. Ya funcionan imagenes, PDF, DOCX y documentos de texto;"
                                     " aun falta extractor local para: viejo.doc.")
        # Picking the same files again adds nothing.
        self.pick(page, docx, png)
        page.wait_text("status-box", "2 adjuntos listos para enviarse al modelo.")
        self.assertEqual(len(self.chip_titles(page)), 6)

        self.type_message(page, "Compara los adjuntos")
        page.click_button("Enviar")
        page.wait_text("status-box", "Se enviaron 5 adjuntos. Aun falta extractor local para: viejo.doc.", timeout=60)

        posts = self.chat_posts()
        self.assertEqual(len(posts), 1)
        content = posts[0]["messages"][-1]["content"]
        self.assertEqual(posts[0]["messages"][-1]["role"], "user")
        self.assertEqual([part["type"] for part in content], ["text", "image_url"])
        prompt = content[0]["text"]
        self.assertTrue(prompt.startswith("Compara los adjuntos\n\nDOCUMENTOS ADJUNTOS\n\n"), prompt[:200])
        for name, text in [("informe.docx", "\n\n".join(DOCX_PARAGRAPHS)),
                           ("guia.pdf", "\n".join(PDF_LINES)),
                           ("notas.txt", "Primera nota\n\nSegunda nota"),
                           # PDF.js cannot open it; the scan of the raw streams inflates and reads it.
                           ("dañado.pdf", DAMAGED_LINE)]:
            block = (f"DOCUMENTO ADJUNTO EXTRAIDO LOCALMENTE: {name}\n"
                     "Lee el contenido siguiente como el texto fuente del documento y basate en el para responder.\n"
                     "El contenido cabe completo dentro del contexto asignado.\n"
                     f"----- INICIO DEL DOCUMENTO -----\n{text}\n----- FIN DEL DOCUMENTO -----")
            self.assertIn(block, prompt)
        self.assertNotIn("binario", prompt)
        with open(png, "rb") as f:
            import base64
            self.assertEqual(content[1]["image_url"]["url"], "data:image/png;base64," + base64.b64encode(f.read()).decode())
        # The PDF's words came together only through PDF.js, which ran in the attachment reader's
        # worker: the page itself never loaded the library (which announces itself as pdfjsLib).
        self.assertEqual(page.app.execute("return [typeof window.pdfjsLib, typeof window.pdfjsWorker]"),
                         ["undefined", "undefined"])

        chat_id = self.app.invoke("list_chats", {"projectId": self.app.invoke("list_projects")[0]["id"]})[0]["id"]
        stored = self.app.invoke("get_chat_messages", {"chatId": chat_id})
        self.assertEqual([m["role"] for m in stored], ["user", "assistant"])
        self.assertEqual(stored[0]["content"], "\n".join([
            "Compara los adjuntos", "", "ADJUNTOS ENVIADOS",
            f"- Documento: informe.docx ({len(chr(10).join(DOCX_PARAGRAPHS)) + 1} caracteres enviados)",
            f"- Documento: guia.pdf ({len(chr(10).join(PDF_LINES))} caracteres enviados)",
            "- Documento: notas.txt (26 caracteres enviados)",
            "- Imagen: punto.png (enviada al modelo con contenido visual)",
            f"- Documento: dañado.pdf ({len(DAMAGED_LINE)} caracteres enviados)"]))
        self.assertEqual(stored[1]["content"], "Recibido todo.")
        # The sent attachments are gone from the composer.
        page.wait("return !document.querySelector('[data-testid=pending-attachments]')",
                  message="the chips stayed after the turn")

    def test_tracked_changes_rtf_and_text_in_other_encodings_reach_the_model_as_written(self):
        """A DOCX under tracked changes is read as accepted, with its text box once and its comment
        marked; an RTF keeps its euro and minus signs and none of its tables; a CSV saved in
        windows-1252 keeps its accents, and notes saved in Shift_JIS and Mac Roman come through in
        their own characters (decoded by the web view's own decoders). A file whose encoding cannot
        be told fails a turn of its own with the notice, never sent as noise."""
        page = self.start()
        docx = write_tracked_docx(
            os.path.join(self.files, "contrato.docx"), ["Primera. La vivienda se arrienda por un año."],
            deleted="Cláusula suprimida: el arrendatario renuncia expresamente a la fianza.",
            changed=("La renta será de ciento ", "veinte", "novecientos", " cincuenta euros."),
            comment="Revisar la cifra.", text_box="Dato clave: el 38 % de la renta.")
        rtf = write_rtf(os.path.join(self.files, "tarifa.rtf"),
                        ["Tarifa — otoño", "Aceite: 4,85 € por kilogramo", "Saldo: −1.138,82 €"])
        csv = write_text(os.path.join(self.files, "inventario.csv"),
                         "Código;Artículo;Almacén\r\nA-101;Jamón ibérico;Almacén central\r\n", encoding="cp1252")
        encoded = [os.path.join(CORPUS, name) for name in ["aviso-shiftjis.txt", "junta-macroman.txt"]]
        self.pick(page, docx, rtf, csv, *encoded)
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 5",
                  message="the five chips never showed")
        self.type_message(page, "Resume")
        page.click_button("Enviar")
        page.wait_text("status-box", "5 adjuntos enviados al modelo.", timeout=60)

        prompt = self.chat_posts()[-1]["messages"][-1]["content"]
        for name, text in [
                ("contrato.docx", "Primera. La vivienda se arrienda por un año.\n\n"
                                  "La renta será de ciento novecientos cincuenta euros.\n\n"
                                  "Dato clave: el 38 % de la renta.\n\nComentario: Revisar la cifra."),
                ("tarifa.rtf", "Tarifa — otoño\nAceite: 4,85 € por kilogramo\nSaldo: −1.138,82 €"),
                ("inventario.csv", "Código;Artículo;Almacén\nA-101;Jamón ibérico;Almacén central"),
                *[(os.path.basename(path), reference_text(path)) for path in encoded]]:
            self.assertIn(f"DOCUMENTO ADJUNTO EXTRAIDO LOCALMENTE: {name}\n", prompt)
            self.assertIn(f"----- INICIO DEL DOCUMENTO -----\n{text}\n----- FIN DEL DOCUMENTO -----", prompt)
        for absent in ["suprimida", "veinte", "635", "Times New Roman", "LibreOffice", "\ufffd"]:
            self.assertNotIn(absent, prompt)

        noise = write_text(os.path.join(self.files, "ruido.txt"), bytes([0x81, 0x8d, 0x8f, 0x90, 0x9d, 0xff, 0x61]))
        self.pick(page, noise)
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 1",
                  message="the chip never showed")
        self.type_message(page, "Lee la nota")
        page.click_button("Enviar")
        page.wait_text("error-box", f"Error: ruido.txt: {UNKNOWN_ENCODING_NOTICE}", timeout=60)
        self.assertEqual(len(self.chat_posts()), 1)

    def test_pdfs_in_other_scripts_reach_the_model_and_one_without_unicode_maps_gives_the_notice(self):
        """LibreOffice's Arabic, Hebrew, Chinese, Japanese, Greek and Russian paragraphs, and ReportLab's
        CID fonts without embedded data, whose text only decodes with the character maps that the
        reader requests from the page files under the page's policy (a refused request would fail
        the session). A PDF printed through PostScript, whose fonts lost their Unicode maps, is
        skipped with the notice, never sent as noise."""
        page = self.start()
        scripts, cid_fonts, no_maps = (os.path.join(CORPUS, name) for name in [
            "escrituras-libreoffice.pdf", "mantenimiento-reportlab.pdf", "vecinos-postscript.pdf"])
        self.pick(page, scripts, cid_fonts, no_maps)
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 3",
                  message="the three chips never showed")
        self.type_message(page, "Resume los avisos")
        page.click_button("Enviar")
        page.wait_text("status-box", "Se enviaron 2 adjuntos. Aun falta extractor local para: vecinos-postscript.pdf.",
                       timeout=60)
        prompt = self.chat_posts()[-1]["messages"][-1]["content"]
        lines = set(prompt.split("\n"))
        for line in ["مرحبا بكم في المؤتمر السنوي. تبدأ الجلسة الأولى في الساعة التاسعة صباحا في القاعة",
                     "欢迎参加本届年会。第一场会议于上午九点在大礼堂开始，午餐在花园里供",
                     "年次大会へようこそ。最初のセッションは午前九時に大ホールで始まり、",
                     "Καλώς ήρθατε στο ετήσιο συνέδριο. Η πρώτη συνεδρία αρχίζει στις εννέα το πρωί",
                     "Добро пожаловать на ежегодную конференцию. Первое заседание начинается",
                     "本周六上午九点到十二点，公司内部邮件系统将暂停服务，",
                     "今週の土曜日、午前九時から十二時まで社内メールのサー"]:
            self.assertIn(line, lines)
        self.assertIn("ברוכים הבאים לכנס השנתי", prompt)
        self.assertNotIn("vecinos-postscript.pdf", prompt)
        self.assertNotIn("\ufffd", prompt)

        # Alone, it fails the turn with the notice; the typed text and the attachment stay.
        self.pick(page, no_maps)
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 1",
                  message="the chip never showed")
        self.type_message(page, "Lee el acta")
        page.click_button("Enviar")
        page.wait_text("error-box", f"Error: vecinos-postscript.pdf: {NO_TEXT_NOTICE}", timeout=60)
        self.assertEqual(page.app.execute(f"return document.evaluate(\"{COMPOSER}\", document, null, 9, null)"
                                          ".singleNodeValue.value"), "Lee el acta")
        self.assertEqual(self.chip_titles(page), ["vecinos-postscript.pdf"])
        self.assertEqual(len(self.chat_posts()), 1)

    def test_markup_notes_soft_hyphens_and_passwords_reach_the_model_as_written(self):
        """Real producers' documents: npm docx's text about code keeps its "<", ">" and written-out
        references; pandoc's RTF footnotes follow the body; pango's words broken at soft hyphens are
        whole; a PDF with an empty user password reads, one that needs a password is skipped with
        the notice that says so."""
        page = self.start()
        names = ["codigo-docx.docx", "reunion-pandoc.rtf", "privacidad-pango.pdf", "privacidad-qpdf-abierto.pdf",
                 "privacidad-qpdf-contrasena.pdf"]
        self.pick(page, *(os.path.join(CORPUS, name) for name in names))
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 5",
                  message="the five chips never showed")
        self.type_message(page, "Resume")
        page.click_button("Enviar")
        page.wait_text("status-box", "Se enviaron 4 adjuntos. Aun falta extractor local para: "
                                     "privacidad-qpdf-contrasena.pdf.", timeout=60)
        prompt = self.chat_posts()[-1]["messages"][-1]["content"]
        for piece in ["std::vector<int> v;", "if (x < 10 && y > 2)", "se escribe &lt;b&gt; en lugar de <b>",
                      "Comparaciones: a<b y c>d;", "fuera de rango se deja como está: &#1114112;",
                      "a la conserjería.\n\nEl importe se repartirá según el coeficiente",
                      "La comunidad trata los datos personales", "imprescindible"]:
            self.assertIn(piece, prompt)
        self.assertEqual(prompt.count("datos personales"), 2)
        for absent in ["perso nales", "\u00ad", "privacidad-qpdf-contrasena.pdf", "\ufffd"]:
            self.assertNotIn(absent, prompt)

        # Alone, it fails the turn with the notice.
        self.pick(page, os.path.join(CORPUS, "privacidad-qpdf-contrasena.pdf"))
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 1",
                  message="the chip never showed")
        self.type_message(page, "Lee el aviso")
        page.click_button("Enviar")
        page.wait_text("error-box", f"Error: privacidad-qpdf-contrasena.pdf: {PASSWORD_NOTICE}", timeout=60)

    def test_a_failed_turn_keeps_the_text_and_the_attachments(self):
        page = self.start()
        # A first turn opens a chat, so that the failed turn below has one to stay in.
        self.type_message(page, "Hola")
        page.click_button("Enviar")
        page.wait("return document.body.innerText.includes('Recibido todo.')", message="no answer")

        lying = write_lying_docx(os.path.join(self.files, "roto.docx"))
        empty = write_text(os.path.join(self.files, "vacio.txt"), "")
        self.pick(page, lying, empty)
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 2",
                  message="the chips never showed")
        self.type_message(page, "Lee esto")
        page.click_button("Enviar")
        page.wait_text("error-box", "Error: No se pudo abrir una entrada ZIP del DOCX.", timeout=60)
        self.assertEqual(page.app.execute(f"return document.evaluate(\"{COMPOSER}\", document, null, 9, null)"
                                          ".singleNodeValue.value"), "Lee esto")
        self.assertEqual(self.chip_titles(page), ["roto.docx", "vacio.txt"])
        self.assertEqual(len(self.chat_posts()), 1)

    def test_a_file_gone_by_send_time_is_named_and_dropped_and_later_turns_go(self):
        page = self.start()
        kept = write_text(os.path.join(self.files, "queda.txt"), "Texto que sigue aqui")
        gone = write_text(os.path.join(self.files, "borrado.txt"), "Texto borrado")
        self.pick(page, kept, gone)
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 2",
                  message="the chips never showed")
        os.remove(gone)
        self.type_message(page, "Lee esto\ue007")
        page.wait_text("status-box", "Se enviaron 1 adjuntos. Aun falta extractor local para: borrado.txt.", timeout=60)
        self.assertEqual(page.text_of("error-box"), f"borrado.txt: {GONE_REASON}")
        prompt = self.chat_posts()[0]["messages"][-1]["content"]
        self.assertTrue(prompt.startswith("Lee esto\n\nDOCUMENTOS ADJUNTOS"), prompt[:200])
        self.assertIn("Texto que sigue aqui", prompt)
        page.wait("return !document.querySelector('[data-testid=pending-attachments]')",
                  message="the chips stayed after the turn")

        # Alone, the gone file fails the turn that names it; it leaves the list and the text stays.
        alone = write_text(os.path.join(self.files, "solo.txt"), "Texto solo")
        self.pick(page, alone)
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 1",
                  message="the chip never showed")
        os.remove(alone)
        self.type_message(page, "Y esto\ue007")
        page.wait_text("error-box", f"Error: solo.txt: {GONE_REASON}", timeout=60)
        page.wait("return !document.querySelector('[data-testid=pending-attachments]')",
                  message="the gone file stayed in the list")
        self.type_message(page, "\ue007")
        page.wait("return document.body.innerText.split('Recibido todo.').length === 3", timeout=60,
                  message="the next turn got no answer")
        posts = self.chat_posts()
        self.assertEqual(len(posts), 2)
        self.assertEqual(posts[1]["messages"][-1]["content"], "Y esto")
        self.assertIsNone(page.text_of("error-box"))

    def test_hostile_files_leave_the_page_responsive(self):
        """Files that once held the page's thread for minutes: 200,000 blanks in a text file (the
        blank-before-line-end pattern started over at every blank) and 2 MiB of "streamendstream"
        in a PDF (the raw scan searched back to the start of the file for every keyword)."""
        page = self.start()
        page.app.execute(STALL_PROBE)
        blanks = write_blanks_text(os.path.join(self.files, "espacios.txt"), 200_000)
        self.pick(page, blanks)
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 1",
                  message="the chip never showed")
        self.type_message(page, "Resume")
        page.app.execute("window.stallProbe.worst = 0")
        page.click_button("Enviar")
        page.wait_text("status-box", "Adjunto enviado al modelo.", timeout=60)
        self.assertIn("Inicio", self.chat_posts()[-1]["messages"][-1]["content"])

        keywords = write_stream_keywords_pdf(os.path.join(self.files, "bucle.pdf"), 2 * 1024 * 1024)
        self.pick(page, keywords)
        page.wait("return document.querySelectorAll('[data-testid=pending-attachments] li').length === 1",
                  message="the chip never showed")
        self.type_message(page, "Lee esto")
        page.click_button("Enviar")
        page.wait_text("error-box", f"Error: bucle.pdf: {NO_TEXT_NOTICE}", timeout=60)
        self.assertEqual(page.app.execute(f"return document.evaluate(\"{COMPOSER}\", document, null, 9, null)"
                                          ".singleNodeValue.value"), "Lee esto")
        self.assertEqual(self.chip_titles(page), ["bucle.pdf"])
        self.assertEqual(len(self.chat_posts()), 1)
        # Each file held the page for minutes before; now it reads in a worker and the page's
        # thread never stops for long (the bound leaves room for a loaded machine).
        self.assertLess(page.app.execute("return window.stallProbe.worst"), 3000)


if __name__ == "__main__":
    unittest.main()
