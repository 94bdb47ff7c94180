// What AI can do here (`/api/caps`), as the page shows it: the body's ai-on class, the state
// line in the side list and the settings. Asked again when the window gets the focus back.

import { loadCaps, aiText, showAiState } from '../ai/how_to_enable.js';

export class AiCaps {
  /** `side`: the side list (its tooltip tells the state); `changed()`: after every change. */
  constructor(side, changed) {
    this.side = side;
    this.changed = changed;
    this.value = { known: false, ai: false, aiSource: null, demo: false, byok: false };
  }

  async refresh() {
    const caps = await loadCaps();
    if (JSON.stringify(caps) !== JSON.stringify(this.value)) this.set(caps);
  }

  set(caps) {
    this.value = caps;
    document.body.classList.toggle('ai-on', !!caps.ai);
    this.side.title = aiText(caps);
    showAiState(caps);
    this.changed();
  }
}
