import { Component, type ErrorInfo, type ReactNode } from "react";
import { failureText } from "../lib/failures";

interface ErrorBoundaryProps {
  children: ReactNode;
}

interface ErrorBoundaryState {
  failure: unknown;
  failed: boolean;
}

/** Keeps a drawing failure of one part of the page from leaving the window blank. */
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failure: null, failed: false };

  static getDerivedStateFromError(failure: unknown): ErrorBoundaryState {
    return { failure, failed: true };
  }

  componentDidCatch(failure: unknown, info: ErrorInfo) {
    console.error(failure, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex flex-col gap-3 rounded-field border border-danger-line bg-danger-tint p-4 text-[13px] text-danger-deep">
        <p role="alert" className="break-words">
          {failureText(this.state.failure)}
        </p>
        <button
          type="button"
          onClick={() => this.setState({ failure: null, failed: false })}
          className="self-start rounded-field-sm border border-card-line-strong bg-white px-3 py-1.5 text-[12px] font-semibold text-heading-soft"
        >
          Reintentar
        </button>
      </div>
    );
  }
}
