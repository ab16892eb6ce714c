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
      <div className="flex flex-col gap-3 rounded-[16px] border border-[#f3cfc9] bg-[#fff1ef] p-4 text-[13px] text-[#a1463f]">
        <p role="alert" className="break-words">
          {failureText(this.state.failure)}
        </p>
        <button
          type="button"
          onClick={() => this.setState({ failure: null, failed: false })}
          className="self-start rounded-[12px] border border-[#e0d7c8] bg-white px-3 py-1.5 text-[12px] font-semibold text-[#2f281d]"
        >
          Reintentar
        </button>
      </div>
    );
  }
}
