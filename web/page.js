// The page around the demo's module: the start overlay, the program and its
// command line from the address, the messages, the fullscreen button and the
// text screen DOS leaves behind when the program ends.
//
//   index.html                       the demo
//   index.html?args=22               ... with its DOS command line
//   index.html?program=secret&args=dudo
// For tests, the host options that make sense in a page:
//   keys=F:KEY+F:KEY                 --keys "F:KEY F:KEY"
//   shot=F,F                         --shot F,F into /shots/frame-F.png (--out /shots)
//   trace                            --trace /trace.txt
//   wav                              --wav /card.wav
//   no-ems                           --no-ems
//   lead=MS                          how far the sound runs ahead (ms)
// window.veldra is what a test (or a curious user) can look at.
'use strict';

(function() {
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const start = $('start');
  const hint = $('start-hint');
  const status = $('status');
  const message = $('message');
  const exitText = $('exit');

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
  };
  window.veldra = page;
  let endedResolve;
  page.ended = new Promise((resolve) => { endedResolve = resolve; });

  function say(text) {
    message.textContent = text;
    message.hidden = !text;
  }

  function addNote(text) {
    page.errors.push(text);
    message.hidden = false;
    message.textContent = (message.textContent ? message.textContent + '\n' : '') + text;
  }

  // The program and its command line from the address.
  const query = new URLSearchParams(location.search);
  const program = query.get('program') || 'veldra';
  if (program !== 'veldra' && program !== 'secret') {
    say('There is no program "' + program + '" here: program=veldra or program=secret.');
    start.hidden = true;
    return;
  }
  page.program = program;
  const argv = [];
  if (query.get('keys')) argv.push('--keys', query.get('keys'));
  argv.push('--out', '/shots');
  if (query.get('shot')) argv.push('--shot', query.get('shot'));
  if (query.has('trace')) argv.push('--trace', '/trace.txt');
  if (query.has('wav')) argv.push('--wav', '/card.wav');
  if (query.has('no-ems')) argv.push('--no-ems');
  argv.push('--');
  for (const word of (query.get('args') || '').split(/\s+/)) if (word) argv.push(word);
  page.argv = argv;
  document.title = program;

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    say('This browser cannot run WebAssembly, which the demo is made of. ' +
        'Any current Chrome, Firefox, Safari or Edge can.');
    start.hidden = true;
    return;
  }
  if (!(window.AudioContext || window.webkitAudioContext) || typeof AudioWorkletNode === 'undefined') {
    addNote('This browser offers no WebAudio AudioWorklet here' +
            (window.isSecureContext ? '' : ' (it needs a page served over https or from localhost)') +
            ': the sound cards will not answer, so pick "No sound" in the demo\'s menu.');
  }

  if ('serviceWorker' in navigator && window.isSecureContext && !query.has('no-offline')) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }

  // VGA text colours by ANSI colour number (30..37, 90..97, 40..47).
  const vga = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
               '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];
  const fromAnsi = [0, 4, 2, 6, 1, 5, 3, 7];

  // The host's coloured text screen (ANSI escapes) as elements of #exit.
  function showScreen(screen) {
    exitText.textContent = '';
    let style = null;
    const parts = screen.split(/\x1b\[([0-9;]*)m/);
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
    exitText.hidden = !screen.trim();
  }

  const config = {
    canvas: canvas,
    fullscreenTarget: $('screen'),
    workletUrl: 'card-worklet.js',
    thisProgram: program,
    noInitialRun: true,
    print: (line) => console.log(line),
    printErr: (line) => {
      console.warn(line);
      addNote(line);
    },
    onTrace: (frame, event) => page.trace.push(frame + ' ' + event),
    onEnd: (code, screen) => {
      page.exitCode = code;
      page.screen = screen;
      showScreen(screen);
      status.textContent = program + ' ended' + (code ? ' (exit status ' + code + ')' : '') + '. ';
      const again = document.createElement('a');
      again.href = location.href;
      again.textContent = 'Run again';
      status.append(again);
      endedResolve({code: code, screen: screen});
    },
  };
  if (query.get('lead')) config.audioLeadMs = Number(query.get('lead'));

  const loaded = new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = 'veldra.js';
    script.onload = () => Veldra(config).then(resolve, reject);
    script.onerror = () => reject(new Error('veldra.js did not load'));
    document.body.append(script);
  });
  page.ready = loaded;
  loaded.then((module) => {
    page.module = module;
    start.disabled = false;
    hint.textContent = program === 'secret'
      ? 'Sound starts with the click. Cursor keys and Enter pick the sound device; Escape ends.'
      : 'Sound starts with the click. Cursor keys and Enter pick the sound device.';
  }, (e) => {
    hint.textContent = '';
    say('The demo could not be loaded: ' + e.message);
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
    status.textContent = program + (argv.length > 1 ? ' ' + argv.slice(argv.indexOf('--') + 1).join(' ') : '');
    page.module.callMain(argv);
    if (query.has('fullscreen')) page.module.toggleFullscreen();
  });

  $('fullscreen').addEventListener('click', () => {
    if (page.module && page.module.toggleFullscreen) page.module.toggleFullscreen();
    else $('screen').requestFullscreen().catch(() => {});
    canvas.focus();
  });
})();
