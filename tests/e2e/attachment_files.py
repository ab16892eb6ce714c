"""DOCX, PDF, PNG and text files written by the tests themselves (no binary fixtures)."""

import random
import struct
import zipfile
import zlib
from xml.sax.saxutils import escape


def write_docx(path, paragraphs, compression=zipfile.ZIP_DEFLATED):
    """A DOCX whose body holds one paragraph per text (the parts a reader of the body needs)."""
    body = "".join(
        f'<w:p><w:r><w:t xml:space="preserve">{escape(p)}</w:t></w:r></w:p>' for p in paragraphs)
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                f"<w:body>{body}</w:body></w:document>")
    with zipfile.ZipFile(path, "w", compression) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types/>')
        z.writestr("word/document.xml", document)
    return path


def write_tracked_docx(path, paragraphs, deleted, changed, comment, text_box):
    """A DOCX as Word and LibreOffice write one under tracked changes: a deleted paragraph before
    `paragraphs`, the amount `changed` = (before, deleted, inserted, after) in a paragraph of its own,
    a text box written twice (the alternate content's choice and its fallback, with its layout
    numbers) and a comments part."""
    def run(text, tag="w:t"):
        return f'<w:r><{tag} xml:space="preserve">{escape(text)}</{tag}></w:r>'
    before, removed, inserted, after = changed
    box = f"<w:txbxContent><w:p>{run(text_box)}</w:p></w:txbxContent>"
    body = (
        '<w:p><w:pPr><w:rPr><w:del w:id="1" w:author="Ana"/></w:rPr></w:pPr>'
        f'<w:del w:id="2" w:author="Ana">{run(deleted, "w:delText")}</w:del></w:p>'
        + "".join(f"<w:p>{run(p)}</w:p>" for p in paragraphs)
        + f'<w:p>{run(before)}<w:del w:id="3" w:author="Ana">{run(removed, "w:delText")}</w:del>'
        f'<w:ins w:id="4" w:author="Ana">{run(inserted)}</w:ins>{run(after)}'
        '<w:r><w:commentReference w:id="0"/></w:r></w:p>'
        '<w:p><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wp:anchor>'
        "<wp:positionH><wp:align>right</wp:align></wp:positionH><wp:positionV><wp:posOffset>635</wp:posOffset>"
        f"</wp:positionV><wps:txbx>{box}</wps:txbx></wp:anchor></w:drawing></mc:Choice>"
        f"<mc:Fallback><w:pict><v:textbox>{box}</v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>")
    namespaces = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
                  'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types/>')
        z.writestr("word/document.xml", f"<w:document {namespaces}><w:body>{body}</w:body></w:document>")
        z.writestr("word/comments.xml", f'<w:comments {namespaces}><w:comment w:id="0" w:author="Luis">'
                                        f"<w:p>{run(comment)}</w:p></w:comment></w:comments>")
    return path


def write_rtf(path, paragraphs):
    """An RTF document as LibreOffice writes one: font table, colours, styles and generator first;
    every character outside ASCII as \\uN with a windows-1252 fallback (\\'80 for the euro, "?"
    where the code page has none, as for the minus sign)."""
    def encode(text):
        out = []
        for ch in text:
            if ch in "\\{}":
                out.append("\\" + ch)
            elif ord(ch) < 128:
                out.append(ch)
            else:
                fallback = ch.encode("cp1252", errors="replace")[0]
                out.append(f"\\u{ord(ch) if ord(ch) < 32768 else ord(ch) - 65536}\\'{fallback:02x}")
        return "".join(out)
    head = ("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fcharset2 Symbol;}}"
            "{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0\\snext0 Normal;}{\\s1 Heading 1;}}"
            "{\\*\\generator LibreOffice/7.4.7.2$Linux_X86_64}{\\info{\\title Tarifa}}\n")
    body = "".join(f"\\pard\\plain \\s0\\f0\\fs22{{\\loch {encode(p)}}}\\par\n" for p in paragraphs)
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(head + body + "}")
    return path


def write_lying_docx(path):
    """A DOCX whose directory points its entry's local header beyond the end of the file."""
    write_docx(path, ["Texto que nunca se lee"])
    with open(path, "rb") as f:
        data = bytearray(f.read())
    end = data.rfind(b"PK\x05\x06")
    directory = struct.unpack_from("<I", data, end + 16)[0]
    struct.pack_into("<I", data, directory + 42, len(data) + 1000)
    with open(path, "wb") as f:
        f.write(data)
    return path


def _pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def write_pdf(path, pages, word_by_word=False):
    """A PDF with Helvetica text lines on each page, its content streams compressed.

    With word_by_word each word is its own string, as many PDF producers write them: then only a
    real PDF parser puts the words together (the raw-string fallback judges each word alone)."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for lines in pages:
        ops = ["BT /F1 11 Tf 14 TL 72 740 Td"]
        for line in lines:
            if word_by_word:
                for word in line.split(" "):
                    ops.append(f"{_pdf_string(word + ' ')} Tj")
                ops.append("T*")
            else:
                ops.append(f"{_pdf_string(line)} Tj T*")
        ops.append("ET")
        stream = zlib.compress(" ".join(ops).encode("latin-1"))
        page_id = len(objects) + 1
        kids.append(page_id)
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       f"/Resources << /Font << /F1 3 0 R >> >> /Contents {page_id + 1} 0 R >>".encode())
        objects.append(f"<< /Length {len(stream)} /Filter /FlateDecode >>\nstream\n".encode()
                       + stream + b"\nendstream")
    objects[1] = (f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] "
                  f"/Count {len(kids)} >>").encode()
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)
    return path


def write_damaged_pdf(path, line):
    """A PDF without cross-reference table, catalog or pages: one compressed content stream only,
    which no PDF parser opens as a document."""
    stream = zlib.compress(f"BT /F1 11 Tf {_pdf_string(line)} Tj ET".encode("latin-1"))
    data = (b"%PDF-1.4\n1 0 obj\n<< /Length " + str(len(stream)).encode() + b" /Filter /FlateDecode >>\nstream\r\n"
            + stream + b"\r\nendstream\nendobj\n")
    with open(path, "wb") as f:
        f.write(data)
    return path


def write_png(path, width=2, height=2):
    """A small opaque RGB PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\xc0\x40\x20" * width for _ in range(height))
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)
    return path


