// Memory and saving speed of the back end on a large world, each build against the others in
// the same run, alternating, medians over the rounds. Not a pass/fail test: it prints figures.
//
//   node bench/server_bench.mjs <build-dir> [other-build-dir ...] [--rounds N] [--topics N]
//
// Every scenario runs on a fresh stand-alone server (bin/vantorel-server of the build) whose
// data home holds a generated world (20,000 topics by default):
//   get      5 × GET /api/data, one after another
//   patch    20 one-topic patches, one after another
//   whole    5 whole-document saves, one after another
//   clients  8 clients for 20 s, each patching a topic of its own as fast as it is answered
//            (the base is the revision of its last answer; a 409 is sent again with the
//            revision it names)
//   readers  8 clients reading the whole world at once, three times over
// Reported per scenario: the peak memory of the server process (VmHWM, read from /proc once
// the scenario is over), also as a multiple of the world file's size; for patch and clients,
// saves per second and the median latency; for readers, the median time of one whole read.
// Beside them, the raw durable write of the same file on the same disk (write, fsync, rename,
// fsync of the folder), which a one-topic patch cannot beat: its median, and the patch's p50
// as a multiple of it.

import { execFileSync, spawn } from 'node:child_process';
import {
  closeSync,
  copyFileSync,
  fsyncSync,
  mkdtempSync,
  mkdirSync,
  openSync,
  readFileSync,
  renameSync,
  rmSync,
  writeSync,
} from 'node:fs';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { takeOption, freePort, median, machineLine } from './common.mjs';

const args = process.argv.slice(2);
const rounds = takeOption(args, '--rounds', 3);
const topics = takeOption(args, '--topics', 20000);
const builds = args.map((b) => resolve(b));
if (!builds.length) {
  console.error('usage: node bench/server_bench.mjs <build-dir> [other-build-dir ...] [--rounds N] [--topics N]');
  process.exit(2);
}

const tmp = mkdtempSync(join(tmpdir(), 'vantorel-server-bench-'));
const worldFile = join(tmp, 'world.json');
execFileSync(join(builds[0], 'bin', 'vantorel-world-gen'), [String(topics), worldFile], { stdio: 'inherit' });
const worldText = readFileSync(worldFile, 'utf8');

async function startServer(build) {
  const home = mkdtempSync(join(tmp, 'home-'));
  copyFileSync(worldFile, join(home, 'data.json'));
  mkdirSync(join(home, 'outbox'));
  const port = await freePort();
  const child = spawn(join(build, 'bin', 'vantorel-server'), [], {
    env: {
      PATH: process.env.PATH,
      HOME: home,
      KESTREN_DATA: home,
      KESTREN_PORT: String(port),
      KESTREN_OUTBOX: join(home, 'outbox'),
      KESTREN_DEMO: '1',
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await new Promise((done, fail) => {
    child.stdout.on('data', (d) => String(d).includes('http://') && done());
    child.once('exit', (code) => fail(new Error(`server exited (${code})`)));
  });
  return {
    port,
    peakMB: () => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]) / 1024,
    stop: async () => {
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
      rmSync(home, { recursive: true, force: true });
    },
  };
}

function request(port, method, path, body) {
  return new Promise((done, fail) => {
    const req = httpRequest(
      {
        host: '127.0.0.1',
        port,
        method,
        path,
        headers: { 'X-World': 'main', 'Content-Type': 'application/json' },
        agent: false,
      },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () =>
          done({
            status: res.statusCode,
            text: Buffer.concat(chunks).toString(),
          }),
        );
      },
    );
    req.on('error', fail);
    req.end(body);
  });
}

const patchOf = (base, id, n) =>
  JSON.stringify({
    base,
    nodes: { [id]: { id, parent: 'root', title: `計測 ${n}`, x: 1.5, y: 2.5 } },
  });

/** Patches topic `id` until `deadline`; the latency of each stored patch. */
async function patcher(port, id, deadline, base) {
  const latencies = [];
  for (let n = 0; Date.now() < deadline; n++) {
    const t0 = performance.now();
    const r = await request(port, 'POST', '/api/data/patch', patchOf(base, id, n));
    const answer = JSON.parse(r.text);
    base = answer.rev;
    if (r.status === 200) latencies.push(performance.now() - t0);
  }
  return latencies;
}

