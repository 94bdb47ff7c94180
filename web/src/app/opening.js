// Opening worlds: the last one at the start (or the first world when it cannot be read), and
// any other on request. The open world is left first: text being typed becomes its change and
// what is pending is sent. When another world is asked for meanwhile, the later request wins.

import * as api from '../api.js';
import { toast } from '../ui.js';
import { loadErrorBox, isUnreadable } from '../unreadable/load_error.js';

export class Opening {
  /**
   * `hooks`: doc() and saver() (the open world's, or null), world() (its id), worlds() (the
   * side list), keepTyping(), show(id, data) (makes `data` the open world), started() (the
   * first world is open), mapHost (where a failure is told).
   */
  constructor(hooks) {
    this.hooks = hooks;
    this.turn = 0;
  }

  /** Opens the last world, whose answer `reply` (a promise) was asked for before the layout. */
  async start(last, reply) {
    // When nothing opens, もう一度 starts again: the last world, then the list and the rest.
    const retry = () => this.start(last);
    let ok = await this.open(last, { quiet: true, reply, retry });
    if (!ok && last !== 'main') {
      ok = await this.open('main', { retry });
      if (ok) toast('前回の世界を開けなかったので、最初の世界を開きました。', { kind: 'warn', ms: 6000 });
    }
    if (ok) this.hooks.started();
  }

  /**
   * Opens a world; resolves to false when it could not be read. When another world is asked
   * for meanwhile, the later request wins and this one ends (resolving to true: nothing failed).
   */
  async open(id, { quiet = false, reply: asked = null, retry = () => this.open(id) } = {}) {
    const turn = ++this.turn;
    await this.leave();
    const reply = (await (asked || api.getDocument('/api/data', id))).expect(api.isRecord);
    if (turn !== this.turn) return true;
    performance.mark('vantorel:world-received');
    // What was begun while the world was on its way also belongs to the old world: its saver
    // stashes it for the next opening of that world.
    this.hooks.keepTyping();
    if (!reply.ok) {
      if (!quiet || !this.hooks.doc()) this.showError(reply, retry);
      return false;
    }
    this.hooks.show(id, reply.body);
    document.querySelector('.load-error')?.remove();
    return true;
  }

  /** Sends what is pending of the open world before another one opens. */
  async leave() {
    // Text still being typed belongs to the world that is open now (and is sent with the rest).
    this.hooks.keepTyping();
    const saver = this.hooks.saver();
    if (!saver) return;
    await saver.settle(4000);
    this.hooks.worlds().leaving();
    if (saver.unsaved) toast('保存できていない変更は、この世界を次に開いたときに送り直します。', { ms: 6000 });
  }

  /**
   * Reads the list of worlds, and tells whether the open world is on it. The back end answers
   * a world without a file as a new, empty one: a world that another window moved to the trash
   * (or a remembered one moved there since) would be shown empty and recreated by the next
   * save. Such a world is left unsaved (its stash keeps what was typed) for the first world.
   */
  async stillThere() {
    const worlds = this.hooks.worlds();
    const world = this.hooks.world();
    await worlds.load();
    if (!worlds.available || world === 'main' || worlds.items.some((w) => w.id === world)) return true;
    this.hooks.saver().close();
    toast('この世界はゴミ箱へ移されていたので、最初の世界を開きました。ゴミ箱から元に戻せます。', {
      kind: 'warn',
      ms: 8000,
    });
    await this.open('main');
    return false;
  }

  /** Tells that a world could not be opened, with もう一度 (`retry`) and the kept states. */
  showError(reply, retry) {
    const worlds = this.hooks.worlds();
    document.querySelector('.load-error')?.remove();
    const history = (id) => worlds.showHistory(id, { unreadable: true });
    const back = this.hooks.doc() ? () => document.querySelector('.load-error')?.remove() : null;
    this.hooks.mapHost.append(loadErrorBox(reply, { retry, history, back }));
    // The other worlds stay within reach.
    if (isUnreadable(reply)) worlds.load();
  }
}
