// The AI jobs of the page. A job asks one AI route of the back end and shows its progress in a
// card: queued, then waiting with the seconds counting up and やめる, then the feature's
// proposal or the back end's message, led by what failed, with the buttons that fit it. A
// topic's cards are shown newest first, and a card is brought into view when it comes and
// when its answer does. At most two jobs are on
// their way at once (each holds a connection for up to minutes, and saving, polling and
// pictures need the browser's others); more wait their turn. The page sets no time limit of
// its own: the back end ends a model call after five minutes.

import * as api from '../api.js';
import { h, clear, isTypingTarget } from '../dom.js';
import { toast } from '../ui.js';
import { firstLine } from '../text.js';
import { failureKind, unreadableParts, STOPPED, NO_BACK_END } from './failures.js';

const IN_FLIGHT = 2;
const LONG_MS = 30000;

const runners = new WeakMap();

/** The one runner of a page, made on first use. */
export function runnerOf(hooks) {
  if (!runners.has(hooks)) runners.set(hooks, new AiRunner(hooks));
  return runners.get(hooks);
}

/**
 * Starts a job about topic `id` (one per route and topic) whose route takes the topic's id;
 * `task` as for AiRunner.run, `body` only where the route wants more.
 */
export function askAbout(hooks, id, task) {
  return runnerOf(hooks).run({ key: `${task.path}:${id}`, body: { id }, topic: id, ...task });
}

export class AiRunner {
  /** `hooks`: the AI features' narrow view of the page (see ai/index.js). */
  constructor(hooks) {
    this.hooks = hooks;
    this.jobs = new Map();
    this.queue = [];
    this.running = 0;
    this.droppedFor = null;
    this.started = 0;
    /** Called whenever a topic's cards change (the panel shows them). */
    this.cardsChanged = () => {};
    // Jobs of a world that is no longer open hold places in flight for answers nobody can use.
    hooks.watch((what) => what === 'doc' && this.dropStale());
  }

  dropStale() {
    const doc = this.hooks.doc();
    const stale = [...this.jobs.values()].filter((j) => j.busy && j.doc !== doc);
    if (!stale.length) return;
    this.dropped(stale[0]);
    for (const job of stale) job.cancel();
  }

  /**
   * Starts a job, or brings the one of the same key into view while it still waits. `task`:
   * - `key`: one job per key (feature and topic); `name`: the feature's name in the card;
   * - `failed`: how its failure begins, as the feature says it ("要約できませんでした");
   * - `path`, `body`: the route and what it is sent (texts and ids only);
   * - `topic`: the topic the job is about, if any (its card shows in the panel unless `place`
   *   puts it elsewhere: `place(card)`);
   * - `answer(body, job)`: shows the proposal (in `job.body`);
   * - `sending(job)`: the request leaves now (after saving; `job.saved` tells how that went);
   * - `retry()`: what もう一度 does (asks again with what is typed now; by default the same request);
   * - `input(message)`: a message about what was typed goes back to where it was typed;
   * - `started(job)`, `ended(job)`: the job begins waiting; it stops without a proposal.
   */
  run(task) {
    const old = this.jobs.get(task.key);
    if (old && old.busy && old.doc === this.hooks.doc()) {
      old.card.scrollIntoView({ block: 'nearest' });
      old.card.classList.remove('flash');
      requestAnimationFrame(() => old.card.classList.add('flash'));
      return old;
    }
    old?.cancel({ quiet: true });
    const job = new Job(this, task);
    this.jobs.set(task.key, job);
    this.queue.push(job);
    task.started?.(job);
    if (task.place) task.place(job.card);
    else this.cardsChanged();
    job.reveal();
    this.pump();
    return job;
  }

  pump() {
    while (this.running < IN_FLIGHT && this.queue.length) this.queue.shift().send();
  }

