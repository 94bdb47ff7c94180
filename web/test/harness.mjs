// Runs the real back end of this build tree with a temporary data home, and drives Debian's
// Chromium headless against it. The desktop tools that the back end starts (file manager,
// clipboard, keychain) are stand-in scripts first on PATH that record their arguments.

import { spawn, execFileSync } from 'node:child_process';
import {
  mkdtempSync,
  mkdirSync,
  writeFileSync,
  readFileSync,
  existsSync,
  rmSync,
  chmodSync,
  openSync,
  writeSync,
  closeSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { fakeClaude } from './fake_ai.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const BUILD = resolve(process.env.VANTOREL_BUILD || join(here, '../../build'));
export const SHOTS = join(BUILD, 'web-screenshots');
export const CHROMIUM = process.env.VANTOREL_CHROMIUM || '/usr/bin/chromium';

function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.once('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

const FAKE_TOOLS = ['xdg-open', 'wl-copy', 'xclip', 'secret-tool', 'open', 'pbcopy', 'systemctl', 'claude'];

/** A temporary folder with the stand-in tools; each appends "name argv..." to calls.log. */
function fakeTools(dir) {
  const bin = join(dir, 'bin');
  mkdirSync(bin, { recursive: true });
  for (const name of FAKE_TOOLS) {
    const f = join(bin, name);
    // The keychain has nothing stored: a lookup fails like an empty keychain does.
    const exit = name === 'secret-tool' ? 'case "$1" in lookup) exit 1;; esac\n' : '';
    writeFileSync(
      f,
      `#!/bin/sh\nprintf '%s' "${name}" >> "${dir}/calls.log"\nfor a in "$@"; do printf ' %s' "$a" >> "${dir}/calls.log"; done\necho >> "${dir}/calls.log"\ncat > /dev/null\n${exit}exit 0\n`,
    );
    chmodSync(f, 0o755);
  }
  return bin;
}

/**
 * Starts vantorel-server on a free port. `world` (a document) becomes data.json; `worlds`
 * maps ids to documents under worlds/; `ai` puts the scripted `claude` tool in place (see
 * fake_ai.mjs) and turns the demo mode off, so that the back end uses it. Resolves to
 * {url, home, tools, calls(), ai, stop()}.
 */
export async function startServer({
  world,
  worlds = {},
  env = {},
  ai = false,
  root = mkdtempSync(join(tmpdir(), 'vantorel-web-')),
} = {}) {
  mkdirSync(root, { recursive: true });
  const home = join(root, 'data');
  const outbox = join(root, 'outbox');
  mkdirSync(home, { recursive: true });
  if (world) writeFileSync(join(home, 'data.json'), JSON.stringify(world, null, 1));
  if (Object.keys(worlds).length) {
    mkdirSync(join(home, 'worlds'));
    for (const [id, doc] of Object.entries(worlds))
      writeFileSync(join(home, 'worlds', `${id}.json`), JSON.stringify(doc, null, 1));
  }
  const tools = fakeTools(root);
  const model = ai ? fakeClaude(root, tools) : null;
  if (ai) env = { KESTREN_DEMO: '0', ...env };
  const port = await freePort();
  const child = spawn(join(BUILD, 'bin', 'vantorel-server'), [], {
    env: {
      PATH: `${tools}:${process.env.PATH}`,
      HOME: root,
      KESTREN_DATA: home,
      KESTREN_PORT: String(port),
      KESTREN_OUTBOX: outbox,
      KESTREN_DEMO: '1',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error(`server did not start: ${err}`)), 15000);
    child.stdout.on('data', (d) => {
      if (String(d).includes('http://')) {
        clearTimeout(timer);
        res();
      }
    });
    child.once('exit', (code) => rej(new Error(`server exited (${code}): ${err}`)));
  });
  return {
    url: `http://127.0.0.1:${port}/`,
    home,
    outbox,
    ai: model,
    calls: () => (existsSync(join(root, 'calls.log')) ? readFileSync(join(root, 'calls.log'), 'utf8') : ''),
    readWorld: (id = 'main') =>
      JSON.parse(readFileSync(id === 'main' ? join(home, 'data.json') : join(home, 'worlds', `${id}.json`), 'utf8')),
    stop: async () => {
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/**
 * A small file system of the test's own (a tmpfs: needs root, as CI has) that can be filled to
 * the brim or made read-only; null when it cannot be mounted here. `root` is a folder on it
 * for startServer.
 */
export function smallDisk() {
  const path = mkdtempSync(join(tmpdir(), 'vantorel-disk-'));
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=8m', 'tmpfs', path], { stdio: 'ignore' });
  } catch {
    rmSync(path, { recursive: true, force: true });
    return null;
  }
  const filler = join(path, 'filler');
  return {
    root: join(path, 'run'),
    fill() {
      const fd = openSync(filler, 'w');
      for (const size of [1 << 16, 1 << 10, 1]) {
        const chunk = Buffer.alloc(size, 'f');
        try {
          for (;;) writeSync(fd, chunk);
        } catch {
          // full for this size: try a smaller one
        }
      }
      closeSync(fd);
    },
    free: () => rmSync(filler, { force: true }),
    readOnly: (on) => execFileSync('mount', ['-o', `remount,${on ? 'ro' : 'rw'}`, path]),
    unmount() {
      execFileSync('umount', ['-l', path]);
      rmSync(path, { recursive: true, force: true });
    },
  };
}

/**
 * The engine's own switch that keeps every request for another host on this machine: such
 * requests go to a proxy on a loopback port where nothing listens (requests for 127.0.0.1 and
 * localhost never use a proxy). The pages' routing below stops them earlier still.
 */
export const PROXY_SWITCH = '--proxy-server=127.0.0.1:9';

/** How Chromium is started for the tests (and the benchmark). */
export const CHROMIUM_ARGS = [
  PROXY_SWITCH,
  // Frames of other sites (the video player) in the page's own process, where the pages'
  // routing sees their requests too.
  '--disable-site-isolation-trials',
  '--disable-features=IsolateOrigins,site-per-process',
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/**
 * Aborts every request of a page or context that is not for 127.0.0.1: thumbnails and players
 * of the video site, previews, anything a world's text points to.
 */
export function offline(target) {
  return target.route(/^(?!https?:\/\/127\.0\.0\.1[:/])[a-z-]+:\/\//, (route) => route.abort());
}

/** Headless Chromium with a fresh profile (Playwright makes a new user-data-dir per launch). */
export function launch() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

/**
 * A page on the server, collecting page errors and policy violations into `problems`. The
 * intro is marked seen unless `intro` is true.
 */
export async function openPage(
  browser,
  server,
  { intro = false, viewport = { width: 1280, height: 800 }, context } = {},
) {
  const ctx = context || (await browser.newContext({ viewport, locale: 'ja-JP' }));
  const page = await ctx.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy|Refused to/i.test(m.text())) page.problems.push(m.text());
  });
  await offline(ctx);
  if (!intro) await page.addInitScript(() => localStorage.setItem('vantorel.seen.main', '1'));
  await page.goto(server.url);
  await until(page, () => !!window.vantorelTest?.ready());
  return page;
}

/**
 * Waits until `fn` (run in the page) gives a true value. Playwright's own waitForFunction
 * evaluates strings, which the page's policy forbids, so this polls with plain evaluate.
 */
export async function until(page, fn, arg, { timeout = 15000, message = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await page.evaluate(fn, arg).catch(() => false);
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${message}: ${fn}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** A small PNG made in the page, pasted into `selector` as the clipboard would. */
export async function pastePicture(page, selector) {
  await page.evaluate(async (sel) => {
    const c = document.createElement('canvas');
    c.width = 8;
    c.height = 6;
    const g = c.getContext('2d');
    g.fillStyle = '#3a7';
    g.fillRect(0, 0, 8, 6);
    const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
    const dt = new DataTransfer();
    dt.items.add(new File([blob], 'paste.png', { type: 'image/png' }));
    document
      .querySelector(sel)
      .dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  }, selector);
}

/**
 * A page on a back end of its own (`options` as for startServer, `pageOptions` as for
 * openPage), both gone when test `t` ends.
 */
export async function freshPage(browser, t, options, pageOptions) {
  const server = await startServer(options);
  const page = await openPage(browser, server, pageOptions);
  t.after(async () => {
    await page.context().close();
    await server.stop();
  });
  return [server, page];
}

/** The screen point (in page pixels) of the middle of a topic's card, once the view rests. */
export async function cardPoint(page, id) {
  await until(page, () => window.vantorelTest.resting(), null, { message: 'the view to rest' });
  return page.evaluate((i) => {
    const c = window.vantorelTest.card(i);
    return { x: c.x + c.w / 2, y: c.y + c.h / 2 };
  }, id);
}

/** True when topic `id`'s card lies wholly inside the map, once the view rests. */
export async function inView(page, id) {
  await until(page, () => window.vantorelTest.resting(), null, { message: 'the view to rest' });
  return page.evaluate((i) => {
    const c = window.vantorelTest.card(i);
    const m = document.querySelector('.map').getBoundingClientRect();
    return c.x >= m.left && c.y >= m.top && c.x + c.w <= m.right && c.y + c.h <= m.bottom;
  }, id);
}

/**
 * The button of the notice that says `text`, taken as soon as it shows; the returned function
 * presses it even if the notice has left meanwhile (notices last seconds, which a busy machine
 * can outlast between two steps of a test).
 */
export async function noticeButton(page, text) {
  const button = await page.locator('.toast', { hasText: text }).locator('button').elementHandle();
  return () => button.evaluate((b) => b.click());
}

/** A gate: `wait` holds until `open` is called. */
export function gate() {
  let open;
  const wait = new Promise((r) => (open = r));
  return { wait, open };
}

/** Waits until the page says that everything is saved. */
export async function saved(page) {
  await until(
    page,
    () => document.querySelector('.save-state')?.dataset.state === 'saved' && !window.vantorelTest.unsaved(),
    null,
    { message: 'saved' },
  );
}

export async function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  const file = join(SHOTS, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

/** True when the back end answers the route (a 404 means it is not in this build yet). */
export async function hasRoute(server, path, method = 'GET') {
  const res = await fetch(new URL(path, server.url), {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: method === 'POST' ? '{}' : undefined,
  });
  return res.status !== 404;
}

/** Text of the stored world, straight from the back end. */
export async function stored(server, world = 'main') {
  const res = await fetch(new URL('/api/data', server.url), { headers: { 'X-World': world } });
  return res.json();
}

/** A small world: the root, two topics, one with posts. */
export function smallWorld() {
  return {
    name: 'テストの世界',
    nodes: {
      root: { id: 'root', parent: null, title: 'まんなか', x: 0, y: 0 },
      aaaaaa: {
        id: 'aaaaaa',
        parent: 'root',
        title: 'りんご',
        x: 260,
        y: -60,
        posts: [{ text: '赤い', by: 'me', at: 1 }],
      },
      bbbbbb: { id: 'bbbbbb', parent: 'root', title: 'みかん', x: 260, y: 60 },
      cccccc: {
        id: 'cccccc',
        parent: 'bbbbbb',
        title: '<img src=x onerror="window.__owned=1">',
        x: 520,
        y: 60,
        posts: [{ text: '<b>太字ではない</b> https://example.invalid/page', by: '先生', at: 2 }],
      },
    },
    links: [{ a: 'aaaaaa', b: 'bbbbbb', kind: 'derive' }],
  };
}

/** Waits until the delete confirmation is up with its 削除する button focused (Enter deletes). */
export async function deleteAsked(page) {
  await page.getByRole('dialog', { name: '削除しますか？' }).waitFor();
  await until(page, () => document.activeElement?.textContent === '削除する', null, {
    message: 'the confirmation focused',
  });
}
