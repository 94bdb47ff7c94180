// What the browser tests (web/test) and the page benchmark may read and do in the page, by
// name. main.js puts this object on `window.vantorelTest`; the tests reach the application
// through it only, so that the parts behind it can be rearranged without the tests following.
// Every entry is a thin adapter over the application's own ways: changes go through
// WorldDoc.apply, its helpers or the map actions, exactly as the user's would.

import { nodeKey } from '../doc.js';
import { covering } from '../map/pictures.js';
import { routePoints } from '../map/links.js';
import { moveClock } from '../review/clock.js';

/** The test interface of the application `app`. */
export function testInterface(app) {
  return {
    ...worldTests(app),
    ...changeTests(app),
    ...commandTests(app),
    ...selectionTests(app),
    ...savingTests(app),
    ...geometryTests(app),
    ...drawingTests(app),
  };
}

/** The test interface: the open world. */
function worldTests(app) {
  return {
    /** True once a world is open. */
    ready: () => !!app.doc,
    /** The id of the open world. */
    world: () => app.world,
    /** Opens world `id`; resolves as App.open does (false when it could not be opened). */
    open: (id) => app.open(id),
    /** A copy of the open world as stored: {name, nodes, links, ...}. */
    snapshot: () => JSON.parse(JSON.stringify(app.doc.data)),
    /** Every topic of the open world, the root among them. */
    topics: () => Object.values(app.doc.nodes),
    /** Topic `id` as it is now (undefined when there is none). */
    topic: (id) => app.doc.node(id),
    /** The number of topics, the root not counted. */
    topicCount: () => app.doc.topicCount,
    /** The parent of topic `id`. */
    parentOf: (id) => app.doc.parentOf(id),
    /** True when topic `id` is out of sight below a folded topic. */
    isHidden: (id) => app.doc.hidden.has(id),
    /** The links of the open world: [{a, b}]. */
    links: () => app.doc.links,
    /** True when there is a step to undo. */
    canUndo: () => app.doc.canUndo(),
  };
}

/** The test interface: changes, each one undo step. */
function changeTests(app) {
  return {
    /** Applies [key, value] changes ("n:<id>" for a topic, "m:<name>" for the rest). */
    apply: (changes, opts) => app.doc.apply(changes, opts),
    /** Sets `fields` of topic `id`. */
    editTopic: (id, fields, opts) => app.doc.apply([[nodeKey(id), { ...app.doc.node(id), ...fields }]], opts),
    /** Adds a topic below `parent`; returns its id. */
    addTopic: (parent, fields) => app.doc.addNode(parent, fields),
    /** Removes topics `ids` with everything below them and the links that touch them. */
    removeTopics: (ids) => app.doc.removeTopics(ids),
    /** Names the open world. */
    setName: (name, opts) => app.doc.setMeta('name', name, opts),
    /** Folds topic `id`, or unfolds it when folded. */
    toggleFold: (id) => app.actions.toggleFold(id),
    /** Moves topics `ids` below topic `parent`. */
    reparent: (ids, parent) => app.actions.reparent(ids, parent),
    /** Links topic `a` to topic `b`; returns the link's index. */
    addLink: (a, b) => app.actions.addLink(a, b),
    /** Removes link `i`. */
    removeLink: (i) => app.actions.removeLink(i),
    /** Turns link `i` round. */
    flipLink: (i) => app.actions.flipLink(i),
  };
}

/** The test interface: commands, as the toolbar and the keys give them. */
function commandTests(app) {
  return {
    /** Shows topic `id`: unfolds what hides it, selects it, centres it and focuses the map. */
    jump: (id) => app.edits.jump(id),
    /** Undoes the last step. */
    undo: () => app.steps.undo(),
    /** Adds a child to the selected topic and starts editing its title. */
    addChild: () => app.edits.addChild(),
    /** Starts editing the title of topic `id` on the map. */
    editTitle: (id) => app.edits.editTitle(id),
    /** Tidies the topics below the selected one. */
    tidy: () => app.edits.tidy(),
    /** Deletes what is selected (asking first when more would go); resolves when done. */
    deleteSelection: () => app.deleteSelection(),
    /** Shows the clashes left for later. */
    openConflicts: () => app.clashes.open(),
  };
}

