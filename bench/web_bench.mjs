// web_bench.mjs: the web build's benchmark, in Debian's Chromium (headless,
// SwiftShader, animation frames unpaced). It measures:
//   - the time from asking for the page to the question shown (median);
//   - the program's frames per second in its window, against a bare WebGL
//     loop in plain JavaScript that draws the same pyramid each frame, in
//     interleaved rounds: each round measures both once, the program first in
//     odd rounds and the bare loop first in even ones; it reports each one's
//     median and the program's ratio to the loop, the median of the rounds'
//     ratios with the lowest and highest;
//   - the folder's bytes, raw and gzipped (level 9), file by file.
// Usage: NODE_PATH= node bench/web_bench.mjs [--rounds N] [FOLDER] (5 rounds,
// build-web/web by default; tests/web's tools must be installed: npm ci in
// tests/web). A benchmark: it prints figures and checks none.
import {readFileSync, readdirSync} from 'node:fs';
import path from 'node:path';
import {gzipSync} from 'node:zlib';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';
import {kBrowsers, serve, openProgram, waitForBox, answerNo} from '../tests/web/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const {values: options, positionals} = parseArgs({
  options: {rounds: {type: 'string', default: '5'}}, allowPositionals: true});
const kRounds = Number(options.rounds);
if (!Number.isInteger(kRounds) || kRounds < 1) {
  console.error(`web_bench.mjs: --rounds takes a whole number above 0, not ${options.rounds}`);
  process.exit(2);
}
const folder = path.resolve(positionals[0] || path.join(root, 'build-web/web'));
const kRuns = 5;
const kSeconds = 3;
// The frames drawn before a measurement starts: the first ones carry the
// shaders' compiling and the page's settling.
const kWarmFrames = 30;

// The bare loop: WebGL 1, one buffer of the pyramid's four faces with their
// colours, the same perspective, translate and turn of a degree a frame.
const kBare = `<!doctype html><canvas width=800 height=600></canvas><script>
const gl = document.querySelector('canvas').getContext('webgl', {antialias: false});
const vs = 'attribute vec3 p; attribute vec3 c; uniform mat4 m; varying vec3 v;' +
           'void main() { gl_Position = m * vec4(p, 1.0); v = c; }';
const fs = 'precision mediump float; varying vec3 v; void main() { gl_FragColor = vec4(v, 1.0); }';
const program = gl.createProgram();
for (const [type, source] of [[gl.VERTEX_SHADER, vs], [gl.FRAGMENT_SHADER, fs]]) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  gl.attachShader(program, shader);
}
gl.linkProgram(program);
gl.useProgram(program);
const A = [0, 1, 0, 1, 0, 0], FL = [-1, -1, 1, 0, 1, 0], FR = [1, -1, 1, 0, 0, 1],
      BR = [1, -1, -1, 0, 1, 0], BL = [-1, -1, -1, 0, 0, 1];
const data = new Float32Array([A, FL, FR, A, FR, BR, A, BR, BL, A, BL, FL].flat());
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, data, gl.STATIC_DRAW);
for (const [name, offset] of [['p', 0], ['c', 12]]) {
  const at = gl.getAttribLocation(program, name);
  gl.enableVertexAttribArray(at);
  gl.vertexAttribPointer(at, 3, gl.FLOAT, false, 24, offset);
}
gl.enable(gl.DEPTH_TEST);
gl.depthFunc(gl.LEQUAL);
const where = gl.getUniformLocation(program, 'm');
const f = 1 / Math.tan(Math.PI / 8), aspect = 800 / 600, n = 0.1, far = 100;
window.frames = 0;
let angle = 0;
function frame() {
  angle += 1;
  const a = angle * Math.PI / 180, c = Math.cos(a), s = Math.sin(a);
  // projection * translate(0, 0, -6) * rotateX(angle), column-major.
  const p = [f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + n) / (n - far), -1,
             0, 0, 2 * far * n / (n - far), 0];
  const mv = [1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, -6, 1];
  const m = new Array(16).fill(0);
  for (let i = 0; i < 4; ++i)
    for (let j = 0; j < 4; ++j)
      for (let k = 0; k < 4; ++k) m[j * 4 + i] += p[k * 4 + i] * mv[j * 4 + k];
  gl.uniformMatrix4fv(where, false, new Float32Array(m));
  gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
  gl.drawArrays(gl.TRIANGLES, 0, 12);
  window.frames += 1;
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script>`;

