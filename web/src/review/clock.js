// The time the study schedule goes by: the system's clock, which the browser tests move ahead
// (through the test interface) to see what a later day brings.

let offset = 0;
const moved = new Set();

/** Milliseconds since 1970, as the schedule sees them. */
export function now() {
  return Date.now() + offset;
}

/** Moves the clock `ms` ahead and tells those who listen. */
export function moveClock(ms) {
  offset += ms;
  for (const fn of moved) fn();
}

/** Calls `fn` whenever the clock is moved. */
export function onClockMoved(fn) {
  moved.add(fn);
}
