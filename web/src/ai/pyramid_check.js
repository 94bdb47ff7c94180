// Two pyramid tools that write nothing into the world: the structure check of a topic's
// subtree (/api/check), shown as findings in the panel with chips that jump to the topics
// named, and the report (/api/report), which the back end writes as a Markdown file and the
// page shows with the file's place.

import * as api from '../api.js';
import { h, fill } from '../dom.js';
import { modal, toast } from '../ui.js';
import { asText } from '../text.js';
import { askAbout } from './runner.js';
import { titleOf } from './places.js';
import { readyCard } from './ready.js';
import { WORDS } from './words.js';

export const checkAction = {
  ...WORDS.check,
  group: 'pyramid',
  run: (hooks, id) => check(hooks, id),
};

export const reportAction = {
  ...WORDS.report,
  group: 'pyramid',
  run(hooks, id) {
    askAbout(hooks, id, {
      name: '報告書',
      failed: WORDS.report.failed,
      path: '/api/report',
      answer: (body, job) => {
        const report = { markdown: asText(body.markdown), path: asText(body.path) };
        readyCard(
          hooks,
          job,
          id,
          [
            h('p', { class: 'ai-lead', text: '報告書を書きました。' }),
            h('p', { class: 'hint report-path', text: report.path }),
          ],
          '報告書を見る',
          () => showReport(report),
        );
      },
    });
  },
};

function check(hooks, id) {
  askAbout(hooks, id, {
    name: '構成の点検',
    failed: WORDS.check.failed,
    path: '/api/check',
    answer: (body, job) => showFindings(hooks, job, id, body),
  });
}

/**
 * Buttons for topics of the findings that follow the world while the findings are shown: a
 * topic deleted meanwhile is crossed out. Gives chip(id), which makes one.
 */
function topicChips(hooks, job) {
  const doc = job.doc;
  const chips = [];
  const mark = (c) => {
    const there = doc.node(c.id);
    c.el.disabled = !there;
    c.el.title = there ? 'そこへ移る' : 'このトピックは消えました';
    c.el.textContent = there ? titleOf(doc, c.id) : '（消えたトピック）';
  };
  job.whenClosed(hooks.watch((what) => what === 'doc' && chips.forEach(mark)));
  return (k) => {
    const c = {
      id: k,
      el: h('button', { class: 'chip', on: { click: () => hooks.doc() === doc && doc.node(k) && hooks.jump(k) } }),
    };
    mark(c);
    chips.push(c);
    return c.el;
  };
}

/** One finding: its kind, what it says, the suggestion, and its topics. */
function findingRow(f, chip, hooks, doc) {
  const ids = (Array.isArray(f.ids) ? f.ids : []).filter((k) => typeof k === 'string');
  const select = () => hooks.doc() === doc && hooks.selectMany(ids.filter((k) => doc.node(k)));
  return h(
    'li',
    { class: 'finding' },
    h(
      'div',
      { class: 'item-head' },
      asText(f.type) ? h('span', { class: 'badge', text: asText(f.type) }) : null,
      h('span', { text: asText(f.message) }),
    ),
    asText(f.suggest) ? h('p', { class: 'item-note', text: `→ ${asText(f.suggest)}` }) : null,
    ids.length
      ? h(
          'div',
          { class: 'chips' },
          ids.map(chip),
          h('button', { class: 'link-button', text: '地図で選ぶ', on: { click: select } }),
        )
      : null,
  );
}

function showFindings(hooks, job, id, body) {
  const findings = (Array.isArray(body.findings) ? body.findings : []).filter((f) => f && typeof f === 'object');
  const overall = asText(body.overall);
  const chip = topicChips(hooks, job);
  const rows = findings.map((f) => findingRow(f, chip, hooks, job.doc));
  fill(
    job.body,
    overall ? h('p', { class: 'ai-lead', text: overall }) : null,
    rows.length
      ? h('ul', { class: 'findings' }, rows)
      : h('p', { class: 'ai-lead', text: '直すところは見つかりませんでした。' }),
    h(
      'div',
      { class: 'row-actions' },
      h('span', { class: 'grow' }),
      h('button', { text: '閉じる', on: { click: () => job.close() } }),
      h('button', { text: 'もう一度', on: { click: () => check(hooks, id) } }),
    ),
  );
}

function showReport(report) {
  const text = h('textarea', {
    class: 'report-text',
    readOnly: true,
    value: report.markdown,
    attrs: { 'aria-label': '報告書の中身' },
  });
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(report.markdown);
    } catch {
      // Where the page may not use the clipboard, the selected text is copied the older way.
      text.focus();
      text.select();
      if (!document.execCommand('copy'))
        return toast('コピーできませんでした。中身を選んでコピーしてください。', { kind: 'warn' });
    }
    toast('報告書をコピーしました');
  };
  modal({
    title: '報告書',
    wide: true,
    className: 'report',
    body: h(
      'div',
      { class: 'report-body' },
      h('p', { class: 'hint' }, '保存した場所: ', h('code', { text: report.path })),
      text,
    ),
    buttons: [
      {
        label: 'フォルダで表示',
        run: async () => {
          const r = await api.post('/api/open', { path: report.path });
          if (!r.ok) toast(r.error, { kind: 'warn' });
          return false;
        },
      },
      { label: 'コピー', run: async () => (await copy(), false) },
      { label: '閉じる', kind: 'primary' },
    ],
  });
}