// The middle value, or the mean of the two middle ones.
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const half = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
}

// Frames a second over kSeconds, by the page's own count, from the first
// kWarmFrames on.
async function rate(page, count) {
  await page.waitForFunction(`(${count})() >= ${kWarmFrames}`);
  const start = await page.evaluate(count);
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, kSeconds * 1000));
  const end = await page.evaluate(count);
  return ((end - start) * 1000) / (Date.now() - t0);
}

// The program in its window (No answered), measured on a page of its own.
async function programRate(browser, url) {
  const page = await openProgram(browser, url);
  try {
    await answerNo(page);
    return await rate(page, () => window.pyramid.frames);
  } finally {
    await page.close();
  }
}

async function bareRate(browser, url) {
  const page = await browser.newPage();
  try {
    await page.goto(url + 'bare.html');
    return await rate(page, () => window.frames);
  } finally {
    await page.close();
  }
}

const chromium = kBrowsers.find((b) => b.name === 'chromium');
const server = await serve(folder, {'/bare.html': kBare});
const browser = await chromium.launch({unpaced: true});
try {
  const toQuestion = [];
  for (let i = 0; i < kRuns; ++i) {
    const t0 = Date.now();
    const page = await openProgram(browser, server.url);
    await waitForBox(page, 'Plein ecran');
    toQuestion.push(Date.now() - t0);
    await page.close();
  }
  const rounds = [];
  for (let round = 1; round <= kRounds; ++round) {
    const measured = {};
    const order = round % 2 ? ['program', 'bare'] : ['bare', 'program'];
    for (const which of order) {
      measured[which] = which === 'program' ? await programRate(browser, server.url)
                                            : await bareRate(browser, server.url);
    }
    rounds.push(measured);
  }
  const ratios = rounds.map((r) => r.program / r.bare);
  const fixed = (values) => values.map((v) => v.toFixed(1)).join(', ');

  console.log(`browser            ${await browser.version()} (headless, SwiftShader, unpaced)`);
  console.log(`to the question    ${median(toQuestion)} ms (median of ${kRuns}: ${toQuestion.join(', ')})`);
  console.log(`rounds             ${kRounds} of ${kSeconds} s each, after ${kWarmFrames} frames; ` +
              'the program first in odd rounds, the bare loop in even ones');
  console.log(`program            ${median(rounds.map((r) => r.program)).toFixed(1)} frames/s ` +
              `(median; rounds: ${fixed(rounds.map((r) => r.program))})`);
  console.log(`bare WebGL loop    ${median(rounds.map((r) => r.bare)).toFixed(1)} frames/s ` +
              `(median; rounds: ${fixed(rounds.map((r) => r.bare))})`);
  console.log(`program / bare     ${median(ratios).toFixed(3)} [${Math.min(...ratios).toFixed(3)}, ` +
              `${Math.max(...ratios).toFixed(3)}] (median of the rounds' ratios [lowest, highest])`);
  let raw = 0, packed = 0;
  for (const name of readdirSync(folder).sort()) {
    const bytes = readFileSync(path.join(folder, name));
    const gz = gzipSync(bytes, {level: 9}).length;
    raw += bytes.length;
    packed += gz;
    console.log(`${name.padEnd(18)} ${bytes.length} bytes, ${gz} gzipped`);
  }
  console.log(`${'the folder'.padEnd(18)} ${raw} bytes, ${packed} gzipped`);
} finally {
  await browser.close();
  await server.close();
}
