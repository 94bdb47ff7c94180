// Speed of the web client on a large world, in headless Chromium against the real back end.
// Not a pass/fail test: it prints the figures.
//
//   node bench/web_open_bench.mjs [build-dir] [topics]
//
// Generates a world with vantorel-world-gen (default 20,000 topics), stores it as data.json
// of a temporary data home, and measures:
//   - open: time from navigation start to the first frame of the map (the page's own mark
//     "vantorel:world-painted"), median of several fresh page loads, driven by Playwright and
//     again without DevTools' network inspection (see plain_chromium.mjs);
//   - pan and zoom: frames per second while wheel events pan and pinch-zoom the map, one
//     event per animation frame (a pan, and a trackpad pinch in and out by about 2.5 times),
//     at three scales (cards with text, boxes, dots), plus the cost of drawing one frame.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] || join(here, '../build'));
const topics = Number(process.argv[3] || 20000);
process.env.VANTOREL_BUILD = build;
const { startServer, launch, offline, until } = await import('../web/test/harness.mjs');
const { plainChromium } = await import('./plain_chromium.mjs');

const tmp = mkdtempSync(join(tmpdir(), 'vantorel-bench-'));
const worldFile = join(tmp, 'world.json');
const gen = join(build, 'bin', 'vantorel-world-gen');
if (!existsSync(gen)) {
  console.error(`${gen} is missing: build it first (ninja -C ${build} vantorel-world-gen)`);
  process.exit(2);
}
execFileSync(gen, [String(topics), worldFile], { stdio: 'inherit' });
const world = JSON.parse(readFileSync(worldFile, 'utf8'));
const server = await startServer({ world });
const browser = await launch();
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

async function openOnce() {
  const ctx = await browser.newContext({
    viewport: { width: 1440, height: 900 },
  });
  await offline(ctx);
  const page = await ctx.newPage();
  await page.addInitScript(() => localStorage.setItem('vantorel.seen.main', '1'));
  await page.goto(server.url);
  const painted = await until(page, () => performance.getEntriesByName('vantorel:world-painted')[0]?.startTime, null, {
    timeout: 60000,
  });
  const parts = await page.evaluate(() => {
    const at = (n) => performance.getEntriesByName(n)[0]?.startTime ?? NaN;
    const data = performance.getEntriesByType('resource').find((r) => r.name.endsWith('/api/data'));
    return {
      asked: data.startTime,
      firstByte: data.responseStart,
      loaded: data.responseEnd,
      parsed: at('vantorel:world-received'),
      indexed: at('vantorel:world-indexed'),
    };
  });
  return { ctx, page, painted, parts };
}

const opens = [];
const breakdown = [];
for (let i = 0; i < 5; i++) {
  const { ctx, painted, parts } = await openOnce();
  opens.push(painted);
  breakdown.push({ ...parts, painted });
  await ctx.close();
}

// The same opens without DevTools' network inspection, as in the desktop window.
const plain = await plainChromium();
const plainOpens = [];
for (let i = 0; i < 5; i++) {
  plainOpens.push(
    await plain.open(server.url, {
      width: 1440,
      height: 900,
      setup: "localStorage.setItem('vantorel.seen.main', '1')",
      expression: "performance.getEntriesByName('vantorel:world-painted')[0]?.startTime",
    }),
  );
}
await plain.close();

const { ctx, page } = await openOnce();
page.on('pageerror', (e) => console.error('page error:', e.message));
const root = world.nodes.root;
const results = [];
for (const [name, s] of [
  ['text (scale 1)', 1],
  ['boxes (scale 0.3)', 0.3],
  ['dots (scale 0.05)', 0.05],
]) {
  results.push(await measure(name, s, 'pan'));
  results.push(await measure(name, s, 'zoom'));
}

async function measure(name, s, kind) {
  return page.evaluate(
    async ({ name, s, kind, rootX, rootY }) => {
      const vt = window.vantorelTest;
      const { width, height } = vt.camera();
      vt.setCamera({ s, tx: width / 2 - (rootX + 2000) * s, ty: height / 2 - rootY * s });
      vt.draw();
      // A gesture starts from a view that has rested for a moment, as a person's does.
      await new Promise((done) => setTimeout(done, 500));
      const canvas = document.querySelector('.map canvas');
      const r = canvas.getBoundingClientRect();
      const frames = 180;
      const times = [];
      const painted = vt.timePaints();
      await new Promise((done) => {
        let i = 0;
        const step = (t) => {
          times.push(t);
          if (i >= frames) return done();
          const ev =
            kind === 'pan'
              ? { deltaX: 6, deltaY: 14 * Math.sin(i / 12) }
              : { deltaY: 6 * Math.sin(i / 15), ctrlKey: true };
          canvas.dispatchEvent(
            new WheelEvent('wheel', {
              ...ev,
              clientX: r.left + r.width / 2,
              clientY: r.top + r.height / 2,
              bubbles: true,
              cancelable: true,
            }),
          );
          i++;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      });
      const { ms: paintMs, most } = painted();
      const gaps = times
        .slice(1)
        .map((t, i) => t - times[i])
        .sort((a, b) => a - b);
      const total = times[times.length - 1] - times[0];
      return {
        view: `${name} ${kind}`,
        fps: +(gaps.length / (total / 1000)).toFixed(1),
        p95FrameMs: +gaps[Math.floor(gaps.length * 0.95)].toFixed(1),
        drawMsPerFrame: +(paintMs / frames).toFixed(2),
        topicsDrawn: most,
      };
    },
    { name, s, kind, rootX: root.x || 0, rootY: root.y || 0 },
  );
}

const bytes = statSync(worldFile).size;
console.log(
  `\nVantorel web client, ${topics} topics (${(bytes / 1e6).toFixed(1)} MB world), headless Chromium, ${cpus().length} cores (${cpus()[0]?.model ?? '?'})`,
);
console.log(
  `open to first map frame: median ${median(opens).toFixed(0)} ms  (runs: ${opens.map((x) => x.toFixed(0)).join(', ')} ms; target < 1500 ms)`,
);
const mid = breakdown[opens.indexOf(median(opens))];
const f = (x) => x.toFixed(0);
console.log(
  `  of which: page and script ${f(mid.asked)} ms, back end to first byte ${f(mid.firstByte - mid.asked)} ms, transfer ${f(mid.loaded - mid.firstByte)} ms, reading the JSON ${f(mid.parsed - mid.loaded)} ms, indexing ${f(mid.indexed - mid.parsed)} ms, first frame ${f(mid.painted - mid.indexed)} ms`,
);
console.log(
  `  without DevTools' network inspection (as in the desktop window): median ${median(plainOpens).toFixed(0)} ms  (runs: ${plainOpens.map((x) => x.toFixed(0)).join(', ')} ms)`,
);
console.log('pan and zoom (one wheel event per frame, 180 frames; target >= 50 fps):');
for (const r of results)
  console.log(
    `  ${r.view.padEnd(26)} ${String(r.fps).padStart(5)} fps   p95 frame ${String(r.p95FrameMs).padStart(5)} ms   draw ${String(r.drawMsPerFrame).padStart(6)} ms/frame   ${r.topicsDrawn} topics in view`,
  );

await ctx.close();
await browser.close();
await server.stop();
rmSync(tmp, { recursive: true, force: true });