  /** The cards of the open world's jobs about `topic` that the panel shows, newest first. */
  cardsOf(topic) {
    const doc = this.hooks.doc();
    return [...this.jobs.values()]
      .filter((j) => j.task.topic === topic && !j.task.place && j.doc === doc)
      .sort((a, b) => b.seq - a.seq)
      .map((j) => j.card);
  }

  /** Work for a world that is no longer open is dropped: said once for each world left. */
  dropped(job) {
    if (this.droppedFor === job.doc) return;
    this.droppedFor = job.doc;
    toast('別の世界を開いたので、前の世界の AI の処理はやめました。', { ms: 6000 });
  }
}

class Job {
  constructor(runner, task) {
    this.runner = runner;
    this.task = task;
    this.seq = ++runner.started;
    this.hooks = runner.hooks;
    this.doc = this.hooks.doc();
    this.world = this.hooks.world();
    this.state = 'queued';
    this.held = false; // holds one of the places in flight
    this.closers = [];
    this.status = h('p', { class: 'ai-status-line' });
    this.notes = h('div', { class: 'ai-notes' });
    this.stopButton = h('button', { class: 'link-button', text: 'やめる', on: { click: () => this.cancel() } });
    this.body = h('div', { class: 'ai-card-body' });
    this.card = h(
      'section',
      { class: 'ai-card', attrs: { 'aria-label': task.name } },
      h(
        'div',
        { class: 'ai-waiting', attrs: { role: 'status' } },
        h('span', { class: 'spinner', attrs: { 'aria-hidden': 'true' } }),
        this.status,
        this.stopButton,
      ),
      this.notes,
      this.body,
    );
    this.showWaiting();
  }

  get busy() {
    return this.state === 'queued' || this.state === 'waiting';
  }

  showWaiting() {
    const waiting = this.card.querySelector('.ai-waiting');
    waiting.hidden = !this.busy;
    if (!this.busy) return;
    if (this.state === 'queued') {
      this.status.textContent = `${this.task.name}: 順番待ち（ほかの AI の処理が終わるのを待っています）`;
      return;
    }
    const ms = Date.now() - this.began;
    this.status.textContent = `${this.task.name}: AI が考えています… ${Math.floor(ms / 1000)} 秒`;
    if (ms >= LONG_MS && !this.longNote) {
      this.longNote = h('p', {
        class: 'hint',
        text: '長い内容だと数分かかることがあります（最大5分）。このまま待つか、やめることができます。',
      });
      this.notes.append(this.longNote);
    }
  }

  async send() {
    this.state = 'waiting';
    this.held = true;
    this.runner.running++;
    this.began = Date.now();
    this.timer = setInterval(() => this.showWaiting(), 1000);
    this.showWaiting();
    // The back end reads the saved world only.
    const saved = await this.hooks.flush();
    if (!this.busy) return;
    this.saved = saved;
    if (!saved) this.notes.prepend(h('p', { class: 'hint warn', text: '保存できていない変更は AI に届きません。' }));
    this.task.sending?.(this);
    this.controller = new AbortController();
    const asked = api.post(this.task.path, this.task.body, this.world, this.controller.signal);
    const reply = (await asked).expect(api.isRecord);
    if (!this.busy) return;
    this.release();
    if (this.hooks.doc() !== this.doc) {
      this.state = 'dropped';
      this.runner.dropped(this);
      return this.end();
    }
    if (reply.ok) {
      this.state = 'answered';
      this.showWaiting();
      this.task.answer(reply.body, this);
      return this.arrived();
    }
    let { error: message, code } = reply;
    // No answer: the back end is gone, or only this call was cut off.
    if (reply.offline) {
      const gone = (await api.get('/api/caps')).offline;
      [message, code] = gone ? [NO_BACK_END, 'no_back_end'] : [STOPPED, 'stopped'];
    }
    // やめる may have been pressed while the back end was asked whether it is there.
    if (!this.busy) return;
    this.fail(message, code);
  }

