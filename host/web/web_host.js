// The browser side of the web host (web_host.cpp): the canvas, the keyboard,
// fullscreen and the sound card's AudioWorklet. The page sets on the module:
//   canvas            the <canvas> to draw on (its CSS makes it 4:3)
//   fullscreenTarget  the element that goes fullscreen (default: the canvas)
//   workletUrl        card-worklet.js
//   audioLeadMs       how far the card's output starts ahead of what plays
//                     (ms; it grows after an underrun)
//   onTrace(frame, event), onEnd(exitCode, screen)   optional callbacks
// and finds there:
//   toggleFullscreen()  for a button (a user gesture)
//   requestShot(frame)  the picture of that display frame into the --out
//                       folder as frame-F.png, as --shot would (for tests)
//   firstPictureAt      performance.now() when the first picture was drawn
//   frame, shownFrame   the display frame (retraces since program start) now,
//                       and of the picture shown
//   audioStats          {rate, contextRate, channels, queued, played,
//                        underruns, underrunFrames, firstUnderrunAt (frames
//                        played before it), ended, leadMs,
//                        longestGapMs (between two top-ups)}
mergeInto(LibraryManager.library, {
  $WebHost: {
    running: false,
    keys: [],          // set-1 bytes for the next retrace
    later: [],         // ... and for the one after it
    pressedNow: {},    // codes pressed since the last retrace
    byCode: {},        // KeyboardEvent.code -> [set-1 code, extended]
    held: {},          // code -> [set-1 code, extended] of keys now down
    pending: null,     // the newest picture not yet drawn
    shots: {},         // frames the page wants pictures of
    screenshotWanted: false,
    frameRequested: false,
    context2d: null,   // where the picture is put
    offscreen: null,   // ... an OffscreenCanvas
    bitmaps: null,     // ... and the page canvas's bitmap renderer
    audio: null,

    start: function() {
      if (WebHost.running) return;
      WebHost.running = true;
      Module['toggleFullscreen'] = WebHost.toggleFullscreen;
      Module['requestShot'] = function(frame) { WebHost.shots[frame] = true; };
      window.addEventListener('keydown', WebHost.onKey, true);
      window.addEventListener('keyup', WebHost.onKey, true);
      // Keys held while the page loses the keyboard would stay down.
      window.addEventListener('blur', WebHost.releaseAll);
      document.addEventListener('fullscreenchange', WebHost.onFullscreenChange);
    },

    stop: function() {
      WebHost.releaseAll();
      WebHost.running = false;
      window.removeEventListener('keydown', WebHost.onKey, true);
      window.removeEventListener('keyup', WebHost.onKey, true);
      window.removeEventListener('blur', WebHost.releaseAll);
    },

    // Keys by position; letters and digits by the user's layout, so a typed
    // word arrives as typed (as the window host does it).
    keyFor: function(e) {
      var code = e.code || '';
      var key = (e.key || '').length === 1 ? e.key.toUpperCase() : '';
      if (code.indexOf('Numpad') !== 0) {
        if (key >= 'A' && key <= 'Z') return WebHost.byCode['Key' + key];
        if (key >= '0' && key <= '9') return WebHost.byCode['Digit' + key];
      }
      return WebHost.byCode[code] || null;
    },

    // A tap shorter than a frame still holds the key down for one: its
    // release waits a retrace, so a program that looks at the key's state
    // once a frame (secret's Escape) sees it.
    queue: function(key, down, code) {
      var to = WebHost.keys;
      if (down) WebHost.pressedNow[code] = true;
      else if (WebHost.pressedNow[code]) to = WebHost.later;
      if (key[1]) to.push(0xE0);
      to.push(down ? key[0] : (key[0] | 0x80));
    },

    onKey: function(e) {
      if (!WebHost.running) return;
      var down = e.type === 'keydown';
      // The host's own keys never reach the model: F11 and Alt+Enter
      // (fullscreen), F12 (a screenshot, where the browser lets it be).
      if (e.code === 'F11' || (e.code === 'Enter' && e.altKey)) {
        e.preventDefault();
        if (down && !e.repeat) WebHost.toggleFullscreen();
        return;
      }
      if (e.code === 'F12') {
        e.preventDefault();
        if (down && !e.repeat) WebHost.screenshotWanted = true;
        return;
      }
      if (down) {
        // Browser shortcuts stay the browser's.
        if (e.metaKey || (e.ctrlKey && /^(Key|Digit)/.test(e.code))) return;
        var key = WebHost.keyFor(e);
        if (!key) return;
        e.preventDefault();
        // Held keys repeat their make code, as a PC keyboard's typematic does.
        WebHost.held[e.code] = key;
        WebHost.queue(key, true, e.code);
      } else {
        var held = WebHost.held[e.code];
        if (!held) return;
        e.preventDefault();
        delete WebHost.held[e.code];
        WebHost.queue(held, false, e.code);
      }
    },

    releaseAll: function() {
      for (var code in WebHost.held) WebHost.queue(WebHost.held[code], false, code);
      WebHost.held = {};
    },

    fullscreenTarget: function() {
      return Module['fullscreenTarget'] || Module['canvas'];
    },

    toggleFullscreen: function() {
      if (document.fullscreenElement) {
        document.exitFullscreen().catch(function() {});
        return;
      }
      var target = WebHost.fullscreenTarget();
      if (!target || !target.requestFullscreen) return;
      target.requestFullscreen().catch(function(e) {
        err('fullscreen refused: ' + e.message);
      });
    },

    // In fullscreen, Escape belongs to the demo where the browser lets the
    // page have it (a long press still leaves fullscreen).
    onFullscreenChange: function() {
      var kb = navigator.keyboard;
      if (!kb || !kb.lock) return;
      if (document.fullscreenElement) kb.lock(['Escape']).catch(function() {});
      else kb.unlock();
    },

    draw: function() {
      WebHost.frameRequested = false;
      var p = WebHost.pending;
      if (!p) return;
      WebHost.pending = null;
      var canvas = Module['canvas'];
      if (!canvas) return;
      // The picture goes to an offscreen canvas and from there whole to the
      // page's canvas, which saves the page a copy; where there are no
      // offscreen canvases, straight to the page's canvas.
      var offscreen = typeof OffscreenCanvas !== 'undefined';
      var target = offscreen ? WebHost.offscreen : canvas;
      if (!WebHost.context2d || target.width !== p.width || target.height !== p.height) {
        if (offscreen) {
          target = WebHost.offscreen = new OffscreenCanvas(p.width, p.height);
          WebHost.bitmaps = WebHost.bitmaps || canvas.getContext('bitmaprenderer', {alpha: false});
        } else {
          canvas.width = p.width;
          canvas.height = p.height;
        }
        WebHost.context2d = target.getContext('2d', {alpha: false});
      }
      var rgba = new Uint8ClampedArray(HEAPU8.buffer, p.rgba, p.width * p.height * 4);
      WebHost.context2d.putImageData(new ImageData(rgba, p.width, p.height), 0, 0);
      if (offscreen) WebHost.bitmaps.transferFromImageBitmap(target.transferToImageBitmap());
      if (!Module['firstPictureAt']) Module['firstPictureAt'] = performance.now();
      Module['shownFrame'] = p.frame;
    },
  },

  web_host_define_key__deps: ['$WebHost'],
  web_host_define_key: function(code, set1, extended) {
    WebHost.byCode[UTF8ToString(code)] = [set1, !!extended];
    WebHost.start();
  },

  // At each retrace: the frame number, and the queued key bytes.
  web_host_retrace__deps: ['$WebHost'],
  web_host_retrace: function(frame, out, capacity) {
    Module['frame'] = frame;
    var n = Math.min(capacity, WebHost.keys.length);
    for (var i = 0; i < n; ++i) HEAPU8[out + i] = WebHost.keys[i];
    WebHost.keys.splice(0, n);
    if (!WebHost.keys.length) {
      // This retrace has all it gets; the held-back releases go next.
      WebHost.keys = WebHost.later;
      WebHost.later = [];
      WebHost.pressedNow = {};
    }
    return n;
  },

  web_host_shot_requested__deps: ['$WebHost'],
  web_host_shot_requested: function(frame) {
    if (!WebHost.shots[frame]) return 0;
    delete WebHost.shots[frame];
    return 1;
  },

  web_host_screenshot_wanted__deps: ['$WebHost'],
  web_host_screenshot_wanted: function() {
    var wanted = WebHost.screenshotWanted;
    WebHost.screenshotWanted = false;
    return wanted ? 1 : 0;
  },

  web_host_download__deps: ['$FS'],
  web_host_download: function(path, name) {
    var blob = new Blob([FS.readFile(UTF8ToString(path))], {type: 'image/png'});
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = UTF8ToString(name);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(link.href); }, 10000);
  },

  web_host_present__deps: ['$WebHost'],
  web_host_present: function(frame, width, height, rgba) {
    WebHost.pending = {frame: frame, width: width, height: height, rgba: rgba};
    if (!WebHost.frameRequested) {
      WebHost.frameRequested = true;
      requestAnimationFrame(WebHost.draw);
    }
  },

  web_host_audio_open__deps: ['$WebHost'],
  web_host_audio_open: function(rate, channels) {
    var AC = window.AudioContext || window.webkitAudioContext;
    if (!AC || typeof AudioWorkletNode === 'undefined') {
      err('no audio device: this browser offers no AudioWorklet here' +
          (window.isSecureContext ? '' : ' (it needs https or localhost)'));
      return 0;
    }
    var lead = Module['audioLeadMs'] || 150;
    var a = {state: 0, rate: rate, channels: channels, ctx: null, node: null, pushed: 0,
             consumed: 0, reportedAt: 0, lastCall: 0, leadMs: lead,
             stats: {rate: rate, contextRate: 0, channels: channels, queued: 0, played: 0,
                     underruns: 0, underrunFrames: 0, ended: false, leadMs: lead, longestGapMs: 0}};
    WebHost.audio = a;
    Module['audioStats'] = a.stats;
    try {
      // The card's own rate; the browser resamples to the device.
      a.ctx = new AC({sampleRate: rate, latencyHint: 'interactive'});
    } catch (e) {
      a.ctx = new AC({latencyHint: 'interactive'});
    }
    a.stats.contextRate = a.ctx.sampleRate;
    a.ctx.audioWorklet.addModule(Module['workletUrl'] || 'card-worklet.js').then(function() {
      a.node = new AudioWorkletNode(a.ctx, 'veldra-card', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: {channels: channels, rate: rate}});
      a.node.port.onmessage = function(e) {
        var d = e.data;
        a.consumed = d.played;
        a.reportedAt = performance.now();
        a.stats.played = d.played;
        // A page that cannot keep the queue filled gets a longer one.
        if (d.underruns > a.stats.underruns) a.leadMs = a.stats.leadMs = Math.min(500, a.leadMs + 50);
        a.stats.underruns = d.underruns;
        a.stats.underrunFrames = d.underrunFrames;
        a.stats.firstUnderrunAt = d.firstUnderrunAt;
        if (d.ended) {
          a.stats.ended = true;
          a.ctx.close();
        }
      };
      a.node.connect(a.ctx.destination);
      a.state = 1;
      // A browser that wants a gesture first keeps the context suspended
      // (the card then plays on unheard); the next key or click resumes it.
      if (a.ctx.state !== 'running') {
        var resume = function() {
          a.ctx.resume();
          window.removeEventListener('keydown', resume, true);
          window.removeEventListener('pointerdown', resume, true);
        };
        window.addEventListener('keydown', resume, true);
        window.addEventListener('pointerdown', resume, true);
        a.ctx.resume();
      }
    }).catch(function(e) {
      err('no audio device: ' + e.message);
      a.state = -1;
      a.ctx.close();
    });
    setTimeout(function() {
      if (a.state !== 0) return;
      err('no audio device: the sound card\'s worklet did not load');
      a.state = -1;
      a.ctx.close();
    }, 10000);
    return 1;
  },

  web_host_audio_state__deps: ['$WebHost'],
  web_host_audio_state: function() {
    return WebHost.audio ? WebHost.audio.state : -1;
  },

  // Frames to hand the worklet now: its queue is topped up to the lead, in
  // steps of at least 40 ms (each message to the audio thread costs more
  // than the samples it carries).
  web_host_audio_wanted__deps: ['$WebHost'],
  web_host_audio_wanted: function() {
    var a = WebHost.audio;
    if (!a || a.state !== 1) return 0;
    var now = performance.now();
    if (a.lastCall) a.stats.longestGapMs = Math.max(a.stats.longestGapMs, now - a.lastCall);
    a.lastCall = now;
    var played = a.consumed;
    if (a.reportedAt) played += (now - a.reportedAt) / 1000 * a.rate;
    var queued = a.pushed - Math.min(played, a.pushed);
    var want = a.leadMs / 1000 * a.rate - queued;
    return want < a.rate / 25 ? 0 : Math.floor(want);
  },

  web_host_audio_play__deps: ['$WebHost'],
  web_host_audio_play: function(samples, frames) {
    var a = WebHost.audio;
    if (!a || !a.node) return;
    var start = samples >> 1;
    var chunk = HEAP16.slice(start, start + frames * a.channels);
    a.node.port.postMessage(chunk, [chunk.buffer]);
    a.pushed += frames;
    a.stats.queued = a.pushed;
  },

  web_host_audio_close__deps: ['$WebHost'],
  web_host_audio_close: function() {
    var a = WebHost.audio;
    if (!a) return;
    // What is queued still plays; the worklet then reports its last counts.
    if (a.node) a.node.port.postMessage('end');
    else if (a.ctx) a.ctx.close();
    WebHost.audio = null;
  },

  web_host_trace: function(frame, event) {
    if (Module['onTrace']) Module['onTrace'](frame, UTF8ToString(event));
  },

  web_host_end__deps: ['$WebHost'],
  web_host_end: function(code, screen) {
    WebHost.stop();
    if (Module['onEnd']) Module['onEnd'](code, UTF8ToString(screen));
  },
});
