// web.test.mjs: the web build in Debian's Chromium (headless, drawing with
// SwiftShader) and Firefox ESR (on an Xvfb). One table of scenarios
// (kScenarios), each run in each browser (harness.mjs's kBrowsers), on a
// browser of its own:
//   - the question: text, caption, icon, buttons, the keys that answer it, in
//     English and in French; its focus kept by clicks beside its buttons;
//   - No: the frame and its 800x600 drawing area, the picture (the pyramid's
//     corners where the frame's angle puts them, in their colours, the angle
//     advancing a degree a frame), Escape -> 27, the close box -> 0;
//   - Yes: the picture covers the screen, the pointer hidden, Escape -> 27;
//   - fullscreen refused (the page in a frame that may not go fullscreen):
//     "Kelu GL",
//     Yes -> the window, No -> "ERROR" then 0;
//   - no WebGL: the box of the step that fails, then 0;
//   - the wake lock held while running, released at the end;
//   - Alt+F4 -> 0; a hidden page (another tab in front) is the minimised
//     window, where Escape is ignored, and shown again it ends with 27.
// PYRAMID_WEB_FOLDER names the built folder; without it every scenario skips
// saying why, and without a browser that browser's scenarios do.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {kWebFolder, whyNot, kBrowsers, serve, openProgram, waitFor, waitForBox,
        waitForExit, waitForWindow, answerNo, pixels} from './harness.mjs';

const kQuestion = 'Bouge toi!!! tu passe en plein ecran oui ou non? ' +
                  '(si tu a une 3dfx de merde passe en plein ecran)';

// Presses a key with Alt held, as a person answers with a mnemonic.
async function altKey(page, code) {
  await page.keyboard.down('Alt');
  await page.keyboard.press(code);
  await page.keyboard.up('Alt');
}

// Escape held until the program has ended: the program looks at the key's
// state between frames, as on the desktop.
async function escapeEnds(page) {
  await page.keyboard.down('Escape');
  const end = await waitForExit(page);
  await page.keyboard.up('Escape');
  return end;
}

// Escape while fullscreen. Chromium gives the page the key (Keyboard Lock);
// Firefox keeps it, and leaves fullscreen when the key is let go, which the
// page turns into Escape for the program. So the key is held for ten frames,
// or until the program ends, and then let go.
async function escapeEndsFullscreen(page) {
  const frames = await page.evaluate(() => window.pyramid.frames);
  await page.keyboard.down('Escape');
  await waitFor(page, (n) => window.pyramid.ended || window.pyramid.frames >= n,
                'ten frames with Escape held', {untilEnd: true, arg: frames + 10});
  await page.keyboard.up('Escape');
  return waitForExit(page);
}

// Where a corner of the pyramid shows at a given angle, in the 800x600
// picture: the scene's own transform (translate -6, rotate about x) and a
// 45-degree perspective, computed here independently of the program.
function project([x, y, z], degrees, width = 800, height = 600) {
  const a = (degrees * Math.PI) / 180;
  const ry = y * Math.cos(a) - z * Math.sin(a);
  const rz = y * Math.sin(a) + z * Math.cos(a) - 6;
  const f = 1 / Math.tan((22.5 * Math.PI) / 180);
  const ndcX = (f / (width / height)) * x / -rz, ndcY = f * ry / -rz;
  return [(ndcX + 1) / 2 * width, (1 - ndcY) / 2 * height];
}

// The picture of frame `frame`: held after it is presented, checked, let go.
async function checkPicture(page, frame) {
  const release = await page.evaluateHandle((n) => window.pyramid.holdAfterFrame(n), frame);
  const picture = await pixels(page, 'canvas');
  await page.evaluate((r) => r(), release);
  assert.equal(picture.width, 800);
  assert.equal(picture.height, 600);
  // Each corner's own colour dominates a little inside the front face from
  // it; the canvas's corners are the clear colour (away from the frame's
  // resize grip, which the browser draws over the bottom right).
  const apex = project([0, 1, 0], frame), left = project([-1, -1, 1], frame),
        right = project([1, -1, 1], frame);
  const centre = [(apex[0] + left[0] + right[0]) / 3, (apex[1] + left[1] + right[1]) / 3];
  const inside = (p) => [p[0] + (centre[0] - p[0]) * 0.15, p[1] + (centre[1] - p[1]) * 0.15];
  const dominant = (rgb) => ['red', 'green', 'blue'][rgb.indexOf(Math.max(...rgb))];
  const seen = {apex: picture.at(...inside(apex)), left: picture.at(...inside(left)),
                right: picture.at(...inside(right))};
  const what = `frame ${frame}: ${JSON.stringify(seen)}`;
  assert.equal(dominant(seen.apex), 'red', what);
  assert.equal(dominant(seen.left), 'green', what);
  assert.equal(dominant(seen.right), 'blue', what);
  for (const rgb of [seen.apex, seen.left, seen.right]) assert.ok(Math.max(...rgb) > 120, what);
  for (const [x, y] of [[2, 2], [797, 2], [2, 597], [770, 570]]) {
    assert.deepEqual(picture.at(x, y), [0, 0, 0], `the clear colour at ${x},${y}`);
  }
}

