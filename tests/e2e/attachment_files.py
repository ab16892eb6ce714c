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
