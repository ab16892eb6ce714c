/**
 * Collects streamed pieces and hands them on at most once per animation frame, so that a fast
 * stream redraws the answer once per frame instead of once per piece.
 */
export class PieceBuffer {
  private pending = "";
  private frame: number | null = null;

  constructor(
    private readonly apply: (text: string) => void,
    private readonly schedule: (run: () => void) => number = nextFrame,
    private readonly cancelScheduled: (id: number) => void = cancelFrame,
  ) {}

  push(piece: string): void {
    this.pending += piece;
    if (this.frame === null) this.frame = this.schedule(() => this.flush());
  }

  /** Hands on what is waiting now. */
  flush(): void {
    this.cancelFrame();
    if (this.pending === "") return;
    const text = this.pending;
    this.pending = "";
    this.apply(text);
  }

  /** Drops what is waiting. */
  discard(): void {
    this.cancelFrame();
    this.pending = "";
  }

  private cancelFrame(): void {
    if (this.frame !== null) this.cancelScheduled(this.frame);
    this.frame = null;
  }
}

function nextFrame(run: () => void): number {
  return typeof requestAnimationFrame === "function" ? requestAnimationFrame(run) : window.setTimeout(run, 16);
}

function cancelFrame(id: number): void {
  if (typeof cancelAnimationFrame === "function") cancelAnimationFrame(id);
  else window.clearTimeout(id);
}
