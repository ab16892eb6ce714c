/**
 * Why a document gives no text, in words for the user: the turn skips it with this message (a PDF
 * that needs a password, a text file whose encoding cannot be told) instead of sending noise.
 */
export class DocumentNotice extends Error {
  override name = "DocumentNotice";
}
