import { memo, useEffect, useSyncExternalStore, type ReactNode } from "react";
import { loadMarkdownRenderer, loadedMarkdownRenderer, subscribeMarkdownRenderer } from "./markdownLoader";

/**
 * One answer as Markdown. While the renderer is still loading (it is a page file of its own) the
 * answer shows as plain text with its line breaks, in the same box, and is drawn again as Markdown
 * when the renderer arrives.
 */
export const AnswerMarkdown = memo(function AnswerMarkdown({ content }: { content: string }): ReactNode {
  const Renderer = useSyncExternalStore(subscribeMarkdownRenderer, loadedMarkdownRenderer, loadedMarkdownRenderer);
  useEffect(() => {
    if (!Renderer) loadMarkdownRenderer().catch(() => undefined);
  }, [Renderer]);
  if (Renderer) return <Renderer content={content} />;
  return (
    <div className="min-w-0 max-w-full break-words whitespace-pre-wrap">
      {content}
    </div>
  );
});
