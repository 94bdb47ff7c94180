// The first script of the page, in its head: it asks for the last world before the rest of the
// page is read, as that answer is the long wait of opening and the back end can prepare it
// meanwhile. The main script (main.js) reads the answer.

import { send } from './api.js';
import { lastWorld } from './last_world.js';

const world = lastWorld();
window.vantorelFirst = { world, sent: send('GET', '/api/data', undefined, world) };
