// The world that was open last, opened again on the next start.

const KEY = 'vantorel.world';

export function lastWorld() {
  try {
    return localStorage.getItem(KEY) || 'main';
  } catch {
    return 'main';
  }
}

export function rememberWorld(id) {
  try {
    localStorage.setItem(KEY, id);
  } catch {}
}
