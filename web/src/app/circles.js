// Moves in two windows can close a circle of parents (each put one topic under the other):
// the topic the map shows under the root is stored there, by every window alike.

import { nodeKey } from '../doc.js';
import { toast } from '../ui.js';
import { firstLine } from '../text.js';

/** Stores the topics of `doc` that sit in a circle of parents under the root, and says so. */
export function untieCircles(doc) {
  const loose = doc.circles;
  if (!loose.length) return;
  doc.apply(
    loose.map((id) => [nodeKey(id), { ...doc.node(id), parent: 'root', updated: Date.now() }]),
    { label: '親子の輪をほどく' },
  );
  toast(
    `ほかの画面での移動と重なって親子が輪になったので、「${firstLine(doc.node(loose[0]).title) || '（無題）'}」を一番上に移しました。`,
    { kind: 'warn', ms: 6000 },
  );
}
