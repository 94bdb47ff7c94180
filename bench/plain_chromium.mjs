// Opens pages in headless Chromium driven over a bare DevTools pipe, with no Network domain
// enabled. Playwright enables it on every page, and Chromium then keeps and decodes a copy of
// every answer on the page's main thread: on a world of 12 MB that adds a few hundred
// milliseconds that the desktop window never pays. This measures what a person sees.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHROMIUM, CHROMIUM_ARGS } from '../web/test/harness.mjs';

export async function plainChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'vantorel-chromium-'));
  const proc = spawn(
    CHROMIUM,
    [...CHROMIUM_ARGS, '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] },
  );
  const waiting = new Map();
  let lastId = 0;
  let pending = '';
  // Messages are JSON texts ended by a NUL byte, in both directions.
  proc.stdio[4].on('data', (data) => {
    pending += data.toString();
    for (let end; (end = pending.indexOf('\0')) >= 0; pending = pending.slice(end + 1)) {
      const msg = JSON.parse(pending.slice(0, end));
      waiting.get(msg.id)?.(msg);
      waiting.delete(msg.id);
    }
  });
  let exited = false;
  // A pipe that breaks is reported through the exit below.
  proc.stdio[3].on('error', () => {});
  proc.once('exit', () => {
    exited = true;
    for (const answer of waiting.values()) answer({ error: { message: 'Chromium has exited' } });
    waiting.clear();
  });
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((done, fail) => {
      if (exited) return fail(new Error(`${method}: Chromium has exited`));
      const id = ++lastId;
      waiting.set(id, (msg) => (msg.error ? fail(new Error(`${method}: ${msg.error.message}`)) : done(msg.result)));
      proc.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });

  return {
    /** Opens `url` in a fresh context; resolves to the value of `expression` once it is truthy. */
    async open(url, { width, height, setup, expression, timeout = 60000 }) {
      const { browserContextId } = await send('Target.createBrowserContext');
      try {
        const { targetId } = await send('Target.createTarget', {
          url: 'about:blank',
          browserContextId,
        });
        const { sessionId } = await send('Target.attachToTarget', {
          targetId,
          flatten: true,
        });
        await send(
          'Emulation.setDeviceMetricsOverride',
          { width, height, deviceScaleFactor: 1, mobile: false },
          sessionId,
        );
        await send('Page.enable', {}, sessionId);
        await send('Page.addScriptToEvaluateOnNewDocument', { source: setup }, sessionId);
        await send('Page.navigate', { url }, sessionId);
        for (const end = Date.now() + timeout; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
          const { result } = await send('Runtime.evaluate', { expression, returnByValue: true }, sessionId);
          if (result.value) return result.value;
        }
        throw new Error(`${expression}: not true after ${timeout} ms`);
      } finally {
        await send('Target.disposeBrowserContext', { browserContextId });
      }
    },
    async close() {
      const gone = exited ? null : new Promise((done) => proc.once('exit', done));
      await send('Browser.close').catch(() => proc.kill());
      await gone;
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
