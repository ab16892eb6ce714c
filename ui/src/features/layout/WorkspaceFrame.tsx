import { Settings2 } from "lucide-react";
import type { CSSProperties } from "react";
import logoUrl from "../../assets/logo_corvix.png";
import { ErrorBoundary } from "../../components/ErrorBoundary";
import { ChatColumn } from "../chat/ChatColumn";
import { EngineBadge, EngineButton } from "../engine/EngineControls";
import { ModelSwitchDialog } from "../engine/ModelSwitchDialog";
import { ModelCard } from "../models/ModelCard";
import { ModelSettingsSection } from "../settings/ModelSettingsSection";
import { SaveParametersButton } from "../settings/SaveParametersButton";
import { StatusBoxes } from "../status/StatusBoxes";
import { useLayout } from "./useLayout";

/** The workspace's three columns: the sidebar, the conversation and the model inspector. */
export function WorkspaceFrame() {
  const { sidebarWidth, inspectorWidth } = useLayout();
  return (
    <div
      className="flex h-screen w-screen overflow-hidden text-[#231f16]"
      style={
        {
          "--sidebar-width": `${sidebarWidth}px`,
          "--inspector-width": `${inspectorWidth}px`,
        } as CSSProperties
      }
    >
      <aside className="flex w-[var(--sidebar-width)] shrink-0 flex-col gap-3 border-r border-[#e4ddce] bg-[#fbfaf6] p-4">
        <header className="flex items-center gap-2">
          <img src={logoUrl} alt="Corvix" className="size-7 rounded-[8px]" />
          <span className="flex-1 text-[15px] font-semibold text-[#251f14]">Corvix</span>
          <EngineBadge />
        </header>
        <StatusBoxes />
      </aside>

      <main className="flex min-w-0 flex-1 flex-col bg-[#f7f4ed]">
        <ChatColumn />
      </main>

      <aside className="flex w-[var(--inspector-width)] shrink-0 flex-col overflow-x-hidden border-l border-[#e4ddce] bg-[#fbfaf6]">
        <header className="flex items-center gap-2 border-b border-[#ebe3d3] px-5 py-4">
          <Settings2 aria-hidden="true" className="size-4 shrink-0 text-[#7a705d]" />
          <span className="flex-1 text-[14px] font-semibold text-[#2e271c]">Parámetros del Modelo</span>
          <EngineButton />
          <SaveParametersButton />
        </header>
        <div className="flex flex-1 flex-col gap-5 overflow-y-auto p-5">
          <ErrorBoundary>
            <ModelCard />
          </ErrorBoundary>
          <ErrorBoundary>
            <ModelSettingsSection />
          </ErrorBoundary>
        </div>
      </aside>

      <ModelSwitchDialog />
    </div>
  );
}