  /** Shows the back end's message with the buttons that its code calls for. */
  fail(message, code) {
    this.state = 'failed';
    this.showWaiting();
    const kind = failureKind(code);
    if (kind === 'input' && this.task.input) {
      this.task.input(message);
      return this.end();
    }
    this.task.ended?.(this);
    const text = h('div', { class: 'ai-error', attrs: { role: 'alert' } });
    const failed = (reason) => h('p', { text: `${this.task.failed}: ${reason}` });
    if (kind === 'unreadable') {
      const { lead, excerpt } = unreadableParts(message);
      text.append(
        failed(lead),
        h('details', {}, h('summary', { text: 'AI の答えの中身' }), h('pre', { text: excerpt || '（空）' })),
      );
    } else text.append(failed(message));
    if (kind === 'missing' && this.hooks.unsaved())
      text.append(
        h('p', { class: 'hint', text: 'このトピックはまだ保存されていません。保存されてからもう一度試してください。' }),
      );
    const buttons = h('div', { class: 'row-actions' }, h('span', { class: 'grow' }));
    if (kind === 'key')
      buttons.append(h('button', { text: 'AI の設定を開く', on: { click: () => this.hooks.openSettings() } }));
    const retry = () => (this.task.retry ? this.task.retry() : this.runner.run(this.task));
    if (kind === 'retry' || kind === 'unreadable' || kind === 'missing')
      buttons.append(h('button', { class: 'primary', text: 'もう一度', on: { click: retry } }));
    buttons.append(h('button', { text: '閉じる', on: { click: () => this.close() } }));
    clear(this.body).append(text, buttons);
    this.arrived();
  }

  /** Shows the answer where the person looks, or tells where it is when its topic is not on screen. */
  arrived() {
    this.reveal();
    const topic = this.task.topic;
    if (!topic || this.task.place || this.hooks.shown(topic)) return;
    const title = firstLine(this.doc.node(topic)?.title) || '（無題）';
    toast(`「${title}」の${this.task.name}: AI の答えが届きました。`, {
      label: '見る',
      action: () => this.hooks.jump(topic),
      ms: 8000,
    });
  }

  /**
   * Scrolls the card into view, unless the person is typing in the same scrolled area (the
   * text they type would move away under their hands).
   */
  reveal() {
    if (!this.card.isConnected) return;
    const typing = document.activeElement;
    if (isTypingTarget(typing) && !this.card.contains(typing) && scroller(this.card)?.contains(typing)) return;
    this.card.scrollIntoView({ block: 'nearest' });
  }

  /** やめる: the request is dropped and an answer that comes anyway is ignored. */
  cancel({ quiet = false } = {}) {
    if (!this.busy) return this.close();
    this.state = 'cancelled';
    this.controller?.abort();
    const i = this.runner.queue.indexOf(this);
    if (i >= 0) this.runner.queue.splice(i, 1);
    this.release();
    if (!quiet) this.task.ended?.(this);
    this.close();
  }

  /** The job stopped without a proposal: the feature takes back its input, the card goes. */
  end() {
    this.task.ended?.(this);
    this.close();
  }

  /** Runs `fn` when the job is over (to stop watching the world for its proposal, say). */
  whenClosed(fn) {
    this.closers.push(fn);
  }

  /** Removes the card; the job is over. */
  close() {
    if (this.busy) return this.cancel();
    clearInterval(this.timer);
    for (const fn of this.closers.splice(0)) fn();
    this.card.remove();
    if (this.runner.jobs.get(this.task.key) === this) this.runner.jobs.delete(this.task.key);
    this.runner.cardsChanged();
  }

  release() {
    clearInterval(this.timer);
    if (!this.held) return;
    this.held = false;
    this.runner.running--;
    this.runner.pump();
  }
}

/** The nearest ancestor of `el` that scrolls its content, if any. */
function scroller(el) {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === 'auto' || overflowY === 'scroll') return p;
  }
  return null;
}
