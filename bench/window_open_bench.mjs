// Speed of opening a large world in the desktop window itself (Qt WebEngine) under Xvfb. Not a
// pass/fail test: it prints the figures.
//
//   node bench/window_open_bench.mjs [build-dir ...] [--runs N] [--topics N]
//
// Each run starts bin/vantorel of a build with a fresh data home holding a generated world
// (20,000 topics by default) and reads, over the engine's remote debugging port, the page's own
// mark "vantorel:world-painted": the time from the page's navigation to the first frame of the
// map. Builds alternate run by run; the median of each is printed.

import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { takeOption, freePort, median, machineLine } from './common.mjs';
import { PROXY_SWITCH } from '../web/test/harness.mjs';

// Node 20 has its WebSocket client behind a flag.
if (typeof WebSocket === 'undefined') {
  const again = spawnSync(process.execPath, ['--experimental-websocket', ...process.argv.slice(1)], {
    stdio: 'inherit',
  });
  process.exit(again.status ?? 1);
}

const args = process.argv.slice(2);
const runs = takeOption(args, '--runs', 5);
const topics = takeOption(args, '--topics', 20000);
const here = dirname(fileURLToPath(import.meta.url));
const builds = (args.length ? args : [join(here, '../build')]).map((b) => resolve(b));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const tmp = mkdtempSync(join(tmpdir(), 'vantorel-window-bench-'));
const worldFile = join(tmp, 'world.json');
execFileSync(join(builds[0], 'bin', 'vantorel-world-gen'), [String(topics), worldFile], { stdio: 'inherit' });

/** An X server of its own; resolves to its display name and a way to stop it. */
function virtualDisplay() {
  const x = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return new Promise((done, fail) => {
    x.stdout.once('data', (d) => done({ name: `:${String(d).trim()}`, stop: () => x.kill() }));
    x.once('exit', () => fail(new Error('Xvfb did not start')));
  });
}

/** Evaluates `expression` in the page over the DevTools protocol until it gives a value. */
async function pageValue(port, expression, timeout = 120000) {
  const end = Date.now() + timeout;
  let target;
  while (!target && Date.now() < end) {
    const list = await fetch(`http://127.0.0.1:${port}/json/list`)
      .then((r) => r.json())
      .catch(() => []);
    target = list.find((t) => t.type === 'page' && t.url.startsWith('http://127.0.0.1'));
    if (!target) await sleep(100);
  }
  if (!target) throw new Error('the window did not open its page');
  const ws = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((done, fail) => ((ws.onopen = done), (ws.onerror = fail)));
  let id = 0;
  const ask = (method, params) =>
    new Promise((done) => {
      const mine = ++id;
      ws.addEventListener('message', function answer(e) {
        const msg = JSON.parse(e.data);
        if (msg.id !== mine) return;
        ws.removeEventListener('message', answer);
        done(msg.result);
      });
      ws.send(JSON.stringify({ id: mine, method, params }));
    });
  try {
    while (Date.now() < end) {
      const r = await ask('Runtime.evaluate', {
        expression,
        returnByValue: true,
      });
      if (r?.result?.value) return r.result.value;
      await sleep(50);
    }
    throw new Error(`${expression}: no value after ${timeout} ms`);
  } finally {
    ws.close();
  }
}

async function openOnce(build, display) {
  const home = mkdtempSync(join(tmp, 'run-'));
  mkdirSync(join(home, 'data', 'Vantorel'), { recursive: true });
  copyFileSync(worldFile, join(home, 'data', 'Vantorel', 'data.json'));
  const port = await freePort();
  const app = spawn(join(build, 'bin', 'vantorel'), [], {
    env: {
      PATH: process.env.PATH,
      HOME: join(home, 'user'),
      XDG_DATA_HOME: join(home, 'data'),
      DISPLAY: display,
      QTWEBENGINE_REMOTE_DEBUGGING: String(port),
      QTWEBENGINE_CHROMIUM_FLAGS: PROXY_SWITCH,
    },
    stdio: 'ignore',
  });
  try {
    return await pageValue(port, "performance.getEntriesByName('vantorel:world-painted')[0]?.startTime");
  } finally {
    app.kill('SIGKILL');
    await new Promise((r) => (app.exitCode !== null || app.signalCode ? r() : app.once('exit', r)));
    rmSync(home, { recursive: true, force: true });
  }
}

const display = await virtualDisplay();
const times = new Map(builds.map((b) => [b, []]));
try {
  for (let i = 0; i < runs; i++) for (const build of builds) times.get(build).push(await openOnce(build, display.name));
} finally {
  display.stop();
}
console.log(
  `\nVantorel desktop window (Qt WebEngine, Xvfb), ${topics} topics (${(statSync(worldFile).size / 1e6).toFixed(1)} MB world), ${machineLine()}`,
);
for (const build of builds) {
  const t = times.get(build);
  console.log(
    `${build}\n  open to first map frame: median ${median(t).toFixed(0)} ms  (runs: ${t.map((x) => x.toFixed(0)).join(', ')} ms)`,
  );
}
rmSync(tmp, { recursive: true, force: true });
