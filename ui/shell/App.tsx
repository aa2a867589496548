// The window's root. The frame (tabs, rail, workspaces) comes later; until
// then the page shows the title only.
export default function App() {
  return (
    <main className="flex h-screen items-center justify-center">
      <h1 className="text-2xl font-semibold tracking-wide text-slate-100">larkspan</h1>
    </main>
  );
}
