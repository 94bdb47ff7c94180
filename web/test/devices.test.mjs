// The data home kept in step with another device by a sync tool: what the tool does to it is
// done here by hand (another device's world written to a temporary, the old file removed, the
// temporary renamed with the other device's older time; a conflict copy left beside the
// world), and the open page must take it in, say so once, and lose nothing of this device.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, renameSync, unlinkSync, utimesSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, openPage, freshPage, saved, stored, smallWorld, until, shot, gate } from './harness.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const MOVED = ['バックアップ', '取り込んだ競合'];
const TAKEN_IN = 'ほかの端末の変更を取り込みました';

/** Puts another device's version of the main world in place as the sync tool does. */
function arrive(server, doc) {
  const file = join(server.home, 'data.json');
  const temporary = join(server.home, '.syncthing.data.json.tmp');
  writeFileSync(temporary, JSON.stringify(doc, null, 1));
  const then = new Date(Date.now() - 3600 * 1000);
  utimesSync(temporary, then, then);
  unlinkSync(file);
  renameSync(temporary, file);
}

/** The other device's world: the stored one with a topic added there. */
function withTopic(doc, id, title) {
  return { ...doc, nodes: { ...doc.nodes, [id]: { id, parent: 'root', title, x: -260, y: 120 } } };
}

/** Counts in the page every notice shown from now on (they leave after a few seconds). */
async function countNotices(page) {
  await page.evaluate(() => {
    window.notices = [];
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes) if (n.classList?.contains('toast')) window.notices.push(n.textContent);
    }).observe(document.body, { childList: true, subtree: true });
  });
  return () => page.evaluate(() => window.notices);
}

/** Resolves after the page's next `n` looks for newer revisions. */
async function looks(page, n) {
  for (let i = 0; i < n; i++) await page.waitForResponse((r) => r.url().endsWith('/api/rev'));
}

/**
 * A page on a back end of its own that has looked at its world once: the back end takes in
 * a version from outside against the one it has read.
 */
async function pageOnWorld(t) {
  const [server, page] = await freshPage(browser, t, { world: smallWorld() });
  await fetch(new URL('/api/rev', server.url), { headers: { 'X-World': 'main' } });
  return [server, page];
}

async function heldIds(server) {
  const res = await fetch(new URL('/api/held', server.url), { headers: { 'X-World': 'main' } });
  return Object.keys((await res.json()).nodes);
}

test('another device’s version comes into the open page within five seconds, said once; a title being typed stays and is saved', async (t) => {
  const [server, page] = await pageOnWorld(t);
  const notices = await countNotices(page);
  await page.evaluate(() => {
    window.samePage = true;
    window.vantorelTest.editTitle('aaaaaa');
  });
  await page.keyboard.type('書きかけの名前');

  const there = withTopic(server.readWorld(), 'dddddd', 'ほかの端末で足した');
  arrive(server, there);
  await until(page, () => !!window.vantorelTest.topic('dddddd'), null, {
    timeout: 5000,
    message: 'the other device’s topic',
  });
  assert.equal(await page.evaluate(() => window.samePage), true, 'taken in without a reload');
  await page.locator('.toast', { hasText: TAKEN_IN }).waitFor();
  await shot(page, 'devices-taken-in');

  assert.equal(await page.inputValue('.title-editor'), '書きかけの名前');
  await page.keyboard.press('Enter');
  await saved(page);
  const w = await stored(server);
  assert.equal(w.nodes.aaaaaa.title, '書きかけの名前');
  assert.equal(w.nodes.dddddd.title, 'ほかの端末で足した');

  await looks(page, 2);
  assert.deepEqual(
    (await notices()).filter((n) => n.includes(TAKEN_IN)),
    [TAKEN_IN],
  );
});

test('a version arriving while a change of the page is on its way: both kept, said once when the page holds it', async (t) => {
  const [server, page] = await pageOnWorld(t);
  const notices = await countNotices(page);
  const held = gate();
  await page.route('**/api/data/patch', async (route) => {
    await held.wait;
    await route.continue();
  });
  await page.evaluate(() => window.vantorelTest.jump('bbbbbb'));
  await page.fill('.panel-title', 'この端末の名前');
  await until(page, () => window.vantorelTest.unsaved(), null, { message: 'the change on its way' });

  arrive(server, withTopic(server.readWorld(), 'dddddd', 'ほかの端末で足した'));
  await page.waitForResponse(async (r) => r.url().endsWith('/api/rev') && (await r.json()).outside);
  held.open();
  await until(page, () => !!window.vantorelTest.topic('dddddd'), null, { message: 'the other device’s topic' });
  await saved(page);
  const w = await stored(server);
  assert.equal(w.nodes.bbbbbb.title, 'この端末の名前');
  assert.equal(w.nodes.dddddd.title, 'ほかの端末で足した');
  await page.locator('.toast', { hasText: TAKEN_IN }).waitFor();
  await looks(page, 2);
  assert.equal((await notices()).filter((n) => n.includes(TAKEN_IN)).length, 1);
});

