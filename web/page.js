// The page around the demo's module: the poster and its loading bar, the
// program and its command line from the address, the messages, the control
// bar (pause, mute, volume, fullscreen), touch (gestures on the picture and
// on-screen keys) and the text screen DOS leaves behind when the program
// ends.
//
//   index.html                       the demo
//   index.html?args=22               ... with its DOS command line
//   index.html?card=N                ... with the menu's Nth sound device
//                                    (7: no sound) picked for the user
//   index.html?program=secret&args=dudo
//   index.html?look=crt              ... in the CRT look (the Look button's
//                                    choice is kept for the next visit)
// For tests, the host options that make sense in a page:
//   keys=F:KEY+F:KEY                 --keys "F:KEY F:KEY"
//   shot=F,F                         --shot F,F into /shots/frame-F.png (--out /shots)
//   trace                            --trace /trace.txt
//   wav                              --wav /card.wav
//   no-ems                           --no-ems
//   lead=MS                          how far the sound runs ahead (ms)
//   no-offline                       no service worker
// window.veldra is what a test (or a curious user) can look at.
'use strict';

(function() {
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const screen = $('screen');
  const start = $('start');
  const startLabel = $('start-label');
  const hint = $('start-hint');
  const progress = $('progress');
  const progressBar = $('progress-bar');
  const status = $('status');
  const message = $('message');
  const exitText = $('exit');
  const pauseButton = $('pause');
  const muteButton = $('mute');
  const volume = $('volume');
  const lookButton = $('look');
  const keys = $('keys');
  const typing = $('typing');

  const page = {
    program: 'veldra',
    argv: [],
    module: null,
    started: false,
    clickAt: 0,
    exitCode: null,
    screen: null,
    trace: [],
    errors: [],
    ended: null,
    loaded: 0,       // bytes of the module and data downloaded
    total: 0,        // ... of all of them
    // A file of the module's in-memory file system (the --shot pictures, the
    // trace), or null.
    readFile(path) {
      try {
        return page.module.FS.readFile(path);
      } catch (e) {
        return null;
      }
    },
    audioStats() { return page.module && page.module.audioStats || null; },
    firstPictureAt() { return page.module && page.module.firstPictureAt || 0; },
    frame() { return page.module && page.module.frame || 0; },
    shownFrame() { return page.module && page.module.shownFrame || 0; },
    state: {paused: false, muted: false, volume: 0.8, ended: false},
  };
  window.veldra = page;
  let endedResolve;
  page.ended = new Promise((resolve) => { endedResolve = resolve; });

  // The message line: why there is no sound, then what the program wrote to
  // stderr, one line each.
  let soundLine = '';
  function showMessages() {
    const lines = (soundLine ? [soundLine] : []).concat(page.errors);
    message.textContent = lines.join('\n');
    message.hidden = !lines.length;
  }
  function fail(text) {
    page.errors = [text];
    showMessages();
  }
  function addNote(text) {
    page.errors.push(text);
    showMessages();
  }
  function soundless(why) {
    soundLine = 'No sound here: ' + why + '. The demo plays on without it.';
    page.soundless = why;
    showMessages();
    updateControls();
  }

  const touch = window.matchMedia && matchMedia('(pointer: coarse)').matches;
  function useTouch() {
    if (page.touch) return;
    page.touch = true;
    document.documentElement.classList.add('touch');
    keys.hidden = page.started ? !!page.state.ended : true;
    startLabel.textContent = 'Tap to start';
  }

  // The program and its command line from the address.
  const query = new URLSearchParams(location.search);
  const program = query.get('program') || 'veldra';
  if (program !== 'veldra' && program !== 'secret') {
    fail('There is no program "' + program + '" here: program=veldra or program=secret.');
    start.hidden = true;
    return;
  }
  page.program = program;
  const script = [];
  if (query.get('keys')) script.push(query.get('keys'));
  // The menu's cursor moved down to the Nth device once it has faded in,
  // and Enter.
  if (query.has('card')) {
    const n = Number(query.get('card'));
    if (Number.isInteger(n) && n >= 1 && n <= 7) {
      const moves = [];
      for (let i = 1; i < n; ++i) moves.push((62 + 8 * i) + ':Down');
      moves.push((70 + 8 * (n - 1)) + ':Enter');
      script.push(moves.join(' '));
    } else {
      fail('card=' + query.get('card') + ': the menu has devices 1 to 7 (7 is no sound).');
    }
  }
  const argv = [];
  if (script.length) argv.push('--keys', script.join(' '));
  argv.push('--out', '/shots');
  if (query.get('shot')) argv.push('--shot', query.get('shot'));
  if (query.has('trace')) argv.push('--trace', '/trace.txt');
  if (query.has('wav')) argv.push('--wav', '/card.wav');
  if (query.has('no-ems')) argv.push('--no-ems');
  argv.push('--');
  for (const word of (query.get('args') || '').split(/\s+/)) if (word) argv.push(word);
  page.argv = argv;
  if (program !== 'veldra') document.title = program;
  if (touch) useTouch();

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('This browser cannot run WebAssembly, which the demo is made of. ' +
         'Any current Chrome, Firefox, Safari or Edge can.');
    start.hidden = true;
    progress.hidden = true;
    return;
  }

  if ('serviceWorker' in navigator && window.isSecureContext && !query.has('no-offline')) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }

  // Volume and mute as the user left them.
  try {
    const kept = JSON.parse(localStorage.getItem('veldra-sound') || '{}');
    if (typeof kept.volume === 'number') page.state.volume = Math.max(0, Math.min(1, kept.volume));
    if (typeof kept.muted === 'boolean') page.state.muted = kept.muted;
  } catch (e) {
    // no storage here
  }
  volume.value = String(Math.round(page.state.volume * 100));

  // The look: the address's, else the one the user left.
  let look = 'sharp';
  try {
    look = localStorage.getItem('veldra-look') === 'crt' ? 'crt' : 'sharp';
  } catch (e) {
    // no storage here
  }
  if (query.has('look')) look = query.get('look') === 'crt' ? 'crt' : 'sharp';
  page.look = () => look;
  page.lookShown = () => page.module && page.module.lookShown || 'sharp';
  function showLook() {
    lookButton.setAttribute('aria-pressed', String(look === 'crt'));
    lookButton.textContent = look === 'crt' ? 'CRT on' : 'CRT';
  }
  showLook();

  function updateControls() {
    const s = page.state;
    const running = page.started && !s.ended;
    pauseButton.disabled = !running;
    pauseButton.setAttribute('aria-pressed', String(s.paused));
    pauseButton.textContent = s.paused ? 'Go on' : 'Pause';
    muteButton.setAttribute('aria-pressed', String(s.muted));
    muteButton.textContent = s.muted ? 'Muted' : 'Mute';
    muteButton.disabled = volume.disabled = !!page.soundless;
    if (page.soundless) muteButton.textContent = 'No sound';
    let text = program + (argv.length > 1 ? ' ' + argv.slice(argv.indexOf('--') + 1).join(' ') : '');
    if (s.paused) text += ' · paused';
    if (running) status.textContent = text;
  }

  function onStateChange(s) {
    page.state = s;
    try {
      localStorage.setItem('veldra-sound', JSON.stringify({volume: s.volume, muted: s.muted}));
    } catch (e) {
      // no storage here
    }
    updateControls();
  }

  // VGA text colours by ANSI colour number (30..37, 90..97, 40..47).
  const vga = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
               '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];
  const fromAnsi = [0, 4, 2, 6, 1, 5, 3, 7];

  // The host's coloured text screen (ANSI escapes) as elements of #exit.
  function showScreen(text) {
    exitText.textContent = '';
    let style = null;
    const parts = text.split(/\x1b\[([0-9;]*)m/);
    for (let i = 0; i < parts.length; ++i) {
      if (i % 2 === 1) {
        style = {fg: 7, bg: 0, blink: false};
        for (const n of parts[i].split(';').map(Number)) {
          if (n >= 30 && n <= 37) style.fg = fromAnsi[n - 30];
          else if (n >= 90 && n <= 97) style.fg = fromAnsi[n - 90] + 8;
          else if (n >= 40 && n <= 47) style.bg = fromAnsi[n - 40];
          else if (n === 5) style.blink = true;
        }
        if (parts[i] === '0' || parts[i] === '') style = null;
        continue;
      }
      if (!parts[i]) continue;
      if (!style) {
        exitText.append(parts[i]);
        continue;
      }
      const span = document.createElement('span');
      span.textContent = parts[i];
      span.style.color = vga[style.fg];
      span.style.background = vga[style.bg];
      if (style.blink) span.className = 'blink';
      exitText.append(span);
    }
    // The text in place of the picture (which shows the same screen).
    if (text.trim()) {
      exitText.hidden = false;
      screen.hidden = true;
    }
  }

  const config = {
    canvas: canvas,
    fullscreenTarget: screen,
    workletUrl: 'card-worklet.js',
    thisProgram: program,
    noInitialRun: true,
    volume: page.state.volume,
    muted: page.state.muted,
    crtCanvas: $('crt'),
    look: look,
    print: (line) => console.log(line),
    // What the program writes to stderr is shown; the loader's own notes
    // before it runs are for the console only.
    printErr: (line) => {
      console.warn(line);
      if (page.started) addNote(line);
    },
    onTrace: (frame, event) => page.trace.push(frame + ' ' + event),
    onSoundless: soundless,
    onStateChange: onStateChange,
    onEnd: (code, text) => {
      page.exitCode = code;
      page.screen = text;
      page.state.ended = true;
      keys.hidden = true;
      updateControls();
      showScreen(text);
      status.textContent = program + ' ended' + (code ? ' (exit status ' + code + ')' : '') + '. ';
      const again = document.createElement('a');
      again.href = location.href;
      again.textContent = 'Run again';
      status.append(again);
      endedResolve({code: code, screen: text});
    },
  };
  if (query.get('lead')) config.audioLeadMs = Number(query.get('lead'));

  // The module's code and data, fetched here so that the bar shows how much
  // has come (the build writes their sizes into the page: a compressed
  // response does not tell its length).
  const sizes = {};
  for (const entry of (document.querySelector('meta[name=veldra-sizes]') || {content: ''}).content.split(',')) {
    const [name, size] = entry.split('=');
    if (name && Number(size)) sizes[name] = Number(size);
  }
  const fetchedBytes = {};
  function showProgress() {
    page.loaded = Object.values(fetchedBytes).reduce((a, b) => a + b, 0);
    page.total = Object.keys(sizes).reduce((a, name) => a + Math.max(sizes[name], fetchedBytes[name] || 0), 0);
    const share = page.total ? Math.min(1, page.loaded / page.total) : 0;
    progressBar.style.width = (100 * share).toFixed(1) + '%';
    hint.textContent = 'loading… ' + (page.loaded / 1048576).toFixed(1) + ' of ' +
                       (page.total / 1048576).toFixed(1) + ' MB';
  }
  async function download(name) {
    const response = await fetch(name);
    if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
    if (!sizes[name]) sizes[name] = Number(response.headers.get('content-length')) || 0;
    fetchedBytes[name] = 0;
    if (!response.body || !response.body.getReader) {
      const whole = await response.arrayBuffer();
      fetchedBytes[name] = whole.byteLength;
      showProgress();
      return whole;
    }
    const reader = response.body.getReader();
    const chunks = [];
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      chunks.push(value);
      fetchedBytes[name] += value.length;
      showProgress();
    }
    const whole = new Uint8Array(fetchedBytes[name]);
    let at = 0;
    for (const c of chunks) {
      whole.set(c, at);
      at += c.length;
    }
    return whole.buffer;
  }
  const code = new Promise((resolve, reject) => {
    const tag = document.createElement('script');
    tag.src = 'veldra.js';
    tag.onload = resolve;
    tag.onerror = () => reject(new Error('veldra.js did not load'));
    document.body.append(tag);
  });
  showProgress();
  const loaded = Promise.all([download('veldra.wasm'), download('veldra.data'), code]).then(([wasm, data]) => {
    // The module compiles from these bytes (so the server's type for .wasm
    // does not matter) and takes its files from them.
    config.wasmBinary = wasm;
    config.getPreloadedPackage = () => data;
    return Veldra(config);
  });
  page.ready = loaded;
  loaded.then((module) => {
    page.module = module;
    start.disabled = false;
    progress.hidden = true;
    const soundProblem = module.soundProblem && module.soundProblem();
    if (soundProblem) soundless(soundProblem);
    const menu = page.touch
      ? 'Swipe up or down on the picture to move through the sound menu, tap it to choose.'
      : 'Cursor keys and Enter pick the sound device.';
    hint.textContent = 'Sound starts with the ' + (page.touch ? 'tap' : 'click') + '. ' +
        (query.has('card') ? '' : menu) + (program === 'secret' ? ' Escape ends.' : '');
  }, (e) => {
    hint.textContent = '';
    progress.hidden = true;
    fail('The demo could not be loaded: ' + e.message);
  });

  // Browsers let a page make sound only after a gesture: the click starts
  // the program.
  start.addEventListener('click', () => {
    if (page.started || !page.module) return;
    page.started = true;
    page.clickAt = performance.now();
    start.hidden = true;
    canvas.tabIndex = 0;
    canvas.focus();
    if (page.touch) keys.hidden = false;
    page.module.callMain(argv);
    updateControls();
    if (query.has('fullscreen')) page.module.toggleFullscreen();
  });

  // A control clicked with the mouse or a finger hands the keyboard back to
  // the picture; one worked from the keyboard keeps the focus.
  function backToPicture(e) {
    if (e.detail > 0 && page.started && !page.state.ended) canvas.focus();
  }

  pauseButton.addEventListener('click', (e) => {
    if (page.module && page.module.togglePause) page.module.togglePause();
    backToPicture(e);
  });
  muteButton.addEventListener('click', (e) => {
    if (page.module && page.module.toggleMute) page.module.toggleMute();
    else onStateChange(Object.assign({}, page.state, {muted: !page.state.muted}));
    config.muted = page.state.muted;
    backToPicture(e);
  });
  volume.addEventListener('input', () => {
    const v = Number(volume.value) / 100;
    if (page.module && page.module.setVolume) page.module.setVolume(v);
    else onStateChange(Object.assign({}, page.state, {volume: v}));
    config.volume = v;
  });
  lookButton.addEventListener('click', (e) => {
    look = look === 'crt' ? 'sharp' : 'crt';
    try {
      localStorage.setItem('veldra-look', look);
    } catch (err) {
      // no storage here
    }
    config.look = look;
    if (page.module && page.module.setLook) page.module.setLook(look);
    showLook();
    backToPicture(e);
  });
  $('fullscreen').addEventListener('click', (e) => {
    if (page.module && page.module.toggleFullscreen) page.module.toggleFullscreen();
    else screen.requestFullscreen().catch(() => {});
    backToPicture(e);
  });

  // Touch on the picture: a swipe up or down is the cursor key, a tap is
  // Enter.
  let touchStart = null;
  canvas.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'mouse') return;
    useTouch();
    touchStart = {x: e.clientX, y: e.clientY, id: e.pointerId};
  });
  canvas.addEventListener('pointercancel', () => { touchStart = null; });
  canvas.addEventListener('pointerup', (e) => {
    if (!touchStart || touchStart.id !== e.pointerId || !page.module || !page.module.tapKey) return;
    const dx = e.clientX - touchStart.x, dy = e.clientY - touchStart.y;
    touchStart = null;
    const reach = Math.max(20, canvas.getBoundingClientRect().height * 0.06);
    if (Math.abs(dy) >= reach && Math.abs(dy) > Math.abs(dx)) {
      page.module.tapKey(dy < 0 ? 'ArrowUp' : 'ArrowDown');
    } else if (Math.abs(dx) < 12 && Math.abs(dy) < 12) {
      page.module.tapKey('Enter');
    }
  });
  document.addEventListener('touchstart', useTouch, {once: true, passive: true});

  // The on-screen keys, and letters from a phone's keyboard.
  keys.addEventListener('click', (e) => {
    const button = e.target.closest('button');
    if (!button || !page.module || !page.module.tapKey) return;
    if (button.id === 'type') {
      typing.focus();
      return;
    }
    page.module.tapKey(button.dataset.key);
  });
  typing.addEventListener('input', () => {
    for (const c of typing.value.toUpperCase()) {
      if (c >= 'A' && c <= 'Z') page.module.tapKey('Key' + c);
      else if (c >= '0' && c <= '9') page.module.tapKey('Digit' + c);
    }
    typing.value = '';
  });
})();
