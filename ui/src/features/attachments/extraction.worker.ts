// Reads attachments away from the page's thread: one request at a time, each answered by its id.
import { extractAttachmentText, type ExtractionRequest } from "./extraction";
import type { ExtractionReply } from "./extractionClient";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<{ id: number; request: ExtractionRequest }>) => void) | null;
  postMessage: (reply: ExtractionReply) => void;
};

scope.onmessage = async (event) => {
  const { id, request } = event.data;
  try {
    scope.postMessage({ id, ok: true, text: await extractAttachmentText(request) });
  } catch (failure) {
    const error = failure instanceof Error ? failure : new Error(String(failure));
    scope.postMessage({ id, ok: false, name: error.name, message: error.message });
  }
};
