"""Writes a tiny random-weight llama model (GGUF) for tests against the real llama-server: only the
protocol matters, not what it says. About 1 MB with the defaults, a byte-level vocabulary.

    python3 tiny_model.py OUT.gguf [--embd 64 --layers 4 --ff 256]

Needs llama.cpp's gguf-py (CORVIX_GGUF_PY, or --gguf-py) and numpy (Debian: python3-numpy).

The answer is made of printable ASCII only and never ends early: every token embedding carries a
large constant in dimension 0, the layers add only small noise to it, and the output rows of the
end-of-text, control and non-printable byte tokens point against that dimension, so sampling never
picks them and every answer runs to max_tokens.
"""

import argparse
import os
import sys

import numpy as np

SPECIAL = ["<unk>", "<s>", "</s>"]  # token ids 0, 1, 2
BYTES = [f"<0x{b:02X}>" for b in range(256)]  # ids 3 .. 258


def import_gguf(path=None):
    path = path or os.environ.get("CORVIX_GGUF_PY")
    if path and path not in sys.path:
        sys.path.insert(0, path)
    import gguf  # noqa: PLC0415 - found through the path above
    return gguf


def write_tiny_model(path, n_embd=64, n_layers=4, n_ff=256, n_head=4, context=4096, seed=7,
                     gguf_py=None):
    gguf = import_gguf(gguf_py)
    rng = np.random.default_rng(seed)
    tokens = SPECIAL + BYTES
    n_vocab = len(tokens)
    types = ([gguf.TokenType.UNKNOWN, gguf.TokenType.CONTROL, gguf.TokenType.CONTROL]
             + [gguf.TokenType.BYTE] * 256)
    printable = np.zeros(n_vocab, dtype=bool)
    printable[3 + 0x20:3 + 0x7F] = True  # " " .. "~"

    def noise(*shape, scale=0.02):
        return (rng.standard_normal(shape) * scale).astype(np.float32)

    writer = gguf.GGUFWriter(path, "llama")
    writer.add_name("corvix-tiny")
    writer.add_context_length(context)
    writer.add_embedding_length(n_embd)
    writer.add_block_count(n_layers)
    writer.add_feed_forward_length(n_ff)
    writer.add_head_count(n_head)
    writer.add_head_count_kv(n_head)
    writer.add_rope_dimension_count(n_embd // n_head)
    writer.add_layer_norm_rms_eps(1e-5)
    writer.add_file_type(gguf.LlamaFileType.ALL_F32)
    writer.add_tokenizer_model("llama")
    writer.add_token_list(tokens)
    writer.add_token_scores([0.0] * n_vocab)
    writer.add_token_types(types)
    writer.add_unk_token_id(0)
    writer.add_bos_token_id(1)
    writer.add_eos_token_id(2)
    writer.add_add_bos_token(True)
    writer.add_chat_template(
        "{% for m in messages %}<|{{ m['role'] }}|>\n{{ m['content'] }}\n{% endfor %}"
        "{% if add_generation_prompt %}<|assistant|>\n{% endif %}")

    embedding = noise(n_vocab, n_embd, scale=0.5)
    embedding[:, 0] = 8.0
    output = noise(n_vocab, n_embd, scale=1.0)
    output[:, 0] = np.where(printable, 1.0, -4.0)
    writer.add_tensor("token_embd.weight", embedding)
    writer.add_tensor("output_norm.weight", np.ones(n_embd, dtype=np.float32))
    writer.add_tensor("output.weight", output)
    for i in range(n_layers):
        block = f"blk.{i}"
        writer.add_tensor(f"{block}.attn_norm.weight", np.ones(n_embd, dtype=np.float32))
        for name in ("attn_q", "attn_k", "attn_v", "attn_output"):
            writer.add_tensor(f"{block}.{name}.weight", noise(n_embd, n_embd))
        writer.add_tensor(f"{block}.ffn_norm.weight", np.ones(n_embd, dtype=np.float32))
        writer.add_tensor(f"{block}.ffn_gate.weight", noise(n_ff, n_embd))
        writer.add_tensor(f"{block}.ffn_up.weight", noise(n_ff, n_embd))
        writer.add_tensor(f"{block}.ffn_down.weight", noise(n_embd, n_ff))

    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--embd", type=int, default=64)
    parser.add_argument("--layers", type=int, default=4)
    parser.add_argument("--ff", type=int, default=256)
    parser.add_argument("--gguf-py")
    args = parser.parse_args()
    write_tiny_model(args.out, args.embd, args.layers, args.ff, gguf_py=args.gguf_py)
    print(f"{args.out}: {os.path.getsize(args.out):,} bytes")


if __name__ == "__main__":
    main()