def write_text(path, text, encoding="utf-8"):
    """A text file in the given encoding; bytes are written as they are."""
    if isinstance(text, bytes):
        with open(path, "wb") as f:
            f.write(text)
        return path
    with open(path, "w", encoding=encoding, newline="") as f:
        f.write(text)
    return path


_WORDS = None


def prose(rng, words):
    """Words drawn from a fixed Spanish-looking vocabulary: text that compresses like real prose."""
    global _WORDS
    if _WORDS is None:
        syllables = ["ma", "lo", "ri", "sa", "te", "en", "co", "pa", "dor", "ción", "as", "el", "ni", "bre", "que"]
        vocab_rng = random.Random(7)
        _WORDS = ["".join(vocab_rng.choice(syllables) for _ in range(vocab_rng.randint(1, 4)))
                  for _ in range(5000)]
    return " ".join(rng.choice(_WORDS) for _ in range(words))


# Hostile files: each once froze the page or exhausted its process. `size` is the file's size in
# bytes (approximately for the ZIP bomb).

def _zip_record(name, data, method, offset):
    """A local header with its data, and the central-directory entry that points at it."""
    name = name.encode()
    crc = zlib.crc32(data) if method == 0 else 0
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc, len(data), len(data),
                        len(name), 0) + name + data
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, crc, len(data),
                          len(data), len(name), 0, 0, 0, 0, 0, offset) + name
    return local, central


def _zip_end(entries, directory_size, directory_offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, directory_size, directory_offset, 0)


def write_shared_data_bomb(path, size):
    """A DOCX whose directory points thousands of header parts at one deflated block of 60 MiB of
    zeros (kept just under the per-entry cap); a stored filler part brings it to `size`."""
    deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = deflater.compress(bytes(60 * 1024 * 1024)) + deflater.flush()
    body = ('<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
            '<w:p><w:r><w:t>Texto corto</w:t></w:r></w:p></w:body></w:document>').encode()
    locals_, centrals, offset = [], [], 0
    for name, data, method in [("word/document.xml", body, 0), ("word/header1.xml", block, 8)]:
        local, central = _zip_record(name, data, method, offset)
        locals_.append(local)
        centrals.append(central)
        offset += len(local)
    shared = centrals[1]
    count = 2
    while count < 65534 and offset + sum(map(len, centrals)) + 70 < size:
        name = f"word/header{count}.xml".encode()
        centrals.append(shared[:28] + struct.pack("<H", len(name)) + shared[30:46] + name)
        count += 1
    filler = size - offset - sum(map(len, centrals)) - 22 - 2 * 60
    if filler > 0:
        local, central = _zip_record("word/media/relleno.bin", bytes(filler), 0, offset)
        locals_.append(local)
        centrals.append(central)
        offset += len(local)
    directory = b"".join(centrals)
    with open(path, "wb") as f:
        f.write(b"".join(locals_) + directory + _zip_end(len(centrals), len(directory), offset))
    return path


def _write_stored_docx(path, document):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types/>')
        z.writestr("word/document.xml", document)
    return path


_DOCUMENT = ('<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
             "<w:body>{}</w:body></w:document>")


def write_less_than_docx(path, size):
    """A DOCX (stored, so the file is as large as its text) whose one paragraph is "<" typed over
    and over, written as "&lt;" in the part."""
    return _write_stored_docx(path, _DOCUMENT.format(
        '<w:p><w:r><w:t>Signos: ' + "&lt;" * (size // 4) + "</w:t></w:r></w:p>"))


def write_empty_table_docx(path, size):
    """A DOCX (stored) with one paragraph of text, then a table of five empty cells per row."""
    row = "<w:tr>" + "<w:tc><w:p/></w:tc>" * 5 + "</w:tr>"
    return _write_stored_docx(path, _DOCUMENT.format(
        "<w:p><w:r><w:t>Tabla vacia a continuacion</w:t></w:r></w:p><w:tbl>" + row * (size // len(row))
        + "</w:tbl>"))


def write_blanks_text(path, size):
    """A text file that is one word, blanks, and one more word, with no line end among them."""
    return write_text(path, "Inicio" + " " * size + "fin")


def write_nested_rtf(path, size):
    """An RTF document that is one word inside groups nested as deep as the file allows."""
    depth = (size - 20) // 5
    with open(path, "w", encoding="ascii") as f:
        f.write("{\\rtf1 " + "{\\b " * depth + "hondo" + "}" * depth + "}")
    return path


def write_destinations_rtf(path, size):
    """An RTF document of unknown destinations, each holding a word, over and over."""
    with open(path, "w", encoding="ascii") as f:
        f.write("{\\rtf1 " + "{\\*\\desconocido a}" * (size // 18) + "fin}")
    return path


def write_stream_keywords_pdf(path, size):
    """A .pdf that holds nothing but "streamendstream" over and over."""
    with open(path, "wb") as f:
        f.write(b"streamendstream" * (size // 15))
    return path


def write_angle_pdf(path, size):
    """A .pdf that holds nothing but "<a" over and over."""
    with open(path, "wb") as f:
        f.write(b"<a" * (size // 2))
    return path
