import { Fragment, memo, useMemo, useRef, type ReactNode } from "react";
import Markdown, { defaultUrlTransform, type Components, type ExtraProps } from "react-markdown";
import remarkGfm from "remark-gfm";
import { extendMarkdownRuns, type MarkdownRuns } from "./markdownBlocks";

interface HastNode {
  type: string;
  value?: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
}

function textOf(node: HastNode | undefined): string {
  if (!node) return "";
  if (node.type === "text") return node.value ?? "";
  return (node.children ?? []).map(textOf).join("");
}

/**
 * Links stay live only for web addresses (the window opens them in the system browser) and for
 * places in the same answer ("#..."); any other address (javascript:, file:, the app's own pages,
 * relative paths) gives an anchor without a target, which does nothing.
 */
export function isOpenableHref(href: string | undefined): boolean {
  return href !== undefined && (/^https?:\/\//i.test(href) || href.startsWith("#"));
}

/** Images show only when they are embedded data; any other address is never fetched. */
export function isEmbeddedImage(src: string | undefined): boolean {
  return src !== undefined && /^data:image\//i.test(src);
}

function urlTransform(url: string, key: string, node: Readonly<{ tagName: string }>): string {
  if (node.tagName === "img" && key === "src" && isEmbeddedImage(url)) return url;
  return defaultUrlTransform(url);
}

type Props<Tag extends keyof React.JSX.IntrinsicElements> = React.JSX.IntrinsicElements[Tag] & ExtraProps;

// Every renderer passes on the children only, so the attributes the Markdown library attaches (the
// start of an ordered list, column alignment, task-list classes) are dropped.
const components: Components = {
  p: ({ children }) => <p className="mb-4 last:mb-0">{children}</p>,
  ul: ({ children }) => <ul className="mb-4 list-disc space-y-1 pl-5 last:mb-0">{children}</ul>,
  ol: ({ children }) => <ol className="mb-4 list-decimal space-y-1 pl-5 last:mb-0">{children}</ol>,
  li: ({ children }) => <li className="pl-1">{children}</li>,
  h1: ({ children }) => <h1 className="mb-3 text-xl font-semibold last:mb-0">{children}</h1>,
  h2: ({ children }) => <h2 className="mb-3 text-lg font-semibold last:mb-0">{children}</h2>,
  h3: ({ children }) => <h3 className="mb-2 text-base font-semibold last:mb-0">{children}</h3>,
  hr: () => <hr className="my-4 border-0 border-t border-rule" />,
  blockquote: ({ children }) => (
    <blockquote className="mb-4 border-l-4 border-quote-line bg-quote px-4 py-3 text-quote-ink italic last:mb-0">
      {children}
    </blockquote>
  ),
  table: ({ children }) => (
    <div className="mb-4 max-w-full overflow-x-auto rounded-2xl border border-table-line last:mb-0">
      <table className="min-w-full border-collapse text-left text-sm">{children}</table>
    </div>
  ),
  thead: ({ children }) => <thead className="bg-table-head">{children}</thead>,
  tbody: ({ children }) => <tbody className="divide-y divide-table-rule bg-white">{children}</tbody>,
  tr: ({ children }) => <tr>{children}</tr>,
  th: ({ children }) => <th className="px-3 py-2.5 font-semibold text-table-heading">{children}</th>,
  td: ({ children }) => <td className="px-3 py-2.5 align-top text-table-text">{children}</td>,
  // Code inside a block is drawn by the block's renderer, so this one only meets code spans.
  code: ({ children }) => (
    <code className="rounded-md bg-inline-code px-1.5 py-0.5 font-mono text-[0.92em] text-ink-deep">{children}</code>
  ),
  pre: ({ node }: Props<"pre">) => {
    const code = (node?.children ?? []).find(
      (child) => child.type === "element" && child.tagName === "code",
    ) as HastNode | undefined;
    const language = ((code?.properties?.className as string[] | undefined) ?? []).filter((name) =>
      name.startsWith("language-"),
    );
    const text = textOf(code).replace(/\n$/, "");
    return (
      <pre className="mb-4 max-w-full overflow-x-auto rounded-2xl bg-code px-4 py-4 text-[13px] leading-6 text-code-ink shadow-code last:mb-0">
        <code className={[...language, "block min-w-max"].join(" ")}>{text}</code>
      </pre>
    );
  },
  a: ({ href, children }: Props<"a">) =>
    isOpenableHref(href) ? <a href={href}>{children}</a> : <a>{children}</a>,
  img: ({ src, alt }: Props<"img">) => {
    const address = typeof src === "string" ? src : undefined;
    if (isEmbeddedImage(address)) return <img src={address} alt={alt ?? ""} />;
    return <span>{alt || address || ""}</span>;
  },
};

const remarkPlugins = [remarkGfm];

/** Markdown text parsed and rendered at once; a text that is unchanged is not parsed again. */
export const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
  return (
    <Markdown remarkPlugins={remarkPlugins} components={components} urlTransform={urlTransform}>
      {text}
    </Markdown>
  );
});