const kScenarios = [
  {
    name: 'the question, in English: text, caption, icon, Yes and No, Return on Yes',
    async run(page) {
      const box = await waitForBox(page, 'Plein ecran');
      assert.equal(box.text, kQuestion);
      assert.equal(box.icon, 'question');
      assert.equal(box.modal, 'true');
      assert.deepEqual(box.buttons, ['Yes', 'No']);
      assert.deepEqual(box.underlined, ['Y', 'N']);
      assert.equal(box.focused, 'Yes');
    },
  },
  {
    name: 'the question keeps its focus: clicks beside the buttons leave it, Tab moves it, Return answers the focused one',
    async run(page) {
      await waitForBox(page, 'Plein ecran');
      const focused = () => page.evaluate(() => document.activeElement.textContent);
      const clickAt = async (selector) => {
        const r = await page.evaluate((s) => {
          const b = document.querySelector(s).getBoundingClientRect();
          return {x: b.x + 4, y: b.y + 4};
        }, selector);
        await page.mouse.click(r.x, r.y);
      };
      await clickAt('.boxlayer');
      assert.equal(await focused(), 'Yes', 'after a click on the page behind the box');
      await clickAt('[role=alertdialog] .text');
      assert.equal(await focused(), 'Yes', "after a click on the box's text");
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'No');
      await clickAt('[role=alertdialog] .caption');
      assert.equal(await focused(), 'No', "after a click on the box's caption");
      await page.keyboard.press('Enter');
      const shown = await waitForWindow(page);
      assert.equal(shown.popup, false, 'Return on No gives the window');
      assert.equal((await escapeEnds(page)).code, 27);
    },
  },
  {
    name: 'the question, in French: Oui and Non, Alt+N answers No',
    language: 'fr-FR',
    async run(page) {
      const box = await waitForBox(page, 'Plein ecran');
      assert.deepEqual(box.buttons, ['Oui', 'Non']);
      assert.deepEqual(box.underlined, ['O', 'N']);
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
      await altKey(page, 'KeyN');
      const shown = await waitForWindow(page);
      assert.equal(shown.popup, false);
      assert.match((await escapeEnds(page)).text, /code de sortie 27/);
    },
  },
  {
    name: 'Escape on the question answers No: the frame, its 800x600 area, the picture; Escape gives 27',
    async run(page) {
      const shown = await answerNo(page);
      assert.equal(shown.title, "1er essai d'affichage");
      assert.equal(shown.caption, "1er essai d'affichage");
      assert.ok(shown.close, 'the frame has a close box');
      assert.equal(shown.popup, false);
      assert.deepEqual(shown.canvas, {width: 800, height: 600});
      assert.equal(shown.shown.width, 800);
      assert.equal(shown.shown.height, 600);
      await checkPicture(page, 20);
      await checkPicture(page, 60);
      const end = await escapeEnds(page);
      assert.equal(end.code, 27);
      assert.match(end.text, /exit code 27/);
      assert.equal(end.focused, 'Run it again', 'the notice\'s button has the focus');
      await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
      await waitForBox(page, 'Plein ecran');
    },
  },
  {
    name: 'Alt+N answers No; the close box gives 0',
    async run(page) {
      await waitForBox(page, 'Plein ecran');
      await altKey(page, 'KeyN');
      await waitForWindow(page);
      await page.click('.frame button.close');
      assert.equal((await waitForExit(page)).code, 0);
    },
  },
  {
    name: 'resizing the frame gives the program the new size',
    async run(page) {
      await waitForBox(page, 'Plein ecran');
      await page.click('[role=alertdialog] button:nth-of-type(2)');
      await waitForWindow(page);
      await page.evaluate(() => {
        const client = document.querySelector('.frame .client');
        client.style.width = '640px';
        client.style.height = '400px';
      });
      // The program takes WM_SIZE and sets its viewport: the canvas follows.
      await waitFor(page, () => {
        const c = document.querySelector('canvas');
        return c.width === 640 && c.height === 400 && window.pyramid.frames > 0;
      }, 'the canvas at 640x400');
      assert.equal((await escapeEnds(page)).code, 27);
    },
  },
  {
    name: 'Yes (Return): fullscreen covers the screen, the pointer hidden; Escape gives 27',
    async run(page) {
      await waitForBox(page, 'Plein ecran');
      await page.keyboard.press('Enter');
      const shown = await waitForWindow(page);
      assert.equal(shown.popup, true);
      assert.deepEqual(shown.canvas, {width: 800, height: 600});
      const screen = await page.evaluate(() => ({
        fullscreen: document.fullscreenElement === document.querySelector('.desktop'),
        width: innerWidth, height: innerHeight,
        cursor: getComputedStyle(document.querySelector('canvas')).cursor,
      }));
      assert.ok(screen.fullscreen, 'the desktop element is fullscreen');
      assert.equal(shown.shown.width, screen.width);
      assert.equal(shown.shown.height, screen.height);
      assert.equal(screen.cursor, 'none');
      const end = await escapeEndsFullscreen(page);
      assert.equal(end.code, 27);
      assert.equal(await page.evaluate(() => document.fullscreenElement), null);
    },
  },
  {
    name: 'fullscreen refused: "Kelu GL" Yes gives the window',
    framed: true,
    async run(page) {
      await waitForBox(page, 'Plein ecran');
      await page.click('[role=alertdialog] button');  // Yes, by the user
      const box = await waitForBox(page, 'Kelu GL');
      assert.equal(box.text, 'The Requested Fullscreen Mode Is Not Supported By\n' +
                             'Your Video Card. Use Windowed Mode Instead?');
      assert.equal(box.icon, 'warning');
      await altKey(page, 'KeyY');
      const shown = await waitForWindow(page);
      assert.equal(shown.popup, false);
      assert.equal(shown.shown.width, 800);
      assert.equal((await escapeEnds(page)).code, 27);
    },
  },
  {
    name: 'fullscreen refused: "Kelu GL" No gives "Program Will Now Close." and 0',
    framed: true,
    async run(page) {
      await waitForBox(page, 'Plein ecran');
      await page.click('[role=alertdialog] button');  // Yes, by the user
      await waitForBox(page, 'Kelu GL');
      await page.keyboard.press('Escape');
      const box = await waitForBox(page, 'ERROR');
      assert.equal(box.text, 'Program Will Now Close.');
      assert.equal(box.icon, 'error');
      assert.deepEqual(box.buttons, ['OK']);
      await page.keyboard.press('Enter');
      assert.equal((await waitForExit(page)).code, 0);
    },
  },
  {
    name: 'no WebGL: the box of the step that fails, then 0',
    noWebGL: true,
    async run(page) {
      await waitForBox(page, 'Plein ecran');
      await page.keyboard.press('Escape');
      const box = await waitForBox(page, 'ERROR');
      assert.equal(box.text, "Can't Create A GL Rendering Context.");
      assert.equal(box.icon, 'warning');
      await page.keyboard.press('Enter');
      assert.equal((await waitForExit(page)).code, 0);
    },
  },
  {
    name: 'Alt+F4 closes the window: 0',
    async run(page) {
      await answerNo(page);
      await altKey(page, 'F4');
      assert.equal((await waitForExit(page)).code, 0);
    },
  },
  {
    name: 'a hidden page is the minimised window: Escape ignored there, and 27 once shown',
    async run(page, browser) {
      await answerNo(page);
      await page.evaluate(() => {
        window.keysWhileHidden = 0;
        document.addEventListener('keydown', (e) => {
          if (document.hidden && e.key === 'Escape') window.keysWhileHidden += 1;
        }, true);
      });
      const other = await browser.newPage();
      await other.bringToFront();
      await waitFor(page, () => document.hidden, 'the page hidden');
      const frames = await page.evaluate(() => window.pyramid.frames);
      await page.keyboard.down('Escape');
      // The hidden page still runs its frames: five of them with Escape down
      // and the program still there.
      await waitFor(page, (n) => window.pyramid.frames >= n, 'five frames while hidden',
                    {arg: frames + 5});
      assert.equal(await page.evaluate(() => window.keysWhileHidden), 1, 'Escape reached the page');
      await page.keyboard.up('Escape');
      await page.bringToFront();
      await waitFor(page, () => !document.hidden, 'the page shown again');
      assert.equal((await escapeEnds(page)).code, 27);
    },
  },
  {
    name: 'the wake lock: held while the window shows, released at the end',
    async run(page) {
      await answerNo(page);
      await waitFor(page, () => window.pyramid.wakeLock !== 'none' && window.pyramid.wakeLock,
                    'an answer to the wake lock');
      assert.equal(await page.evaluate(() => window.pyramid.wakeLock), 'held');
      assert.equal((await escapeEnds(page)).code, 27);
      await waitFor(page, () => window.pyramid.wakeLock === 'released', 'the lock released',
                    {untilEnd: true});
    },
  },
];

const noBrowser = kBrowsers.every((kind) => kind.whyNot())
  ? 'no browser: ' + kBrowsers.map((kind) => kind.whyNot()).join('; ') : '';
const skipAll = whyNot() || noBrowser;
if (skipAll) console.log(`SKIPPED: ${skipAll}`);

for (const kind of kBrowsers) {
  const skip = skipAll || kind.whyNot();
  // Said without CTest's skip mark: the other browser's rows still count.
  if (skip && !skipAll) console.log(`not run in ${kind.name}: ${skip}`);
  for (const scenario of kScenarios) {
    test(`${kind.name}: ${scenario.name}`, {skip: skip || false, timeout: 120000}, async () => {
      const server = await serve(kWebFolder);
      const browser = await kind.launch({noWebGL: !!scenario.noWebGL});
      try {
        const page = await openProgram(browser, server.url, {language: scenario.language,
                                                            framed: scenario.framed});
        await scenario.run(page, browser);
      } finally {
        await browser.close();
        await server.close();
      }
    });
  }
}
