// Compresses every file of the built page with Brotli and writes a C++ source that holds the streams.
// Files with identical contents share one stream. The window icon is embedded beside them, uncompressed.
//   node embed-page-files.mjs <dist folder> <output .cpp> <icon.ico>
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync, writeFileSync, mkdirSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const [distDir, outFile, iconFile] = process.argv.slice(2);
if (!distDir || !outFile || !iconFile) {
  console.error("usage: node embed-page-files.mjs <dist folder> <output .cpp> <icon.ico>");
  process.exit(2);
}

function walk(dir) {
  const found = [];
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) found.push(...walk(full));
    else found.push(full);
  }
  return found;
}

function byteArray(name, bytes) {
  const lines = [];
  for (let i = 0; i < bytes.length; i += 24) {
    lines.push(Array.from(bytes.subarray(i, i + 24), (b) => `0x${b.toString(16).padStart(2, "0")}`).join(","));
  }
  // A zero-length array is not valid C++; an empty file keeps one unused byte.
  if (bytes.length === 0) lines.push("0x00");
  return `alignas(16) const unsigned char ${name}[] = {\n${lines.join(",\n")}};\n`;
}

const files = walk(distDir).map((full) => ({
  key: "/" + relative(distDir, full).split(sep).join("/"),
  bytes: readFileSync(full),
}));
if (!files.some((f) => f.key === "/index.html")) {
  console.error(`embed-page-files: ${distDir} holds no index.html`);
  process.exit(1);
}

const streams = new Map(); // content hash -> { name, compressed, size }
const entries = [];
for (const file of files) {
  const hash = createHash("sha256").update(file.bytes).digest("hex");
  let stream = streams.get(hash);
  if (!stream) {
    const compressed = brotliCompressSync(file.bytes, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
        [constants.BROTLI_PARAM_SIZE_HINT]: file.bytes.length,
      },
    });
    stream = { name: `kStream${streams.size}`, compressed, size: file.bytes.length };
    streams.set(hash, stream);
  }
  entries.push({ key: file.key, stream });
}

let out = "// Generated at build time from the built page; do not edit.\n";
out += '#include "app/embedded_assets.h"\n\nnamespace corvix::app {\nnamespace {\n\n';
for (const stream of streams.values()) out += byteArray(stream.name, stream.compressed);
out += byteArray("kIconIco", readFileSync(iconFile));
out += "\nconst shell::PageFile kPageFiles[] = {\n";
for (const { key, stream } of entries) {
  const length = stream.compressed.length === 0 ? 0 : `sizeof(${stream.name})`;
  out += `    {${JSON.stringify(key)}, ${stream.name}, ${length}, ${stream.size}},\n`;
}
out += "};\n\n}  // namespace\n\n";
out += "std::span<const shell::PageFile> embedded_page_files() { return kPageFiles; }\n\n";
out += "std::span<const unsigned char> embedded_icon_ico() { return kIconIco; }\n\n";
out += "}  // namespace corvix::app\n";

mkdirSync(dirname(outFile), { recursive: true });
writeFileSync(outFile, out);
const stored = [...streams.values()].reduce((n, s) => n + s.compressed.length, 0);
const original = entries.reduce((n, e) => n + e.stream.size, 0);
console.log(`embed-page-files: ${entries.length} files, ${streams.size} streams, ${stored} of ${original} bytes`);
