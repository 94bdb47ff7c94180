// Two windows on one world, a back end that goes away, and the page's warning before closing.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage, saved, shot, stored, smallWorld, smallDisk, until } from './harness.mjs';

let server, browser;
before(async () => {
  server = await startServer({ world: smallWorld() });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

/** Types a new title for a topic into the panel of a page. */
async function retitle(page, id, title) {
  await page.evaluate((i) => window.vantorelTest.jump(i), id);
  await page.fill('.panel-title', title);
}

test('two pages editing different topics: both changes are kept', async () => {
  const one = await openPage(browser, server);
  const two = await openPage(browser, server);
  await retitle(one, 'aaaaaa', 'りんご（一）');
  await saved(one);
  // The second page has not seen the first page's save when it writes.
  await retitle(two, 'bbbbbb', 'みかん（二）');
  await saved(two);
  const doc = await stored(server);
  assert.equal(doc.nodes.aaaaaa.title, 'りんご（一）');
  assert.equal(doc.nodes.bbbbbb.title, 'みかん（二）');
  // Each page comes to show the other's change too.
  await until(two, () => window.vantorelTest.topic('aaaaaa').title === 'りんご（一）', null, {
    message: 'page two sees page one',
  });
  await until(one, () => window.vantorelTest.topic('bbbbbb').title === 'みかん（二）', null, {
    message: 'page one sees page two',
  });
  assert.deepEqual([...one.problems, ...two.problems], []);
  await one.close();
  await two.close();
});

test('two pages editing the same topic: the conflict view shows both and nothing is lost', async () => {
  const one = await openPage(browser, server);
  const two = await openPage(browser, server);
  // Neither page looks for the other's saves meanwhile, however slow this machine is.
  for (const p of [one, two]) await p.evaluate(() => window.vantorelTest.stopPolling());
  await retitle(one, 'cccccc', '一の題');
  await saved(one);
  // The second page has not seen that save: its change to the same topic clashes. Also a
  // post typed there, which must survive the conflict.
  await retitle(two, 'cccccc', '二の題');
  await two.fill('.composer-text', '消えてはいけないメモ');
  await two.press('.composer-text', 'Enter');
  const loser = two;
  await loser.waitForSelector('.conflict-dialog .sides', { timeout: 20000 });
  assert.equal(await loser.locator('.save-state').getAttribute('data-state'), 'conflict');
  const text = await loser.locator('.conflict-dialog').innerText();
  assert.match(text, /一の題/);
  assert.match(text, /二の題/);
  await shot(loser, 'conflict-view');
  // Merge both versions.
  await loser.click('.conflict-dialog footer button.primary');
  await saved(loser);
  const doc = await stored(server);
  const title = doc.nodes.cccccc.title;
  assert.match(title, /一の題/);
  assert.match(title, /二の題/);
  assert.ok(
    doc.nodes.cccccc.posts.some((p) => p.text === '消えてはいけないメモ'),
    'the post typed during the clash was kept',
  );
  assert.ok(
    doc.nodes.cccccc.posts.some((p) => p.by === '先生'),
    'the older post was kept',
  );
  await one.close();
  await two.close();
});

test('a back end that cannot be reached: shown, retried, and the page warns before closing', async () => {
  const page = await openPage(browser, server);
  await page.route('**/api/data/patch', (route) => route.abort());
  await retitle(page, 'bbbbbb', '届かない変更');
  await page.waitForSelector('.save-state[data-state=offline]');
  await shot(page, 'not-saved');
  // The unsaved change is kept in the browser's storage for a later page.
  const stash = await page.evaluate(() => localStorage.getItem('vantorel.unsaved.main'));
  assert.match(stash, /届かない変更/);
  const warning = page.waitForEvent('dialog');
  await page.close({ runBeforeUnload: true });
  const dialog = await warning;
  assert.equal(dialog.type(), 'beforeunload', 'the page warned before closing');
  await dialog.dismiss();

  // A new page in the same browser sends what the closed one could not.
  const again = await openPage(browser, server, { context: page.context() });
  await saved(again);
  assert.equal((await stored(server)).nodes.bbbbbb.title, '届かない変更');
  await again.close();
});

test('a full or read-only disk: the save state names it, the change is kept and stored once the disk is usable', async (t) => {
  const disk = smallDisk();
  if (!disk) return t.skip('cannot mount a tmpfs here (not root?)');
  const local = await startServer({ world: smallWorld(), root: disk.root });
  try {
    const page = await openPage(browser, local);
    const troubles = [
      {
        what: 'full',
        begin: () => disk.fill(),
        end: () => disk.free(),
        text: '保存できませんでした: ディスクの空きがありません',
      },
      {
        what: 'read-only',
        begin: () => disk.readOnly(true),
        end: () => disk.readOnly(false),
        text: '保存できませんでした: ディスクが読み取り専用になっています',
      },
    ];
    for (const trouble of troubles) {
      trouble.begin();
      await retitle(page, 'bbbbbb', `${trouble.what} の間に書いた題`);
      await page.waitForSelector('.save-state[data-state=error]');
      assert.equal(await page.textContent('.save-state .state-text'), trouble.text);
      await shot(page, `disk-${trouble.what}`);
      trouble.end();
      // Tried again on its own, without a click.
      await saved(page);
      assert.equal((await stored(local)).nodes.bbbbbb.title, `${trouble.what} の間に書いた題`);
    }
    assert.deepEqual(
      page.problems.filter((p) => !/status of 500/.test(p)),
      [],
    );
    await page.close();
  } finally {
    await local.stop();
    disk.unmount();
  }
});
