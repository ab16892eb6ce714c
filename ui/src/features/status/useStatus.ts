import { useCallback, useState } from "react";
import { concernContext, useConcernValue } from "../../lib/concernContext";
import { failureText } from "../../lib/failures";
import { reloadNotice } from "../../lib/pageReload";
import { visibleStatusOf } from "../../lib/settings";

/**
 * The information and error boxes' texts, and the page's one way of reporting a failure. Each box
 * also counts the texts put into it (a status only when it is shown), so that a new text is told
 * apart from the same text set again.
 */
export function useStatusState() {
  const [statusMessage, setStatusText] = useState<string | null>(null);
  // A page loaded again after its web process ended says so.
  const [errorMessage, setErrorText] = useState<string | null>(reloadNotice);
  const [statusCount, setStatusCount] = useState(0);
  const [errorCount, setErrorCount] = useState(0);

  const setStatusMessage = useCallback((text: string | null) => {
    setStatusText(text);
    if (visibleStatusOf(text) !== null) setStatusCount((count) => count + 1);
  }, []);

  const setErrorMessage = useCallback((text: string | null) => {
    setErrorText(text);
    if (text !== null) setErrorCount((count) => count + 1);
  }, []);

  const showError = useCallback(
    (failure: unknown) => {
      console.error(failure);
      setErrorMessage(failureText(failure));
    },
    [setErrorMessage],
  );

  return useConcernValue({
    statusMessage,
    setStatusMessage,
    errorMessage,
    setErrorMessage,
    showError,
    visibleStatus: visibleStatusOf(statusMessage),
    statusCount,
    errorCount,
  });
}

export type StatusState = ReturnType<typeof useStatusState>;
export const [StatusContext, useStatus] = concernContext<StatusState>("useStatus");
