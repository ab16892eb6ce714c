import { ServerAnswerError, StreamCutError } from "../../lib/chatStream";
import { failureText } from "../../lib/failures";
import { contextErrorText, readServerError } from "../../lib/serverErrors";
import { ContextOverflowError } from "./contextWindow";

export const connectionFailureText = "[Error de conexion: el servidor local no respondio correctamente.]";
/** Appended to an answer the server stopped sending before its end; stored and sent with it. */
export const interruptedMark = "[Respuesta interrumpida]";
export const interruptedErrorText = "La respuesta quedo interrumpida: el servidor local dejo de enviarla antes de terminar.";
export const stoppedBeforeAnswerText = "El servidor local se detuvo antes de responder.";

/** How a failed turn shows: the text its answer bubble takes and the text of the error box. */
export interface TurnFailureView {
  marker: string;
  error: string;
}

/**
 * What a turn that got no answer shows. A prompt the page found too large names its largest
 * part. A server that answered with an error is quoted (a request larger than the context gets its
 * own text); a server that accepted the request and ended before sending any answer says so;
 * anything else reads as a connection failure.
 */
export function turnFailureView(failure: unknown): TurnFailureView {
  if (failure instanceof ContextOverflowError) return { marker: `[${failure.message}]`, error: failure.message };
  if (failure instanceof ServerAnswerError) {
    const details = readServerError(failure.body);
    if (details.contextExceeded) {
      const text = contextErrorText(details);
      return { marker: `[${text}]`, error: text };
    }
    const said = details.message || `${failure.status} ${failure.statusText}`.trim();
    return { marker: `[El servidor local respondio con un error: ${said}]`, error: failureText(failure) };
  }
  if (failure instanceof StreamCutError) {
    return { marker: `[${stoppedBeforeAnswerText}]`, error: stoppedBeforeAnswerText };
  }
  return { marker: connectionFailureText, error: failureText(failure) };
}

/** The answer the server stopped sending, as it is stored and sent in later turns. */
export function interruptedAnswer(partial: string): string {
  return `${partial.trim()}\n\n${interruptedMark}`;
}

/** The answer on screen whose store failed: it stays, followed by why it was not saved. */
export function unsavedAnswer(answer: string, failure: unknown): TurnFailureView {
  const reason = failureText(failure);
  return {
    marker: `${answer}\n\n[No se pudo guardar esta respuesta: ${reason}]`,
    error: `No se pudo guardar la respuesta: ${reason}`,
  };
}
