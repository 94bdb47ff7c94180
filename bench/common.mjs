// What the benchmark scripts share: their options, a free port, medians and the line that says
// what machine the figures come from.

import { createServer } from 'node:net';
import { cpus, loadavg } from 'node:os';

/** Takes `--name N` out of `args` (changed in place); its number, or `fallback`. */
export function takeOption(args, name, fallback) {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const [, value] = args.splice(i, 2);
  return Number(value);
}

/** A free TCP port of 127.0.0.1. */
export function freePort() {
  return new Promise((done) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => done(port));
    });
  });
}

export const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

/** "2 cores (model), load 1.00 0.80 0.50". */
export function machineLine() {
  return `${cpus().length} cores (${cpus()[0]?.model ?? '?'}), load ${loadavg()
    .map((x) => x.toFixed(2))
    .join(' ')}`;
}
