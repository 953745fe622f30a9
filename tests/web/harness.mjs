// harness.mjs: what the browser tests share.
//   - serve(folder, extra): a static server on 127.0.0.1 for the web build's
//     folder, and pages of the caller's own (extra: path -> HTML);
//   - kBrowsers: the browsers the scenarios run in, each with why it cannot
//     run here ('' when it can) and its launch(options):
//       chromium  Debian's Chromium, headless, drawing with SwiftShader, on a
//                 profile of its own (--no-sandbox only as root);
//       firefox   Firefox ESR over WebDriver BiDi, on an Xvfb of its own
//                 (headless Firefox has no WebGL here; on Xvfb it has WebGL 1
//                 on llvmpipe);
//   - openProgram(browser, url, options): a page with the program started,
//     or the page inside a frame that may not go fullscreen (framed.html,
//     which the server makes);
//   - waitFor(page, fn, what): a wait for a state of the page that gives up
//     at once when the program has ended (unless the end is what it waits
//     for), with a deadline that only bounds failure;
//   - answerNo(page): the start-up question answered with Escape, and the
//     window it gives once it has drawn (waitForWindow's description);
//   - pixels(page, element): the element as the screen shows it, decoded.
import {spawn} from 'node:child_process';
import {createServer} from 'node:http';
import {readFile, mkdtemp, rm} from 'node:fs/promises';
import {existsSync} from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {PNG} from 'pngjs';

export const kWebFolder = process.env.PYRAMID_WEB_FOLDER || '';
export const kChromium = process.env.PYRAMID_CHROMIUM || '/usr/bin/chromium';
export const kFirefox = process.env.PYRAMID_FIREFOX || '/usr/bin/firefox-esr';
const kXvfb = '/usr/bin/Xvfb';
const kDeadlineMs = 60000;

const kTypes = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript',
                '.wasm': 'application/wasm'};

// Why no test can run here, or '' when they can.
export function whyNot() {
  if (!kWebFolder) return 'PYRAMID_WEB_FOLDER is not set';
  for (const name of ['index.html', 'pyramid.js', 'pyramid.wasm']) {
    if (!existsSync(path.join(kWebFolder, name))) {
      return `${kWebFolder}/${name} is missing (build the preset web: cmake --preset web && cmake --build build-web)`;
    }
  }
  return '';
}

export async function serve(folder, extra = {}) {
  const server = createServer(async (request, response) => {
    if (extra[request.url] !== undefined) {
      response.writeHead(200, {'Content-Type': kTypes['.html']});
      response.end(extra[request.url]);
      return;
    }
    if (request.url === '/framed.html') {
      response.writeHead(200, {'Content-Type': kTypes['.html']});
      response.end('<!doctype html><title>framed</title>' +
                   '<iframe src="index.html" allow="fullscreen \'none\'" width="1200" height="850"></iframe>');
      return;
    }
    const name = new URL(request.url, 'http://x').pathname.replace(/^\/$/, '/index.html');
    const file = path.join(folder, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
    try {
      const body = await readFile(file);
      response.writeHead(200, {'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream'});
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const {port} = server.address();
  return {url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r))};
}

// A profile folder of the browser's own, removed with it.
async function withProfile(launch) {
  const profile = await mkdtemp(path.join(tmpdir(), 'pyramid-browser-'));
  const browser = await launch(profile);
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    await rm(profile, {recursive: true, force: true});
  };
  return browser;
}

// noWebGL: the browser without WebGL; unpaced: animation frames as fast as
// the page draws them (for the benchmark), not at the display's rate.
async function launchChromium({noWebGL = false, unpaced = false} = {}) {
  return withProfile((profile) => {
    const args = ['--headless=new', '--enable-unsafe-swiftshader', '--use-angle=swiftshader',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-sync', '--no-first-run', '--no-default-browser-check',
                  `--user-data-dir=${profile}`, '--window-size=1280,900'];
    if (noWebGL) args.push('--disable-3d-apis');
    if (unpaced) args.push('--disable-gpu-vsync', '--disable-frame-rate-limit');
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    return puppeteer.launch({executablePath: kChromium, headless: true, args,
                             protocolTimeout: kDeadlineMs});
  });
}

// An Xvfb of the tests' own: it names its display on a pipe when it is ready.
async function startXvfb() {
  const server = spawn(kXvfb, ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                       {stdio: ['ignore', 'ignore', 'pipe', 'pipe']});
  let errors = '';
  server.stderr.on('data', (d) => { errors += d; });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    server.on('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it was ready: ${errors}`)));
  });
  return {display, stop: () => new Promise((r) => {
    if (server.exitCode !== null) return r();
    server.on('exit', r);
    server.kill('SIGTERM');
  })};
}

async function launchFirefox({noWebGL = false} = {}) {
  const xvfb = await startXvfb();
  try {
    const browser = await withProfile((profile) => puppeteer.launch({
      browser: 'firefox', protocol: 'webDriverBiDi', executablePath: kFirefox, headless: false,
      userDataDir: profile, args: ['--no-remote', '--width=1280', '--height=900'],
      env: {...process.env, DISPLAY: xvfb.display, MOZ_ENABLE_WAYLAND: '0'},
      extraPrefsFirefox: noWebGL ? {'webgl.disabled': true} : {},
      protocolTimeout: kDeadlineMs,
    }));
    const close = browser.close;
    browser.close = async () => {
      try {
        await close();
      } finally {
        await xvfb.stop();
      }
    };
    return browser;
  } catch (e) {
    await xvfb.stop();
    throw e;
  }
}