const scenarios = {
  async get(s) {
    for (let i = 0; i < 5; i++) await request(s.port, 'GET', '/api/data');
    return {};
  },
  async patch(s) {
    let base = JSON.parse((await request(s.port, 'GET', '/api/rev')).text).rev;
    const latencies = [];
    const t0 = performance.now();
    for (let n = 0; n < 20; n++) {
      const t = performance.now();
      base = JSON.parse((await request(s.port, 'POST', '/api/data/patch', patchOf(base, 'bench-alone', n))).text).rev;
      latencies.push(performance.now() - t);
    }
    return {
      rate: 20 / ((performance.now() - t0) / 1000),
      p50: median(latencies),
    };
  },
  async whole(s) {
    for (let i = 0; i < 5; i++) await request(s.port, 'POST', '/api/data', worldText);
    return {};
  },
  async clients(s) {
    const rev = JSON.parse((await request(s.port, 'GET', '/api/rev')).text).rev;
    const seconds = 20;
    const deadline = Date.now() + seconds * 1000;
    const all = (
      await Promise.all([...Array(8)].map((_, i) => patcher(s.port, `bench-client-${i}`, deadline, rev)))
    ).flat();
    return { rate: all.length / seconds, p50: median(all) };
  },
  async readers(s) {
    const latencies = [];
    for (let i = 0; i < 3; i++) {
      const reads = [...Array(8)].map(async () => {
        const t = performance.now();
        const r = await request(s.port, 'GET', '/api/data');
        if (r.status !== 200) throw new Error(`GET /api/data answered ${r.status}`);
        latencies.push(performance.now() - t);
      });
      await Promise.all(reads);
    }
    return { p50: median(latencies) };
  },
};

/** The world file written as a durable save writes it, in milliseconds: median of five. */
function rawDurableWrite() {
  const folder = mkdtempSync(join(tmp, 'raw-'));
  const times = [];
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    const fd = openSync(join(folder, 'data.tmp'), 'w');
    writeSync(fd, worldText);
    fsyncSync(fd);
    closeSync(fd);
    renameSync(join(folder, 'data.tmp'), join(folder, 'data.json'));
    const dir = openSync(folder, 'r');
    fsyncSync(dir);
    closeSync(dir);
    times.push(performance.now() - t);
  }
  rmSync(folder, { recursive: true, force: true });
  return median(times);
}

const results = new Map(); // "<build> <scenario>" → [{peak, rate, p50}]
for (let round = 0; round < rounds; round++) {
  for (const build of builds) {
    for (const [name, run] of Object.entries(scenarios)) {
      const s = await startServer(build);
      const figures = await run(s);
      const key = `${build} ${name}`;
      if (!results.has(key)) results.set(key, []);
      results.get(key).push({ peak: s.peakMB(), ...figures });
      await s.stop();
    }
  }
}

const fileMB = Buffer.byteLength(worldText) / 2 ** 20;
const raw = rawDurableWrite();
console.log(
  `\nVantorel back end, ${topics} topics (${fileMB.toFixed(1)} MB world), ${machineLine()}, ${rounds} rounds alternating, medians`,
);
console.log(`raw durable write of the world file: ${raw.toFixed(0)} ms`);
for (const build of builds) {
  console.log(build);
  for (const name of Object.keys(scenarios)) {
    const runs = results.get(`${build} ${name}`);
    const peak = median(runs.map((r) => r.peak));
    const p50 = runs[0].p50 !== undefined ? median(runs.map((r) => r.p50)) : undefined;
    let speed = '';
    if (runs[0].rate !== undefined) speed = `   ${median(runs.map((r) => r.rate)).toFixed(1)} saves/s`;
    if (p50 !== undefined) speed += `${speed ? ',' : '  '} p50 ${p50.toFixed(0)} ms`;
    if (name === 'patch') speed += ` (${(p50 / raw).toFixed(2)} × the raw write)`;
    console.log(
      `  ${name.padEnd(8)} peak ${peak.toFixed(0).padStart(4)} MB (${(peak / fileMB).toFixed(1)} × the file)${speed}`,
    );
  }
}
rmSync(tmp, { recursive: true, force: true });
