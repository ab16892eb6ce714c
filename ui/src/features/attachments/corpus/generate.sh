#!/bin/sh
# Builds the document corpus from the sources in source/ with real producers, and the reference
# text of each document: pdftotext (poppler-utils) for a PDF, pandoc's plain-text writer for a DOCX.
# Run by hand once (the tests only read the committed results). Debian 12 packages:
#   apt-get install poppler-utils pandoc libreoffice-writer-nogui texlive-latex-base \
#     texlive-fonts-recommended groff ghostscript weasyprint wkhtmltopdf xvfb fonts-liberation2 \
#     hyphen-es hyphen-en-us
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/source/* "$work"/
cd "$work"

office() { soffice --headless "-env:UserInstallation=file://$work/profile" --convert-to "$@" >/dev/null 2>&1; }

# LibreOffice: justified two-column text with hyphenation, a table, running heads with page fields.
office pdf informe.fodt && mv informe.pdf "$here/informe-libreoffice.pdf"
office docx informe.fodt && mv informe.docx "$here/informe-libreoffice.docx"
# pdfTeX: two columns, fancyhdr running heads, a tabular, bold/italic/monospace runs.
pdflatex -interaction=nonstopmode teclado.tex >/dev/null && mv teclado.pdf "$here/teclado-pdftex.pdf"
# groff: ms macros through gropdf (two columns, tbl table, page footers).
groff -k -t -ms -dpaper=a5 -P-pa5 -Tpdf circular.ms >"$here/circular-gropdf.pdf"
# groff: a manual page through PostScript and Ghostscript.
groff -man -Tps keyctl.1 >keyctl.ps && ps2pdf keyctl.ps "$here/keyctl-ghostscript.pdf"
# HTML engines: WeasyPrint (columns, hyphenation, running heads) and wkhtmltopdf (Qt WebKit).
weasyprint ayuda.html "$here/ayuda-weasyprint.pdf" 2>/dev/null
xvfb-run -a wkhtmltopdf -q -s A5 ayuda.html "$here/ayuda-wkhtmltopdf.pdf" 2>/dev/null
# pandoc: a DOCX with a list, a table, a footnote, bold/italic/code runs.
pandoc acta.md -o "$here/acta-pandoc.docx"

cd "$here"
# (A file that needs a password fails here and gets its reference, or none, further on.)
for pdf in *.pdf; do pdftotext -enc UTF-8 "$pdf" "$pdf.txt" 2>/dev/null || rm -f "$pdf.txt"; done
for docx in *.docx; do pandoc -t plain --wrap=none "$docx" -o "$docx.txt"; done

# ---- Tracked changes, text boxes, RTF, and text files in other encodings ----
# Their references: pandoc's plain-text writer accepting every tracked change for the DOCX, and the
# UTF-8 original for the RTF and the text files.
cd "$work"
# LibreOffice: a contract with tracked changes (a deleted clause, a changed amount), a comment and a
# text box placed at the right of its paragraph.
office docx contrato.fodt && mv contrato.docx "$here/contrato-libreoffice.docx"
pandoc --track-changes=accept -t plain --wrap=none "$here/contrato-libreoffice.docx" -o "$here/contrato-libreoffice.docx.txt"
# LibreOffice: RTF of a price list with €, en and em dashes, bullets, the minus sign and a table.
office rtf tarifa.fodt && mv tarifa.rtf "$here/tarifa-libreoffice.rtf"
cp tarifa.txt "$here/tarifa-libreoffice.rtf.txt"
# A CSV as a Spanish spreadsheet saves it: windows-1252 with CRLF line ends.
iconv -f UTF-8 -t WINDOWS-1252 inventario.csv | sed 's/$/\r/' >"$here/inventario-hoja.csv"
cp inventario.csv "$here/inventario-hoja.csv.txt"
# A note saved as UTF-16 with its byte-order mark (the "Unicode" of Windows editors).
iconv -f UTF-8 -t UTF-16 aviso.txt >"$here/aviso-utf16.txt"
cp aviso.txt "$here/aviso-utf16.txt.txt"

# ---- Other scripts, predefined CMaps, loose accents, fonts without a Unicode map ----
# More Debian 12 packages: texlive-xetex texlive-lang-chinese texlive-lang-japanese fonts-noto-cjk
#   fonts-noto-core python3-reportlab poppler-data
cd "$work"
# LibreOffice: Spanish, Arabic and Hebrew (right to left), Chinese, Japanese, Greek and Russian paragraphs.
office pdf escrituras.fodt && mv escrituras.pdf "$here/escrituras-libreoffice.pdf"
# XeLaTeX with xeCJK and Noto Serif CJK (CID fonts, Identity-H), then the same file through
# Ghostscript's /ebook settings.
xelatex -interaction=nonstopmode delegacion.tex >/dev/null && mv delegacion.pdf "$here/delegacion-xelatex.pdf"
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
  -sOutputFile="$here/delegacion-ghostscript.pdf" "$here/delegacion-xelatex.pdf"
# ReportLab: the non-embedded CID fonts STSong-Light and HeiseiMin-W3 (predefined UCS-2 CMaps).
/usr/bin/python3 mantenimiento.py "$here/mantenimiento-reportlab.pdf"
# pdfLaTeX without fontenc: OT1 builds accented letters from a letter and an accent glyph.
pdflatex -interaction=nonstopmode creditos.tex >/dev/null && mv creditos.pdf "$here/creditos-pdftex-ot1.pdf"
# Printed through PostScript (poppler's pdftops, as a print queue does, then ps2pdf): the TrueType
# fonts lose their Unicode map and their glyph names. Nothing can read its text; no reference.
office pdf vecinos.fodt && pdftops vecinos.pdf vecinos.ps && ps2pdf vecinos.ps "$here/vecinos-postscript.pdf"
rm -f "$here/vecinos-postscript.pdf.txt"

cd "$here"
# Ghostscript 10.0 writes a wrong Unicode map for eleven of the CJK glyphs of the /ebook file (上 as
# "P", で as "w", in the regular font only): every reader follows the file's own map, so the
# reference is what pdftotext reads, which is what the file says.
for pdf in escrituras-libreoffice.pdf delegacion-xelatex.pdf delegacion-ghostscript.pdf mantenimiento-reportlab.pdf; do
  pdftotext -enc UTF-8 "$pdf" "$pdf.txt"
done
# pdftotext leaves an accented dotless i as "ı" and a combining accent instead of "í": the reference
# of the OT1 document is its UTF-8 source.
tex_body() { sed -e '1,/^\\begin{document}/d' -e '/^\\end{document}/,$d' -e 's/^\\section\*{\(.*\)}$/\1/' "$1"; }
tex_body source/creditos.tex >creditos-pdftex-ot1.pdf.txt

# ---- Markup in DOCX text, RTF notes, soft hyphens and passwords in PDF ----
# More Debian 12 packages: abiword pango1.0-tools fonts-dejavu-core qpdf nodejs npm; and from npm,
# installed in the work folder: docx html-to-docx pdfkit.
cd "$work"
npm install --silent --no-audit --no-fund docx@9 html-to-docx@1 pdfkit@0 >/dev/null 2>&1
# npm docx and html-to-docx: text about code and markup that holds "<", ">", "&" and written-out
# references; the reference is pandoc's reading of each.
node codigo.mjs "$here/codigo-docx.docx"
node etiquetas.mjs etiquetas.html "$here/etiquetas-html-to-docx.docx"
for docx in codigo-docx.docx etiquetas-html-to-docx.docx; do pandoc -t plain --wrap=none "$here/$docx" -o "$here/$docx.txt"; done
# pandoc's RTF writes footnotes as {\*\footnote ...}; AbiWord (from pandoc's DOCX) as {\footnote ...}.
# Reference: pandoc's plain text of the source without its note marks.
pandoc -s reunion.md -o "$here/reunion-pandoc.rtf"
pandoc reunion.md -o reunion.docx && abiword --to=rtf -o "$here/reunion-abiword.rtf" reunion.docx
pandoc -t plain --wrap=none reunion.md | sed 's/\[[0-9]\]//g' >reunion.txt
cp reunion.txt "$here/reunion-pandoc.rtf.txt" && cp reunion.txt "$here/reunion-abiword.rtf.txt"
# pango and cairo: a ragged text whose long words carry soft hyphens (U+00AD); pango breaks eight
# lines at them and prints a hyphen mapped to U+00AD. Reference: the source without soft hyphens.
pango-view --no-display --width=180 --wrap=word --font="DejaVu Serif 10" --output="$here/privacidad-pango.pdf" privacidad.txt
sed 's/\xc2\xad//g' privacidad.txt >"$here/privacidad-pango.pdf.txt"
# qpdf: the same file with AES-256 encryption, once with an empty user password (it opens without
# one, and reads as before) and once with a user password (no text without it: no reference).
qpdf --encrypt "" junta 256 -- "$here/privacidad-pango.pdf" "$here/privacidad-qpdf-abierto.pdf"
cp "$here/privacidad-pango.pdf.txt" "$here/privacidad-qpdf-abierto.pdf.txt"
qpdf --encrypt vecinos2024 junta 256 -- "$here/privacidad-pango.pdf" "$here/privacidad-qpdf-contrasena.pdf"
rm -f "$here/privacidad-qpdf-contrasena.pdf.txt"
# pdfkit: justified columns in its standard Helvetica, with accents and the euro sign.
node horario.mjs "$here/horario-pdfkit.pdf"
pdftotext -enc UTF-8 "$here/horario-pdfkit.pdf" "$here/horario-pdfkit.pdf.txt"

# ---- TeX engines beyond pdfTeX and XeLaTeX ----
# More Debian 12 packages: texlive-luatex texlive-lang-japanese texlive-lang-spanish
cd "$work"
# LuaLaTeX with fontspec: Latin Modern as OpenType CID fonts (Identity-H), Spanish hyphenation.
lualatex -interaction=nonstopmode estatutos.tex >/dev/null && mv estatutos.pdf "$here/estatutos-lualatex.pdf"
# upLaTeX and dvipdfmx: Japanese in the non-embedded Ryumin and GothicBBB (Adobe-Japan1, no Unicode map).
uplatex -interaction=nonstopmode kairanban.tex >/dev/null && dvipdfmx -q kairanban.dvi && mv kairanban.pdf "$here/kairanban-uplatex.pdf"
# LaTeX, dvips and Ghostscript: T1-encoded Type 1 fonts through PostScript.
latex -interaction=nonstopmode reglamento.tex >/dev/null && dvips -q reglamento.dvi && ps2pdf reglamento.ps "$here/reglamento-dvips.pdf"
for pdf in estatutos-lualatex.pdf kairanban-uplatex.pdf reglamento-dvips.pdf; do
  pdftotext -enc UTF-8 "$here/$pdf" "$here/$pdf.txt"
done

# ---- Text files in the encodings of older editors and other systems (glibc's iconv) ----
# encodings/ holds one short letter per language in each encoding it is commonly saved in (UTF-16
# without a byte-order mark too); a few of them also join the corpus, with their UTF-8 source as
# reference.
cd "$here"
encode() { iconv -f UTF-8 -t "$2" "source/textos/$1.txt"; }
mkdir -p encodings
for pair in "es CP1252" "ca CP1252" "is CP1252" "en CP1252" "es-latin1 ISO-8859-1" "fr ISO-8859-15" "es MACINTOSH" "es UTF-16LE" "es UTF-16BE" \
  "ja SHIFT_JIS" "ja EUC-JP" "ja UTF-16LE" "zh GB18030" "zh UTF-16BE" "zh-hant BIG5" "ko EUC-KR" \
  "ru CP1251" "ru KOI8-R" "ru ISO-8859-5" "el CP1253" "el ISO-8859-7" "cs CP1250" "cs ISO-8859-2" \
  "pl CP1250" "pl ISO-8859-2" "tr CP1254" "tr ISO-8859-9" "he CP1255" "ar CP1256"; do
  set -- $pair
  encode "$1" "$2" >"encodings/$1.$2.txt"
done
for pair in "aviso-shiftjis ja SHIFT_JIS" "pedido-gb18030 zh GB18030" "junta-macroman es MACINTOSH" \
  "menu-latin9 fr ISO-8859-15" "junta-utf16le es UTF-16LE"; do
  set -- $pair
  encode "$2" "$3" >"$1.txt"
  cp "source/textos/$2.txt" "$1.txt.txt"
done
