/**
 * Gathers a text from many pieces. Joining pieces with + one at a time builds a chain of millions
 * of small nodes when a pass replaces millions of characters; here pieces are joined a thousand at
 * a time.
 */
export class TextBuilder {
  private pieces: string[] = [];
  private blocks: string[] = [];

  add(piece: string): void {
    if (piece === "") return;
    this.pieces.push(piece);
    if (this.pieces.length >= 1024) {
      this.blocks.push(this.pieces.join(""));
      this.pieces = [];
      if (this.blocks.length >= 1024) this.blocks = [this.blocks.join("")];
    }
  }

  toString(): string {
    return this.blocks.join("") + this.pieces.join("");
  }
}
