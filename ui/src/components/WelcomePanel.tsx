import type { InfoDialogId } from "../lib/types";

interface WelcomePanelProps {
  onOpenInfoDialog: (id: InfoDialogId) => void;
  onDownload: () => void;
}

const linkClass =
  "text-[14px] font-semibold text-accent underline decoration-link-underline underline-offset-4 hover:text-link-hover";

/** What the message area shows while the open chat has no messages. */
export function WelcomePanel({ onOpenInfoDialog, onDownload }: WelcomePanelProps) {
  return (
    <div data-testid="welcome-panel" className="mx-auto flex min-h-full w-full max-w-[860px] items-center">
      <div className="flex w-full flex-col gap-5 rounded-welcome border border-welcome-line bg-card px-8 py-10 shadow-welcome sm:px-10 sm:py-12">
        <span className="text-[14px] font-semibold tracking-[0.22em] text-eyebrow uppercase">Corvix</span>
        <h1 className="text-[30px] leading-tight font-semibold text-heading sm:text-[36px]">
          Chatea con un modelo de Inteligencia Artificial en tu computadora, gratis, en forma ilimitada, privada y sin
          conexión a internet.
        </h1>
        <div className="flex flex-wrap gap-x-6 gap-y-2">
          <button type="button" className={linkClass} onClick={() => onOpenInfoDialog("gettingStarted")}>
            Cómo empezar a usar Corvix
          </button>
          <button type="button" className={linkClass} onClick={() => onOpenInfoDialog("privacy")}>
            Privacidad
          </button>
        </div>
        <div className="flex flex-col gap-2">
          <h2 className="text-[14px] font-semibold text-heading-soft">¿Qué es un GGUF?</h2>
          <p className="text-[14px] leading-7 text-prose">
            Es un modelo de Inteligencia Artificial empaquetado en un archivo con extensión .gguf. Puedes descargarlo
            desde repositorios de modelos, guardarlo en tu disco duro y abrirlo desde Corvix para usarlo localmente.
          </p>
          <p className="text-[14px] leading-7 text-prose">Comienza descargando una IA de prueba con el siguiente botón.</p>
        </div>
        <div>
          <button
            type="button"
            onClick={onDownload}
            className="rounded-field bg-accent px-5 py-2.5 text-[14px] font-semibold text-white shadow-accent hover:bg-accent-hover"
          >
            Descargar
          </button>
        </div>
      </div>
    </div>
  );
}