export const kBrowsers = [
  {name: 'chromium', launch: launchChromium,
   whyNot: () => (existsSync(kChromium) ? '' : `no Chromium at ${kChromium} (apt install chromium)`)},
  {name: 'firefox', launch: launchFirefox,
   whyNot: () => (!existsSync(kFirefox) ? `no Firefox at ${kFirefox} (apt install firefox-esr)`
                  : !existsSync(kXvfb) ? `no ${kXvfb} (apt install xvfb)` : '')},
];

// framed: the program in a frame with no leave to go fullscreen. What is
// returned is then that frame, with the page's keyboard and messages.
export async function openProgram(browser, url, {language, framed = false} = {}) {
  const page = await browser.newPage();
  if (language) {
    await page.evaluateOnNewDocument((lang) => {
      Object.defineProperty(navigator, 'language', {get: () => lang});
      Object.defineProperty(navigator, 'languages', {get: () => [lang]});
    }, language);
  }
  page.messages = [];
  page.on('console', (m) => page.messages.push(m.text()));
  page.on('pageerror', (e) => page.messages.push('page error: ' + e.message));
  await page.setViewport({width: 1280, height: 900});
  if (!framed) {
    await page.goto(url);
    return page;
  }
  await page.goto(url + 'framed.html');
  const handle = await page.waitForSelector('iframe');
  const frame = await handle.contentFrame();
  await frame.waitForFunction(() => window.pyramid !== undefined);
  frame.keyboard = page.keyboard;
  frame.messages = page.messages;
  return frame;
}

// Waits until fn (run in the page) gives a truthy value, and returns it. A
// program that ends first fails the wait at once, unless `untilEnd`.
export async function waitFor(page, fn, what, {untilEnd = false, arg} = {}) {
  const deadline = Date.now() + kDeadlineMs;
  for (;;) {
    const [value, ended, code] = await page.evaluate(
        (source, a) => [(0, eval)(`(${source})`)(a),
                        !!(window.pyramid && window.pyramid.ended),
                        window.pyramid ? window.pyramid.exitCode : null],
        fn.toString(), arg);
    if (value) return value;
    if (ended && !untilEnd) {
      throw new Error(`the program ended (exit code ${code}) before ${what}; its messages: ${page.messages.join(' | ')}`);
    }
    if (Date.now() > deadline) throw new Error(`no ${what} in ${kDeadlineMs} ms; messages: ${page.messages.join(' | ')}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

export function waitForBox(page, caption) {
  return waitFor(page, (c) => {
    const box = document.querySelector('[role=alertdialog]');
    if (!box) return null;
    const title = document.getElementById(box.getAttribute('aria-labelledby'));
    if (c && title.textContent !== c) return null;
    const text = document.getElementById(box.getAttribute('aria-describedby'));
    const icon = box.querySelector('[data-icon]');
    return {caption: title.textContent, text: text.textContent,
            icon: icon ? icon.dataset.icon : '', modal: box.getAttribute('aria-modal'),
            buttons: [...box.querySelectorAll('button')].map((b) => b.textContent),
            underlined: [...box.querySelectorAll('button u')].map((u) => u.textContent),
            focused: document.activeElement ? document.activeElement.textContent : ''};
  }, `a box "${caption}"`, {arg: caption});
}

export function waitForExit(page) {
  return waitFor(page, () => {
    const ended = document.getElementById('ended');
    return ended ? {code: Number(ended.dataset.code), text: ended.textContent,
                    focused: document.activeElement ? document.activeElement.textContent : ''}
                 : null;
  }, 'the end of the program', {untilEnd: true});
}

export function waitForWindow(page) {
  return waitFor(page, () => {
    const frame = document.querySelector('.frame:not([hidden])');
    const canvas = frame && frame.querySelector('canvas');
    if (!canvas || window.pyramid.frames < 2) return null;
    const r = canvas.getBoundingClientRect();
    return {title: document.title, caption: frame.querySelector('.title').textContent,
            close: !!frame.querySelector('button.close'),
            popup: frame.classList.contains('popup'),
            canvas: {width: canvas.width, height: canvas.height},
            shown: {x: r.x, y: r.y, width: r.width, height: r.height}};
  }, 'the window');
}

export async function answerNo(page) {
  await waitForBox(page, 'Plein ecran');
  await page.keyboard.press('Escape');
  return waitForWindow(page);
}

// The element's pixels as the page shows them: {width, height, at(x, y)}.
export async function pixels(page, selector) {
  const element = await page.$(selector);
  const png = PNG.sync.read(Buffer.from(await element.screenshot({type: 'png'})));
  return {
    width: png.width, height: png.height, png,
    at(x, y) {
      const i = (png.width * Math.round(y) + Math.round(x)) * 4;
      return [png.data[i], png.data[i + 1], png.data[i + 2]];
    },
  };
}