/** The test interface: selection, focus, the panel and what AI can do. */
function selectionTests(app) {
  const view = () => app.view;
  return {
    /** The selected topic (the last one picked), or null. */
    selected: () => view().primary,
    /** Every selected topic. */
    selection: () => [...view().selection],
    /** Selects topics `ids`, as picking them on the map does. */
    select: (ids) => view().select(ids),
    /** The index of the selected link, -1 when none is. */
    selectedLink: () => view().selectedLink,
    /** True when the map has the keyboard focus. */
    mapFocused: () => document.activeElement === app.mapHost,
    /** The topic that the panel shows. */
    panelTopic: () => app.panel.id,
    /** True when a picture waits in the panel's composer to go with the next post. */
    panelHasPicture: () => !!app.panel.attach,
    /** What AI can do: {known, ai, ...}. */
    caps: () => ({ ...app.caps.value }),
    /** Moves the study schedule's clock `ms` ahead (the review counts again). */
    moveClock: (ms) => moveClock(ms),
  };
}

/** The test interface: saving. */
function savingTests(app) {
  return {
    /** True while changes wait to reach the back end. */
    unsaved: () => app.saver.unsaved,
    /** True while the world is being fetched again. */
    refreshing: () => !!app.saver.refreshing,
    /** Fetches the world from the back end and takes in its version; resolves to the reply. */
    refresh: () => app.saver.refresh(),
    /** Asks the back end for a newer revision, as the timed look does. */
    poll: () => app.saver.poll(),
    /** Stops the timed look for newer revisions of the open world. */
    stopPolling: () => clearInterval(app.saver.poller),
  };
}

/** The test interface: the map's geometry. */
function geometryTests(app) {
  const view = () => app.view;
  return {
    /** True when the map is not moving towards a new view. */
    resting: () => !view().moving,
    /** Fits the whole world into the window, at once. */
    fit: () => view().fit(false),
    /** The camera: scale `s`, offset `tx`, `ty`, and the size of the map in CSS pixels. */
    camera: () => ({ s: view().s, tx: view().tx, ty: view().ty, width: view().width, height: view().height }),
    /** Sets the camera ({s, tx, ty}) without drawing or telling anyone. */
    setCamera: ({ s, tx, ty }) => Object.assign(view().camera, { s, tx, ty }),
    /** The point of the map (CSS pixels from its corner) where world point x, y is shown. */
    toScreen: (x, y) => view().toScreen(x, y),
    /** The card of topic `id` in world units: {x, y, w, h}, (x, y) its top left corner. */
    box: (id) => worldBox(view(), id),
    /** The card of topic `id` on the page: {x, y, w, h} in page pixels. */
    card: (id) => {
      const b = worldBox(view(), id);
      const p = onPage(view(), b.x, b.y);
      return { x: p.x, y: p.y, w: b.w * view().s, h: b.h * view().s };
    },
    /** The middle of link `i` as drawn (half way along its route), in page pixels. */
    linkMiddle: (i) => {
      const pts = routePoints(view().linkRoute(view().doc.links[i]));
      const len = (k) => Math.hypot(pts[k].x - pts[k - 1].x, pts[k].y - pts[k - 1].y);
      let left = pts.reduce((sum, _, k) => (k ? sum + len(k) : 0), 0) / 2;
      for (let k = 1; k < pts.length; k++) {
        if (len(k) >= left) {
          const t = left / (len(k) || 1);
          return onPage(
            view(),
            pts[k - 1].x + (pts[k].x - pts[k - 1].x) * t,
            pts[k - 1].y + (pts[k].y - pts[k - 1].y) * t,
          );
        }
        left -= len(k);
      }
      return onPage(view(), pts[0].x, pts[0].y);
    },
    /**
     * Link `i` as the last frame drew it, in world units: `points` along it (straight between
     * them), and `under` when it runs under cards with arrowheads over them; null when not drawn.
     */
    linkPath: (i) => {
      const r = view().linkRoute(view().doc.links[i]);
      return r && { points: routePoints(r), under: r.under };
    },
    /** Every shown topic's card in world units: [{id, x, y, w, h}], (x, y) its top left corner. */
    cardRects: () =>
      Object.keys(app.doc.nodes)
        .filter((id) => !app.doc.hidden.has(id))
        .map((id) => ({ id, ...worldBox(view(), id) })),
    /** True when the map's index of places holds topic `id`. */
    onMap: (id) => view().query(-1e6, -1e6, 1e6, 1e6).includes(id),
  };
}

