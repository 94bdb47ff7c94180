// Tests stay on this machine: the sample worlds show a video whose thumbnail and player live on
// another host, and a page that shows them sends nothing there. Chromium is started with its
// proxy switch pointing at a listener of this test (in every other test it points at a port
// where nothing listens), so any request that got past the page's routing would arrive there.
// What may arrive is a tunnel the browser opens ahead of time (CONNECT host:443), which the
// listener closes at once: no request goes through it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, PROXY_SWITCH, freshPage, until } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const samples = resolve(here, '../../resources/sample');
const read = (file) => JSON.parse(readFileSync(file, 'utf8'));

/** A listener on a loopback port that keeps the first line of everything sent to it. */
async function outsideWorld() {
  const arrived = [];
  const server = createServer((socket) => {
    socket.once('data', (d) => arrived.push(String(d).split('\r\n')[0]));
    socket.on('error', () => {});
    socket.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { port: server.address().port, arrived, close: () => new Promise((r) => server.close(r)) };
}

test('the sample worlds with their video send nothing to another host', async (t) => {
  const outside = await outsideWorld();
  const args = CHROMIUM_ARGS.map((a) => (a === PROXY_SWITCH ? `--proxy-server=127.0.0.1:${outside.port}` : a));
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args });
  t.after(async () => {
    await browser.close();
    await outside.close();
  });
  const worlds = Object.fromEntries(
    readdirSync(join(samples, 'worlds')).map((f) => [f.replace(/\.json$/, ''), read(join(samples, 'worlds', f))]),
  );
  const [server, page] = await freshPage(browser, t, { world: read(join(samples, 'data.json')), worlds });
  const outsideUrl = (r) => !r.url().startsWith(server.url) && !r.url().startsWith('data:');
  const asked = [];
  const stopped = [];
  const answered = [];
  page.on('request', (r) => outsideUrl(r) && asked.push(r.url()));
  // Stopped by the page's routing before any connection, not failed on the way out.
  page.on(
    'requestfailed',
    (r) => outsideUrl(r) && r.failure()?.errorText === 'net::ERR_FAILED' && stopped.push(r.url()),
  );
  page.on('requestfinished', (r) => outsideUrl(r) && answered.push(r.url()));

  for (const world of ['main', ...Object.keys(worlds)]) {
    await page.evaluate((w) => window.vantorelTest.open(w), world);
    const ids = await page.evaluate(() => window.vantorelTest.topics().map((n) => n.id));
    for (const id of ids) {
      await page.evaluate((i) => window.vantorelTest.jump(i), id);
      if (await page.locator('.panel button.thumb').count()) {
        await until(page, () => document.querySelector('.panel button.thumb img')?.complete);
        await page.locator('.panel button.thumb').click();
        await page.locator('.panel .player iframe').waitFor({ state: 'attached' });
      }
    }
  }
  // The page did ask: for the thumbnail and for the player; every such request was stopped here,
  // none was answered, and for the page's hosts nothing but unused tunnels reached the listener
  // (the browser's own background requests, for its updates and the like, are not the page's).
  assert.ok(asked.some((u) => /ytimg/.test(u)) && asked.some((u) => /youtube/.test(u)), asked.join('\n'));
  assert.deepEqual(stopped.sort(), [...asked].sort());
  assert.deepEqual(answered, []);
  const hosts = new Set(asked.map((u) => new URL(u).hostname));
  const hostOf = (line) => /^\S+ (?:https?:\/\/)?([^/:\s]+)/.exec(line)?.[1];
  assert.deepEqual(
    outside.arrived.filter((line) => hosts.has(hostOf(line)) && !line.startsWith('CONNECT ')),
    [],
  );
});
