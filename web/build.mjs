// Bundles the client into one self-contained index.html: the scripts (a small first one in the
// head that asks for the world, and the main one) and the style sheet are inlined, and the
// page's Content-Security-Policy allows exactly those by their SHA-256 hashes, so nothing else
// can run even if a text ever slipped into the page as markup.
//
//   node build.mjs --out <file>   (default: ../build/share/vantorel/index.html)

import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync, renameSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const outIndex = args.indexOf('--out');
const out = resolve(outIndex >= 0 ? args[outIndex + 1] : resolve(here, '../build/share/vantorel/index.html'));

const common = { bundle: true, minify: true, write: false, logLevel: 'warning', legalComments: 'none' };
const bundle = (entry, more = {}) =>
  esbuild
    .build({
      ...common,
      ...more,
      entryPoints: [resolve(here, 'src', entry)],
      target: ['chrome100', 'safari15'],
      charset: 'utf8',
    })
    .then((r) => r.outputFiles[0].text.trim());
const [first, script, style] = await Promise.all([
  bundle('first.js', { format: 'iife' }),
  bundle('main.js', { format: 'iife' }),
  bundle('style.css'),
]);
if (/<\/script/i.test(first + script) || /<\/style/i.test(style)) {
  throw new Error('the bundle holds a closing tag and cannot be inlined');
}

// The program's icon, inline: the engine then never asks the back end for /favicon.ico.
const icon = `data:image/svg+xml;base64,${readFileSync(resolve(here, '../resources/icons/vantorel.svg')).toString('base64')}`;

const hash = (s) => `'sha256-${createHash('sha256').update(s, 'utf8').digest('base64')}'`;
const csp = [
  "default-src 'none'",
  `script-src ${hash(first)} ${hash(script)}`,
  `style-src ${hash(style)}`,
  // data: for the page's own icon, which is inline.
  "img-src 'self' data: https://i.ytimg.com",
  "connect-src 'self'",
  'frame-src https://www.youtube-nocookie.com https://www.youtube.com',
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

const html = `<!doctype html>
<html lang="ja">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${csp}">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<meta name="referrer" content="strict-origin-when-cross-origin">
<title>Vantorel</title>
<link rel="icon" type="image/svg+xml" href="${icon}">
<script>${first}</script>
<style>${style}</style>
</head>
<body>
<script>${script}</script>
</body>
</html>
`;

mkdirSync(dirname(out), { recursive: true });
writeFileSync(`${out}.tmp`, html);
renameSync(`${out}.tmp`, out);
console.log(`web: ${out} (${(html.length / 1024).toFixed(0)} KiB)`);
