// Where the map of each world was last looked at, kept in the browser's storage so that a
// world opens as it was left.

const key = (world) => `vantorel.view.${world}`;

/** The view last kept for `world`, or null. */
export function savedView(world) {
  try {
    return JSON.parse(localStorage.getItem(key(world)) || 'null');
  } catch {
    return null;
  }
}

let timer = 0;

/** Keeps `view` (the map's) for `world` once the view has rested a moment. */
export function keepView(world, view) {
  clearTimeout(timer);
  timer = setTimeout(() => {
    try {
      localStorage.setItem(key(world), JSON.stringify(view.view()));
    } catch {}
  }, 400);
}
