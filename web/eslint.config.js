// The page's lint (`npm run lint`, run by the tests as web_lint): short functions, no unused
// code, and imports only downward through the layers below.

import { readdirSync } from 'node:fs';

// The layers of src/, the top first: a file may import from its own layer and the layers under
// it, never from one above. A name ending in "/" is a folder (all of it).
const LAYERS = [
  // the page's entry points, and the door the browser tests use
  ['main.js', 'first.js', 'testing/'],
  // the application's parts and the narrow hooks they give the screens and features
  ['app/', 'app_hooks.js', 'ai_bridge.js'],
  // screens and features
  [
    'settings.js',
    'worlds.js',
    'search.js',
    'panel.js',
    'panel/',
    'history/',
    'review/',
    'ai/',
    'ai_slots.js',
    'title/',
    'tour.js',
    'conflict.js',
    'devices/',
    'undo/',
    'unreadable/',
    'drafts.js',
  ],
  // the map, and saving
  ['map/', 'saver.js', 'merge.js'],
  // the open world, the back end, dialogs and media
  ['doc.js', 'api.js', 'media.js', 'ui.js', 'last_world.js'],
  // helpers of the DOM, text, icons and input methods, and the tree of a world's topics
  ['dom.js', 'text.js', 'icons.js', 'ime.js', 'tree.js'],
];

// Every script of src/ belongs to a layer: a new file or folder is placed here first.
const placed = new Set(LAYERS.flat());
for (const entry of readdirSync(new URL('src/', import.meta.url), { withFileTypes: true })) {
  const name = entry.isDirectory() ? `${entry.name}/` : entry.name;
  if ((entry.isDirectory() || name.endsWith('.js')) && !placed.has(name))
    throw new Error(`eslint.config.js: src/${name} is in no layer`);
}

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The rule that keeps the files of `entries` (one layer) from importing the layers above. */
function downward(entries, above) {
  const alternatives = above.map((e) => (e.endsWith('/') ? escape(e) : `${escape(e)}$`)).join('|');
  const rule = (prefix) => [
    'error',
    { patterns: [{ regex: `^${prefix}(${alternatives})`, message: 'Imports go only downward (eslint.config.js).' }] },
  ];
  const files = entries.filter((e) => !e.endsWith('/')).map((e) => `src/${e}`);
  const folders = entries.filter((e) => e.endsWith('/')).map((e) => `src/${e}**/*.js`);
  return [
    files.length && { files, rules: { 'no-restricted-imports': rule('\\./') } },
    folders.length && { files: folders, rules: { 'no-restricted-imports': rule('\\.\\./') } },
  ].filter(Boolean);
}

export default [
  {
    files: ['src/**/*.js'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'max-lines-per-function': ['error', { max: 60 }],
      'no-unused-vars': ['error', { caughtErrors: 'none', ignoreRestSiblings: true }],
      'no-unused-private-class-members': 'error',
      'no-unused-labels': 'error',
      'no-unused-expressions': ['error', { allowShortCircuit: true, allowTernary: true }],
      'no-unreachable': 'error',
    },
  },
  ...LAYERS.slice(1).flatMap((entries, i) => downward(entries, LAYERS.slice(0, i + 1).flat())),
];
