import type { Chat, Project } from "../../lib/types";

/**
 * The entry a reloaded list selects: the preferred one when it is listed, else the one selected
 * before when it is still listed, else the first; none for an empty list.
 */
export function chooseSelectedId(
  list: readonly { id: number }[],
  preferredId: number | null | undefined,
  currentId: number | null | undefined,
): number | null {
  const listed = (id: number | null | undefined): id is number => id != null && list.some((entry) => entry.id === id);
  if (listed(preferredId)) return preferredId;
  if (listed(currentId)) return currentId;
  return list.length > 0 ? list[0].id : null;
}

/** The search text as the lists compare it: trimmed and lower-cased. */
export function searchQueryOf(searchText: string): string {
  return searchText.trim().toLowerCase();
}

/** The projects whose lower-cased name holds the query; all of them for an empty query. */
export function filterProjects(projects: readonly Project[], searchText: string): readonly Project[] {
  const query = searchQueryOf(searchText);
  return query ? projects.filter((project) => project.name.toLowerCase().includes(query)) : projects;
}

/** The chats whose lower-cased title holds the query; all of them for an empty query. */
export function filterChats(chats: readonly Chat[], searchText: string): readonly Chat[] {
  const query = searchQueryOf(searchText);
  return query ? chats.filter((chat) => chat.title.toLowerCase().includes(query)) : chats;
}
