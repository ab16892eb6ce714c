import {
  Archive,
  CircleCheck,
  Cpu,
  FolderOpen,
  MessageSquare,
  Paperclip,
  Play,
  SlidersHorizontal,
  X,
  type LucideIcon,
} from "lucide-react";
import logoUrl from "../assets/logo_corvix.png";
import { Dialog } from "./Dialog";
import type { InfoDialogId } from "../lib/types";

interface InfoCard {
  icon: LucideIcon;
  title: string;
  text: string;
}

const gettingStartedCards: InfoCard[] = [
  {
    icon: FolderOpen,
    title: "1. Abre un modelo GGUF",
    text: "Usa el panel derecho para abrir la carpeta donde guardas tus modelos. Corvix detecta los .gguf disponibles.",
  },
  {
    icon: Play,
    title: "2. Inicia el motor",
    text: "Presiona Iniciar. Si el modelo es grande puede tardar unos segundos; cuando esté listo verás el estado activo.",
  },
  {
    icon: MessageSquare,
    title: "3. Escribe tu primer mensaje",
    text: "Si aún no existe un proyecto, Corvix crea uno automáticamente y guarda ese chat inicial.",
  },
  {
    icon: SlidersHorizontal,
    title: "4. Ajusta la respuesta",
    text: "Usa el modo Básico para controlar creatividad y largo. En Avanzado puedes tocar contexto, GPU, hilos y sampling.",
  },
  {
    icon: Paperclip,
    title: "5. Adjunta documentos",
    text: "Puedes agregar imágenes, PDF, DOCX o texto para que el modelo analice contenido localmente cuando corresponda.",
  },
  {
    icon: Archive,
    title: "6. Organiza por proyectos",
    text: "Cada proyecto mantiene sus chats y su memoria reutilizable separada, sin mezclarse con otros proyectos.",
  },
];

const privacyCards: InfoCard[] = [
  {
    icon: Cpu,
    title: "Procesamiento local",
    text: "El motor corre en tu equipo usando tus recursos de CPU, RAM y GPU cuando el modelo lo permite.",
  },
  {
    icon: Archive,
    title: "Datos bajo tu control",
    text: "Tus chats, proyectos y memorias se guardan localmente en la app, no en un servidor de terceros.",
  },
  {
    icon: FolderOpen,
    title: "Modelos propios",
    text: "Tú decides qué archivos GGUF usar y desde qué carpeta cargarlos.",
  },
];

function IconTile({ icon: Icon }: { icon: LucideIcon }) {
  return (
    <span className="inline-flex size-10 shrink-0 items-center justify-center rounded-field-sm bg-accent-tint">
      <Icon aria-hidden="true" className="size-[18px] text-accent" />
    </span>
  );
}

/** A card with its icon beside the title and text ("row") or above them ("column"). */
function Card({ card, layout }: { card: InfoCard; layout: "row" | "column" }) {
  return (
    <div
      data-testid="info-card"
      className={`flex gap-3 rounded-card border border-card-line bg-card p-4 shadow-card ${
        layout === "row" ? "flex-row items-start" : "flex-col"
      }`}
    >
      <IconTile icon={card.icon} />
      <div className="flex min-w-0 flex-col gap-1">
        <h4 className="text-[14px] font-semibold text-heading-soft">{card.title}</h4>
        <p className="text-[12px] leading-6 text-card-text">{card.text}</p>
      </div>
    </div>
  );
}

function Intro({ heading, text }: { heading: string; text: string }) {
  return (
    <div className="flex flex-col gap-2">
      <h3 className="text-[18px] font-semibold text-heading">{heading}</h3>
      <p className="text-[14px] leading-7 text-prose">{text}</p>
    </div>
  );
}

function GettingStartedBody() {
  return (
    <>
      <Intro
        heading="Empieza a usar IA local en pocos pasos."
        text="Corvix está pensada para trabajar sin internet: eliges un modelo GGUF, enciendes el motor local y conversas dentro de proyectos con memoria separada."
      />
      <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
        {gettingStartedCards.map((card) => (
          <Card key={card.title} card={card} layout="row" />
        ))}
      </div>
      <div className="flex flex-col gap-2 rounded-card border border-tip-line bg-tip-tint p-4 text-tip">
        <span className="flex items-center gap-2 text-[14px] font-semibold text-tip-heading">
          <CircleCheck aria-hidden="true" className="size-[18px]" />
          Consejo
        </span>
        <p className="text-[13px] leading-6">
          Para una primera prueba, usa un modelo pequeño o mediano, deja los parámetros básicos en valores equilibrados
          y luego ajusta según la velocidad de tu equipo.
        </p>
      </div>
    </>
  );
}

function PrivacyBody() {
  return (
    <>
      <Intro
        heading="Tu trabajo se queda en tu computador."
        text="Corvix está diseñada para funcionar como una herramienta local. No recopila conversaciones, documentos ni modelos en servidores externos de la app."
      />
      <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
        {privacyCards.map((card) => (
          <Card key={card.title} card={card} layout="column" />
        ))}
      </div>
      <div className="flex flex-col gap-2 rounded-card border border-card-line bg-card p-4">
        <span className="text-[14px] font-semibold text-heading-soft">Importante</span>
        <p className="text-[13px] leading-6 text-card-text">
          La privacidad también depende de los archivos y modelos que el usuario descargue por su cuenta. Corvix no
          necesita conexión para conversar con un modelo ya disponible en tu disco.
        </p>
      </div>
    </>
  );
}

const titles: Record<InfoDialogId, string> = { gettingStarted: "Cómo empezar", privacy: "Privacidad" };

/**
 * "Cómo empezar" or "Privacidad" over the whole window. Only its close button closes it: clicks
 * outside the panel and the Escape key leave it open.
 */
export function InfoDialog({ dialog, onClose }: { dialog: InfoDialogId; onClose: () => void }) {
  const titleId = `info-dialog-${dialog}-title`;
  return (
    <Dialog
      labelledBy={titleId}
      backdrop="info"
      testId="info-dialog"
      className="max-h-[88vh] max-w-[56rem] overflow-hidden rounded-info"
    >
      <header className="flex items-center gap-4 border-b border-line px-6 py-5">
        <span className="inline-flex size-12 shrink-0 items-center justify-center rounded-field bg-card shadow-raised">
          <img src={logoUrl} alt="Corvix" className="size-8" />
        </span>
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="text-[11px] font-semibold tracking-[0.18em] text-eyebrow uppercase">Corvix</span>
          <h2 id={titleId} className="text-[20px] font-semibold text-heading">
            {titles[dialog]}
          </h2>
        </div>
        <button
          type="button"
          title="Cerrar"
          aria-label="Cerrar"
          autoFocus
          onClick={onClose}
          className="inline-flex size-9 shrink-0 items-center justify-center rounded-field-sm text-secondary hover:bg-idle-tint"
        >
          <X aria-hidden="true" className="size-5" />
        </button>
      </header>
      <div className="flex min-h-0 flex-col gap-5 overflow-y-auto p-6">
        {dialog === "gettingStarted" ? <GettingStartedBody /> : <PrivacyBody />}
      </div>
    </Dialog>
  );
}
