# ReportLab with the non-embedded Adobe CID fonts STSong-Light and HeiseiMin-W3: the text is written
# in the predefined UCS-2 CMaps (UniGB-UCS2-H, UniJIS-UCS2-H), which a reader must have to decode it.
import sys
from reportlab.lib.pagesizes import A5
from reportlab.lib.styles import ParagraphStyle
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.cidfonts import UnicodeCIDFont
from reportlab.platypus import Paragraph, SimpleDocTemplate

pdfmetrics.registerFont(UnicodeCIDFont("STSong-Light"))
pdfmetrics.registerFont(UnicodeCIDFont("HeiseiMin-W3"))
latin = ParagraphStyle("latin", fontName="Helvetica", fontSize=10, leading=14, spaceAfter=8)
song = ParagraphStyle("song", fontName="STSong-Light", fontSize=10, leading=15, spaceAfter=8, wordWrap="CJK")
mincho = ParagraphStyle("mincho", fontName="HeiseiMin-W3", fontSize=10, leading=15, spaceAfter=8, wordWrap="CJK")

story = [
    Paragraph("Aviso de mantenimiento de la red interna", latin),
    Paragraph("El servicio de correo se detendrá el sábado de nueve a doce para cambiar los discos del servidor.", latin),
    Paragraph("本周六上午九点到十二点，公司内部邮件系统将暂停服务，以便更换服务器的硬盘。"
              "在此期间，请不要发送重要文件。如果有紧急情况，请直接打电话给信息中心。"
              "维护结束后，所有邮件都会自动恢复，不需要重新设置。", song),
    Paragraph("今週の土曜日、午前九時から十二時まで社内メールのサービスを停止します。"
              "サーバーのディスクを交換するためです。緊急の場合は情報センターに電話してください。"
              "作業が終わると、メールは自動的に元に戻ります。", mincho),
    Paragraph("Gracias por la paciencia: el equipo de sistemas avisará cuando todo funcione de nuevo.", latin),
]
SimpleDocTemplate(sys.argv[1], pagesize=A5, title="Mantenimiento").build(story)
