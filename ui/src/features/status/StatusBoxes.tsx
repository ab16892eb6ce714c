import { useStatus } from "./useStatus";

/** The information box (green) and, below it, the error box (red); either, both or none show. */
export function StatusBoxes() {
  const { visibleStatus, errorMessage } = useStatus();
  return <StatusBoxesView visibleStatus={visibleStatus} errorMessage={errorMessage} />;
}

/** The two boxes for given texts. */
export function StatusBoxesView({ visibleStatus, errorMessage }: { visibleStatus: string | null; errorMessage: string | null }) {
  if (!visibleStatus && !errorMessage) return null;
  return (
    <div className="flex flex-col gap-2">
      {visibleStatus ? (
        <div
          role="status"
          data-testid="status-box"
          className="rounded-field-sm border border-success-line bg-success-tint px-3 py-2 text-[12px] text-success break-words"
        >
          {visibleStatus}
        </div>
      ) : null}
      {errorMessage ? (
        <div
          role="alert"
          data-testid="error-box"
          className="rounded-field-sm border border-danger-line bg-danger-tint px-3 py-2 text-[12px] text-danger-deep break-words whitespace-pre-wrap"
        >
          {errorMessage}
        </div>
      ) : null}
    </div>
  );
}
