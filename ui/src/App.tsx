export default function App() {
  return <div className="p-4 text-slate-800">Preparando Corvix...</div>;
}
