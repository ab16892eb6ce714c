export { SidebarColumn } from "./SidebarColumn";
export { SidebarContext, useSidebar, useSidebarState, type SidebarState } from "./useSidebar";