/** The test interface: drawing. */
function drawingTests(app) {
  const view = () => app.view;
  return {
    /** What the view draws: 2 cards with their titles, 1 boxes with bars, 0 dots. */
    detail: () => view().detail(),
    /** Draws the map now. */
    draw: () => view().draw(true),
    /** One step of a zoom about the middle of the map by `factor`, as the toolbar's buttons do. */
    zoom: (factor) => view().zoomAt(view().width / 2, view().height / 2, factor),
    /** The colour drawn at world point x, y: "r,g,b". */
    colourAt: (x, y) => {
      const p = view().toScreen(x, y);
      return pixel(view(), p.x, p.y);
    },
    /** The colour of the map's background (drawn in its top left corner): "r,g,b". */
    backgroundColour: () => pixel(view(), 0, 0),
    /**
     * The pictures of the map: `far` (the far picture: stale, topics shown), `near` (the cards'
     * picture: stale, scale, whether it covers the window, whether the last frame placed it),
     * `drawing` (a picture is being drawn in slices), `framePending` (a frame is asked for).
     */
    pictures: () => pictures(view()),
    /**
     * Starts timing the map's frames; the returned function stops and gives {ms, most}: the
     * time spent painting and the most topics a frame showed.
     */
    timePaints: () => {
      const v = view(),
        paint = v.paint;
      let ms = 0,
        most = 0;
      v.paint = function () {
        const t0 = performance.now();
        paint.call(v);
        ms += performance.now() - t0;
        most = Math.max(most, v.lastShown);
      };
      return () => {
        v.paint = paint;
        return { ms, most };
      };
    },
  };
}

/** The state of the map's pictures (see drawingTests' pictures). */
function pictures(v) {
  const L = v.pictures.layer,
    N = v.pictures.near;
  const a = v.toWorld(0, 0),
    b = v.toWorld(v.width, v.height);
  return {
    far: L && { stale: !!L.stale, shown: L.shown },
    near: N && {
      stale: !!N.stale,
      s: N.s,
      covers: covering(N.r, a, b),
      placed: v.lastShown === N.shown,
    },
    drawing: !!v.pictures.job,
    framePending: !!v.frame,
  };
}

/** Topic `id`'s card in world units, where it is drawn. */
function worldBox(v, id) {
  const p = v.pos(id),
    b = v.box(id);
  return { x: p.x, y: p.y - b.h / 2, w: b.w, h: b.h };
}

/** World point x, y in page pixels. */
function onPage(v, x, y) {
  const p = v.toScreen(x, y),
    r = v.canvas.getBoundingClientRect();
  return { x: r.left + p.x, y: r.top + p.y };
}

/** The colour of the map's canvas at map point x, y (CSS pixels): "r,g,b". */
function pixel(v, x, y) {
  const px = (q) => Math.round(q * v.dpr);
  return [...v.ctx.getImageData(px(x), px(y), 1, 1).data.slice(0, 3)].join();
}