test('conflict copies beside the world are joined in and named; one that cannot be read is named with where it went', async (t) => {
  const [server, page] = await freshPage(browser, t, { world: smallWorld() });
  const copy = 'data.sync-conflict-20261217-101500-ABCDEF1.json';
  const broken = 'data.sync-conflict-20261217-101501-ABCDEF1.json';
  writeFileSync(join(server.home, copy), JSON.stringify(withTopic(server.readWorld(), 'eeeeee', '競合コピーだけの')));
  writeFileSync(join(server.home, broken), '{"nodes": {"root"');

  await until(page, () => !!window.vantorelTest.topic('eeeeee'), null, { message: 'the copy’s topic' });
  await page.locator('.toast', { hasText: '競合コピー 1 件' }).waitFor();
  const unread = page.locator('.toast.warn', { hasText: '読み取れない競合コピー' });
  await unread.waitFor();
  assert.match(await unread.innerText(), new RegExp(`バックアップ/取り込んだ競合.*${broken.replaceAll('.', '\\.')}`));
  await shot(page, 'devices-conflict-copies');
  for (const name of [copy, broken]) {
    assert.ok(!existsSync(join(server.home, name)), `${name} left the data home`);
    assert.ok(existsSync(join(server.home, ...MOVED, name)), `${name} kept in the backups`);
  }
  assert.equal((await stored(server)).nodes.eeeeee.title, '競合コピーだけの');
});

test('conflict copies of other files stay beside their originals and are listed in the settings', async (t) => {
  const [server, page] = await freshPage(browser, t, { world: smallWorld() });
  const settings = async () => {
    await page.click('.side-foot button:has-text("設定とツール")');
    return page.getByRole('dialog', { name: '設定とツール' });
  };
  let dialog = await settings();
  await dialog.getByText('このアプリについて').waitFor();
  assert.equal(await dialog.getByText('ほかの端末との競合コピー').isVisible(), false, 'nothing to show without copies');
  await page.keyboard.press('Escape');

  mkdirSync(join(server.home, 'images'), { recursive: true });
  const picture = 'images/photo.sync-conflict-20261217-101500-ABCDEF1.png';
  writeFileSync(join(server.home, picture), 'png');
  dialog = await settings();
  await dialog.getByText('ほかの端末との競合コピー').waitFor();
  assert.ok(await dialog.locator('.copy-list li', { hasText: picture }).isVisible());
  await dialog.getByText('ほかの端末との競合コピー').scrollIntoViewIfNeeded();
  await shot(page, 'devices-other-copies');
  assert.ok(existsSync(join(server.home, picture)), 'left where it is');
});

test('a topic both devices changed: this device’s version is offered (also after the page is opened again), chosen, stored, then let go of', async (t) => {
  const [server, first] = await freshPage(browser, t, { world: smallWorld() });
  const before = server.readWorld();
  await first.evaluate(() => window.vantorelTest.jump('bbbbbb'));
  await first.fill('.panel-title', 'この端末の名前');
  await saved(first);
  // The other device never saw that change, and numbered its own change the same.
  const rev = server.readWorld().rev;
  arrive(server, {
    ...before,
    rev,
    nodes: { ...before.nodes, bbbbbb: { ...before.nodes.bbbbbb, title: 'ほかの端末の名前' } },
  });

  const dialog = first.locator('.conflict-dialog');
  await dialog.waitFor();
  const sides = async (page) =>
    page
      .locator('.conflict-dialog section[data-key="n:bbbbbb"] .side')
      .evaluateAll((els) => els.map((e) => [e.querySelector('h4').textContent, e.querySelector('.title').textContent]));
  assert.deepEqual(await sides(first), [
    ['この端末', 'この端末の名前'],
    ['ほかの端末', 'ほかの端末の名前'],
  ]);
  assert.match(await dialog.innerText(), /ほかの端末の変更と重なりました/);
  assert.doesNotMatch(await dialog.innerText(), /画面/);
  await shot(first, 'devices-clash');

  // Left undecided and the page closed: the next page offers it again, in the same words.
  await first.close();
  const page = await openPage(browser, server, { context: first.context() });
  await page.locator('.conflict-dialog').waitFor();
  assert.deepEqual(await sides(page), [
    ['この端末', 'この端末の名前'],
    ['ほかの端末', 'ほかの端末の名前'],
  ]);
  assert.deepEqual(await heldIds(server), ['bbbbbb']);

  // The choice cannot be stored for a while: the held version stays on the back end.
  let refused = 0;
  await page.route('**/api/data/patch', (route) => (refused++, route.abort()));
  await page.getByLabel('この端末の内容を残す').check();
  await page.click('.conflict-dialog footer button.primary');
  while (refused < 2) await new Promise((r) => setTimeout(r, 50));
  await looks(page, 2);
  assert.deepEqual(await heldIds(server), ['bbbbbb']);

  const released = page.waitForResponse((r) => r.url().endsWith('/api/held/release'));
  await page.unroute('**/api/data/patch');
  await saved(page);
  assert.equal((await stored(server)).nodes.bbbbbb.title, 'この端末の名前');
  await released;
  assert.deepEqual(await heldIds(server), []);
  assert.equal(await page.locator('.conflict-dialog').count(), 0);
});
