// web_page.js: the page's side of the web backend (PyramidPage), put before
// Emscripten's own code in pyramid.js. It holds:
//   - the page: its style, the desktop the frames stand on, the end's notice;
//   - the frame of a window (caption, close box, resizable client area with
//     the canvas), and the fullscreen popup;
//   - the message boxes: modal, ARIA alertdialogs, in the page's language;
//   - the events the backend takes (PollEvent), keys by their position;
//   - the wake lock, the pointer, the frame pacing;
//   - the start of main() and the report of its exit code.
// window.pyramid is what the tests and a curious user may look at.
var PyramidPage = (function () {
  'use strict';

  // The backend's event types (host/native.h).
  const Ev = {KeyDown: 1, KeyUp: 2, FocusGained: 3, FocusLost: 4, Minimized: 5, Restored: 7,
              Resized: 8, CloseRequest: 10};

  // KeyboardEvent.code to the USB HID usage of the key's position.
  const kUsages = (() => {
    const table = {
      Enter: 0x28, Escape: 0x29, Backspace: 0x2a, Tab: 0x2b, Space: 0x2c, Minus: 0x2d,
      Equal: 0x2e, BracketLeft: 0x2f, BracketRight: 0x30, Backslash: 0x31, Semicolon: 0x33,
      Quote: 0x34, Backquote: 0x35, Comma: 0x36, Period: 0x37, Slash: 0x38, CapsLock: 0x39,
      PrintScreen: 0x46, ScrollLock: 0x47, Pause: 0x48, Insert: 0x49, Home: 0x4a,
      PageUp: 0x4b, Delete: 0x4c, End: 0x4d, PageDown: 0x4e, ArrowRight: 0x4f,
      ArrowLeft: 0x50, ArrowDown: 0x51, ArrowUp: 0x52, NumLock: 0x53, NumpadDivide: 0x54,
      NumpadMultiply: 0x55, NumpadSubtract: 0x56, NumpadAdd: 0x57, NumpadEnter: 0x58,
      Numpad0: 0x62, NumpadDecimal: 0x63, IntlBackslash: 0x64, ContextMenu: 0x65,
      ControlLeft: 0xe0, ShiftLeft: 0xe1, AltLeft: 0xe2, MetaLeft: 0xe3, ControlRight: 0xe4,
      ShiftRight: 0xe5, AltRight: 0xe6, MetaRight: 0xe7,
    };
    for (let i = 0; i < 26; ++i) table['Key' + String.fromCharCode(65 + i)] = 0x04 + i;
    for (let i = 1; i <= 9; ++i) table['Digit' + i] = 0x1d + i;
    table.Digit0 = 0x27;
    for (let i = 1; i <= 12; ++i) table['F' + i] = 0x39 + i;
    for (let i = 1; i <= 9; ++i) table['Numpad' + i] = 0x58 + i;
    return table;
  })();

  // The page's language: the user's first, French or English.
  const kTexts = {
    en: {Yes: 'Yes', No: 'No', OK: 'OK', close: 'Close', ended: 'The program ended with exit code',
         again: 'Run it again', loading: 'Loading…'},
    fr: {Yes: 'Oui', No: 'Non', OK: 'OK', close: 'Fermer',
         ended: 'Le programme s’est terminé avec le code de sortie', again: 'Le relancer',
         loading: 'Chargement…'},
  };
  const lang = ((navigator.languages && navigator.languages[0]) || navigator.language || 'en')
                   .toLowerCase().startsWith('fr') ? 'fr' : 'en';
  const texts = kTexts[lang];
  document.documentElement.lang = lang;

  // Styles go through the CSS object model: the page's policy allows no
  // inline style.
  const style = new CSSStyleSheet();
  style.replaceSync(`
    html, body { margin: 0; height: 100%; background: #3a6ea5; font: 14px system-ui, sans-serif; }
    .desktop { position: relative; min-height: 100%; background: #3a6ea5; }
    .desktop:fullscreen { background: #000; }
    .desktop.nocursor, .desktop.nocursor * { cursor: none; }
    .frame { position: absolute; left: 16px; top: 16px; border: 1px solid #0a246a;
             background: #d4d0c8; box-shadow: 2px 2px 8px rgba(0,0,0,.4); }
    .frame[hidden] { display: none; }
    .caption { display: flex; align-items: center; height: 22px; padding: 0 2px 0 6px;
               background: linear-gradient(90deg, #0a246a, #a6caf0); color: #fff;
               font-weight: bold; user-select: none; }
    .caption .title { flex: 1; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
    .caption button { width: 20px; height: 18px; padding: 0; font: bold 13px sans-serif;
                      line-height: 14px; }
    .client { overflow: hidden; background: #000; }
    .client.resizable { resize: both; }
    .client canvas { display: block; width: 100%; height: 100%; outline: none; }
    .frame.popup { position: fixed; inset: 0; border: 0; box-shadow: none; }
    .frame.popup .caption { display: none; }
    .frame.popup .client { width: 100% !important; height: 100% !important; resize: none; }
    .boxlayer { position: fixed; inset: 0; display: flex; align-items: center;
                justify-content: center; background: rgba(0,0,0,.15); z-index: 10; }
    .box { min-width: 260px; max-width: 520px; background: #d4d0c8; border: 1px solid #0a246a;
           box-shadow: 3px 3px 12px rgba(0,0,0,.5); }
    .box .body { display: flex; gap: 14px; align-items: flex-start; padding: 16px; }
    .box .icon { flex: none; width: 32px; height: 32px; border-radius: 50%; color: #fff;
                 font: bold 22px serif; display: flex; align-items: center;
                 justify-content: center; }
    .box .icon.error { background: #c00; } .box .icon.warning { background: #e0a000; }
    .box .icon.information, .box .icon.question { background: #1a5fb4; }
    .box .text { white-space: pre-line; padding-top: 6px; }
    .box .buttons { display: flex; gap: 8px; justify-content: center; padding: 0 16px 14px; }
    .box .buttons button { min-width: 76px; padding: 3px 8px; }
    .ended { position: fixed; left: 50%; top: 40%; transform: translate(-50%, -50%);
             background: #fff; padding: 16px 20px; border-radius: 6px;
             box-shadow: 0 2px 10px rgba(0,0,0,.4); text-align: center; }
    .ended button { margin-top: 10px; }
  `);
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, style];

  // A new element of that tag and class.
  function element(tag, className) {
    const made = document.createElement(tag);
    made.className = className;
    return made;
  }

  const desktop = element('div', 'desktop');
  const loading = document.createElement('p');
  loading.textContent = texts.loading;
  desktop.append(loading);
  const canvas = document.createElement('canvas');
  canvas.tabIndex = 0;
  canvas.width = 800;
  canvas.height = 600;
  // Emscripten's EGL says what a context that cannot be made failed on here.
  canvas.addEventListener('webglcontextcreationerror', (e) => {
    state.log.push('WebGL: ' + (e.statusMessage || 'no context'));
  });
  document.body.append(desktop);

  const state = {
    events: [],
    windows: new Map(),  // id -> {frame, client, title, canvas, popup, width, height}
    boxOpen: false,
    wakeLock: null, wantWakeLock: false, wakeLockState: 'none',
    frames: 0, frameWaiter: null, hold: null,
    ended: false, exitCode: null, log: [],
  };

  function push(event) {
    state.events.push(Object.assign({window: 0, width: 0, height: 0, usage: 0, repeat: 0}, event));
  }

  // The window the page's keys go to: the newest one shown.
  function keyWindow() {
    let id = 0;
    state.windows.forEach((w, wid) => {
      if (!w.frame.hidden) id = wid;
    });
    return id;
  }

  function onKey(e, down) {
    if (state.boxOpen || state.ended) return;
    const id = keyWindow();
    const usage = kUsages[e.code];
    if (!id || usage === undefined) return;
    // The browser keeps its own shortcuts with Ctrl and the system key.
    if (!(e.ctrlKey || e.metaKey)) e.preventDefault();
    push({type: down ? Ev.KeyDown : Ev.KeyUp, window: id, usage, repeat: e.repeat ? 1 : 0});
  }
  document.addEventListener('keydown', (e) => onKey(e, true), true);
  document.addEventListener('keyup', (e) => onKey(e, false), true);

  function forEachWindow(type) {
    for (const id of state.windows.keys()) push({type, window: id});
  }
  window.addEventListener('focus', () => forEachWindow(Ev.FocusGained));
  window.addEventListener('blur', () => forEachWindow(Ev.FocusLost));
  // A hidden page is the minimised window; the wake lock, which the browser
  // drops with the page hidden, is asked for again when it shows.
  document.addEventListener('visibilitychange', () => {
    forEachWindow(document.hidden ? Ev.Minimized : Ev.Restored);
    if (state.frameWaiter) state.frameWaiter();
    if (!document.hidden && state.wantWakeLock && !state.wakeLock) requestWakeLock();
  });
  // Leaving the page closes the window as the close box does.
  window.addEventListener('pagehide', () => forEachWindow(Ev.CloseRequest));
  // Where the browser takes Escape to leave fullscreen, the program gets the
  // Escape all the same.
  document.addEventListener('fullscreenchange', () => {
    if (document.fullscreenElement) return;
    state.windows.forEach((w, id) => {
      if (w.popup) push({type: Ev.KeyDown, window: id, usage: kUsages.Escape});
    });
  });

  function createWindow(id, title, width, height, decorated, resizable) {
    loading.remove();
    const frame = element('div', 'frame');
    frame.hidden = true;
    frame.setAttribute('role', 'group');
    frame.setAttribute('aria-label', title);
    const caption = element('div', 'caption');
    const titleText = element('span', 'title');
    titleText.textContent = title;
    const close = element('button', 'close');
    close.type = 'button';
    close.textContent = '×';
    close.title = texts.close;
    close.setAttribute('aria-label', texts.close);
    close.addEventListener('click', () => push({type: Ev.CloseRequest, window: id}));
    caption.append(titleText, close);
    const client = element('div', 'client' + (resizable ? ' resizable' : ''));
    client.style.width = width + 'px';
    client.style.height = height + 'px';
    if (!decorated) frame.classList.add('popup');
    frame.append(caption, client);
    const w = {frame, client, title, canvas: null, popup: !decorated, width, height};
    if (!state.windows.size) {
      client.append(canvas);
      w.canvas = canvas;
    }
    canvas.width = width;
    canvas.height = height;
    // The user's resizing of the client area is the window's new size.
    new ResizeObserver(() => {
      if (w.popup || !state.windows.has(id)) return;
      const newWidth = client.clientWidth, newHeight = client.clientHeight;
      if (newWidth === w.width && newHeight === w.height) return;
      w.width = newWidth;
      w.height = newHeight;
      if (w.canvas) {
        w.canvas.width = newWidth;
        w.canvas.height = newHeight;
      }
      push({type: Ev.Resized, window: id, width: newWidth, height: newHeight});
    }).observe(client);
    desktop.append(frame);
    state.windows.set(id, w);
    return true;
  }

  function destroyWindow(id) {
    const w = state.windows.get(id);
    if (!w) return;
    state.windows.delete(id);
    if (w.canvas) w.canvas.remove();
    w.frame.remove();
  }

  function showWindow(id, shown) {
    const w = state.windows.get(id);
    if (!w) return;
    w.frame.hidden = !shown;
    if (shown) document.title = w.title;
  }

  function raiseWindow(id) {
    const w = state.windows.get(id);
    if (!w) return;
    desktop.append(w.frame);
    if (w.canvas) w.canvas.focus({preventScroll: true});
  }

  // Fullscreen: asked for with the user's activation still fresh; the answer
  // is remembered for the backend.
  const page = {fullscreenRefusal: ''};
  async function requestFullscreen() {
    if (document.fullscreenElement === desktop) return 1;
    if (!document.fullscreenEnabled || !desktop.requestFullscreen) {
      page.fullscreenRefusal = 'this page may not go fullscreen';
      return 0;
    }
    try {
      await desktop.requestFullscreen({navigationUI: 'hide'});
      return 1;
    } catch (e) {
      page.fullscreenRefusal = (e && e.message) || String(e);
      return 0;
    }
  }

  function setFullscreen(id, width, height) {
    const w = state.windows.get(id);
    if (!w || document.fullscreenElement !== desktop) return false;
    w.popup = true;
    w.frame.classList.add('popup');
    if (w.canvas) {
      w.canvas.width = width;
      w.canvas.height = height;
    }
    // Escape reaches the page while fullscreen, where the browser allows.
    if (navigator.keyboard && navigator.keyboard.lock) {
      navigator.keyboard.lock(['Escape']).catch(() => {});
    }
    return true;
  }

  function leaveFullscreen(id) {
    const w = state.windows.get(id);
    if (w) {
      w.popup = false;
      w.frame.classList.remove('popup');
    }
    if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  }

  function setCursorVisible(visible) { desktop.classList.toggle('nocursor', !visible); }

  function requestWakeLock() {
    if (!('wakeLock' in navigator)) {
      state.wakeLockState = 'unavailable';
      return;
    }
    navigator.wakeLock.request('screen').then((lock) => {
      if (!state.wantWakeLock) {
        lock.release();
        return;
      }
      state.wakeLock = lock;
      state.wakeLockState = 'held';
      lock.addEventListener('release', () => {
        state.wakeLock = null;
        state.wakeLockState = 'released';
      });
    }, (e) => { state.wakeLockState = 'refused: ' + ((e && e.message) || e); });
  }

  function holdWakeLock(hold) {
    state.wantWakeLock = hold;
    if (hold && !state.wakeLock) requestWakeLock();
    if (!hold && state.wakeLock) state.wakeLock.release();
  }

  // The yield after each presented frame: the browser's next animation frame,
  // or a tenth of a second while the page is hidden and has none.
  function nextFrame() {
    state.frames += 1;
    return new Promise((resolve) => {
      const go = () => {
        state.frameWaiter = null;
        resolve();
      };
      const wait = () => {
        state.frameWaiter = go;
        if (document.hidden) setTimeout(go, 100);
        else requestAnimationFrame(go);
      };
      const hold = state.hold;
      if (hold && state.frames >= hold.frame) {
        state.hold = null;
        hold.reached();
        hold.released.then(wait);
      } else {
        wait();
      }
    });
  }

  // A message box. Resolves to the index of the button chosen.
  function showBox(text, caption, icon, labels, escapeButton) {
    return new Promise((resolve) => {
      const layer = element('div', 'boxlayer');
      const box = element('div', 'box');
      box.setAttribute('role', 'alertdialog');
      box.setAttribute('aria-modal', 'true');
      const captionId = 'box-caption-' + Date.now(), textId = 'box-text-' + Date.now();
      box.setAttribute('aria-labelledby', captionId);
      box.setAttribute('aria-describedby', textId);
      const bar = element('div', 'caption');
      const title = element('span', 'title');
      title.id = captionId;
      title.textContent = caption;
      bar.append(title);
      const body = element('div', 'body');
      // By DialogIcon: Error, Warning, Information, Question.
      const glyphs = {1: ['error', '×'], 2: ['warning', '!'], 3: ['information', 'i'],
                      4: ['question', '?']};
      if (glyphs[icon]) {
        const mark = element('div', 'icon ' + glyphs[icon][0]);
        mark.dataset.icon = glyphs[icon][0];
        mark.setAttribute('aria-hidden', 'true');
        mark.textContent = glyphs[icon][1];
        body.append(mark);
      }
      const message = element('div', 'text');
      message.id = textId;
      message.textContent = text;
      body.append(message);
      const row = element('div', 'buttons');
      const previousFocus = document.activeElement;
      const finish = (index) => {
        document.removeEventListener('keydown', onBoxKey, true);
        layer.remove();
        state.boxOpen = false;
        if (previousFocus && previousFocus.focus) previousFocus.focus({preventScroll: true});
        resolve(index);
      };
      // Each button's first letter is its Alt mnemonic, underlined.
      const buttons = labels.map((label, index) => {
        const shown = texts[label] || label;
        const button = document.createElement('button');
        button.type = 'button';
        button.dataset.label = label;
        const letter = document.createElement('u');
        letter.textContent = shown[0];
        button.append(letter, shown.slice(1));
        button.setAttribute('aria-keyshortcuts', 'Alt+' + shown[0].toUpperCase());
        button.addEventListener('click', () => finish(index));
        row.append(button);
        return {button, letter: shown[0].toLowerCase()};
      });
      const onBoxKey = (e) => {
        let index = -1;
        if (e.key === 'Escape') index = escapeButton;
        else if (e.key === 'Enter') {
          index = buttons.findIndex((b) => b.button === document.activeElement);
          if (index < 0) index = 0;
        } else if (e.altKey && !e.ctrlKey && e.code.startsWith('Key')) {
          index = buttons.findIndex((b) => b.letter === e.code.slice(3).toLowerCase());
        } else if (e.key === 'Tab') {
          return;  // moves between the buttons, as in any dialog
        }
        e.preventDefault();
        e.stopPropagation();
        if (index >= 0) finish(index);
      };
      document.addEventListener('keydown', onBoxKey, true);
      // A click beside the buttons (the box's text, the page behind it)
      // leaves the focus on its button, as a desktop's message box keeps it.
      layer.addEventListener('mousedown', (e) => {
        if (!e.target.closest('button')) e.preventDefault();
      });
      box.append(bar, body, row);
      layer.append(box);
      state.boxOpen = true;
      loading.remove();
      document.body.append(layer);
      if (buttons.length) buttons[0].button.focus();
    });
  }

  function takeEvent() { return state.events.shift() || null; }

  function shutdown() {
    holdWakeLock(false);
    setCursorVisible(true);
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  }

  // main() runs once the module is ready; its result is shown with a way to
  // run it again.
  async function start() {
    let code = Module._main(0, 0);
    if (Asyncify.currData) code = await Asyncify.whenDone();
    state.ended = true;
    state.exitCode = code;
    shutdown();
    loading.remove();
    const notice = element('div', 'ended');
    notice.id = 'ended';
    notice.setAttribute('role', 'status');
    notice.dataset.code = String(code);
    const line = document.createElement('p');
    line.textContent = texts.ended + ' ' + code + '.';
    const again = document.createElement('button');
    again.type = 'button';
    again.textContent = texts.again;
    again.addEventListener('click', () => location.reload());
    notice.append(line, again);
    document.body.append(notice);
    again.focus();  // its one action: Return or Space runs it again
    document.title = 'pyramid: ' + code;
  }

  // What a test or a curious user may look at, and the one hook a test may
  // use: holding the program after a given frame is presented.
  window.pyramid = {
    get frames() { return state.frames; },
    get exitCode() { return state.exitCode; },
    get ended() { return state.ended; },
    get wakeLock() { return state.wakeLockState; },
    get log() { return state.log.slice(); },
    holdAfterFrame(frame) {
      let release;
      const released = new Promise((r) => { release = r; });
      return new Promise((reached) => {
        state.hold = {frame, reached, released};
      }).then(() => release);
    },
  };

  return Object.assign(page, {
    canvas, createWindow, destroyWindow, showWindow, raiseWindow, requestFullscreen,
    setFullscreen, leaveFullscreen, setCursorVisible, holdWakeLock, nextFrame, showBox,
    takeEvent, shutdown, start, log: (text) => state.log.push(text),
  });
})();

Module.noInitialRun = true;
Module.canvas = PyramidPage.canvas;
Module.printErr = (text) => {
  console.warn(text);
  PyramidPage.log(text);
};
Module.onRuntimeInitialized = () => { PyramidPage.start(); };