/**
 * One answer rendered as Markdown (GitHub flavour). Raw HTML in the text stays literal text. While
 * an answer grows it is rendered in runs of top-level blocks: the closed runs are drawn once and
 * only the open rest is parsed again (see markdownBlocks.ts); the result is what one parse of the
 * whole text gives. A run is keyed by where it starts, so the open rest that closes keeps its
 * drawing; runs are grouped in fixed groups, so a frame goes through the open group only, however
 * long the answer.
 */
export const MarkdownMessage = memo(function MarkdownMessage({ content }: { content: string }): ReactNode {
  const previous = useRef<MarkdownRuns | null>(null);
  const groups = useRef<RunGroup[]>([]);
  const runs = useMemo(() => extendMarkdownRuns(previous.current, content), [content]);
  if (previous.current !== runs) {
    const grown = previous.current !== null && (runs.done === previous.current.done || content.startsWith(previous.current.text));
    groups.current = groupRuns(runs, grown ? groups.current : []);
  }
  previous.current = runs;
  return (
    <div className="min-w-0 max-w-full break-words">
      {groups.current.map((group) => (
        <RunGroupView key={group.start} group={group} />
      ))}
    </div>
  );
});

const groupSize = 32;

interface RunGroup {
  /** Where the group's first run starts in the text. */
  start: number;
  runs: string[];
  /** Whether every run of the group is closed (it can then be kept as it is). */
  closed: boolean;
}

/** The runs in groups of `groupSize`; full groups of `kept` (the same closed runs) are reused as they are. */
function groupRuns(runs: MarkdownRuns, kept: RunGroup[]): RunGroup[] {
  const groups: RunGroup[] = [];
  const full = Math.floor(runs.done.length / groupSize);
  let start = 0;
  for (let index = 0; index * groupSize < runs.done.length + 1; index += 1) {
    let group = index < full && kept[index]?.closed && kept[index].start === start ? kept[index] : undefined;
    if (group === undefined) {
      const members = runs.done.slice(index * groupSize, (index + 1) * groupSize);
      const closed = members.length === groupSize;
      if (!closed) members.push(runs.last);
      group = { start, runs: members, closed };
    }
    groups.push(group);
    start += group.runs.reduce((length, text) => length + text.length, 0);
  }
  return groups;
}

/** One group of runs; a closed group is drawn again only when its runs change. */
const RunGroupView = memo(function RunGroupView({ group }: { group: RunGroup }) {
  let start = group.start;
  return group.runs.map((text) => {
    const key = start;
    start += text.length;
    return (
      <Fragment key={key}>
        {key > 0 ? blockBreak : null}
        <MarkdownBlock text={text} />
      </Fragment>
    );
  });
});

// The renderer writes a line break between two top-level blocks; runs rendered apart get it here.
const blockBreak = "\n";
