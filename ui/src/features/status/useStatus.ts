import { useCallback, useState } from "react";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import { failureText } from "../../lib/failures";
import { reloadNotice } from "../../lib/pageReload";
import { visibleStatusOf } from "../../lib/settings";

/** The information and error boxes' texts, and the page's one way of reporting a failure. */
export function useStatusState() {
  const [statusMessage, setStatusMessage] = useState<string | null>(null);
  // A page loaded again after its web process ended says so.
  const [errorMessage, setErrorMessage] = useState<string | null>(reloadNotice);

  const showError = useCallback((failure: unknown) => {
    console.error(failure);
    setErrorMessage(failureText(failure));
  }, []);

  return useConcernValue({
    statusMessage,
    setStatusMessage,
    errorMessage,
    setErrorMessage,
    showError,
    visibleStatus: visibleStatusOf(statusMessage),
  });
}

export type StatusState = ReturnType<typeof useStatusState>;
export const [StatusContext, useStatus] = concernContext<StatusState>("useStatus");
