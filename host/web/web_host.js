// The browser side of the web host (web_host.cpp): the canvas, the keyboard,
// fullscreen, pause, and the sound card's AudioWorklet. The page sets on the
// module:
//   canvas            the <canvas> to draw on (its CSS makes it 4:3)
//   fullscreenTarget  the element that goes fullscreen (default: the canvas)
//   workletUrl        card-worklet.js
//   audioLeadMs       how far the card's output starts ahead of what plays
//                     (ms; it grows after an underrun)
//   onTrace(frame, event), onEnd(exitCode, screen)   optional callbacks
//   onSoundless(why)  the card plays unheard (no audio output here), once
//   onStateChange({paused, muted, volume})   after each change of those
//   crtCanvas         a <canvas> over the picture for the CRT look (WebGL 2)
//   look              'sharp' (default) or 'crt' at the start
// and finds there:
//   toggleFullscreen()  for a button (a user gesture)
//   setPaused(on), togglePause()   the whole machine stops, sound and clock
//   setMuted(on), toggleMute(), setVolume(0..1)
//   setLook('sharp' | 'crt')   the CRT look: the window's (host/scaler.h),
//                       drawn by a shader at the screen's own pixels; sharp
//                       where the picture has fewer than 600 of them
//   lookShown           the look the picture has now ('crt' or 'sharp')
//   tapKey(code)        a key (KeyboardEvent.code) pressed and released, for
//                       on-screen keys and gestures
//   soundProblem()      why no sound can play here, or '' (from the start)
//   requestShot(frame)  the picture of that display frame into the --out
//                       folder as frame-F.png, as --shot would (for tests)
//   firstPictureAt      performance.now() when the first picture was drawn
//   frame, shownFrame   the display frame (retraces since program start) now,
//                       and of the picture shown
//   audioStats          {rate, contextRate, channels, queued, played,
//                        underruns, underrunFrames, firstUnderrunAt (frames
//                        played before it), ended, leadMs,
//                        longestGapMs (between two top-ups), silent (why
//                        nothing is heard, or '')}
// Keys go to the machine unless a control of the page has the focus; Tab is
// the browser's (the demo reads no Tab), so focus can always leave the
// picture.
mergeInto(LibraryManager.library, {
  // Before the program runs the page asks whether sound can play here.
  $WebHost__postset: "Module['soundProblem'] = function() { return WebHost.soundProblem(); };",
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
    paused: false,
    pausedByHiding: false,
    ended: false,
    muted: false,
    volume: 1,
    told: false,       // onSoundless was called
    look: 'sharp',
    crt: null,         // the CRT look's WebGL 2 drawing, once made (false: none here)
    crtLines: null,    // a and b of each window line by lines a picture line (web_host.cpp)
    crtMost: 0,
    last: null,        // the last picture drawn, for a change of look or size

    start: function() {
      if (WebHost.running) return;
      WebHost.running = true;
      Module['toggleFullscreen'] = WebHost.toggleFullscreen;
      Module['requestShot'] = function(frame) { WebHost.shots[frame] = true; };
      Module['setPaused'] = WebHost.setPaused;
      Module['togglePause'] = function() { WebHost.setPaused(!WebHost.paused); };
      Module['setMuted'] = function(on) { WebHost.muted = !!on; WebHost.applyVolume(); };
      Module['toggleMute'] = function() { WebHost.muted = !WebHost.muted; WebHost.applyVolume(); };
      Module['setVolume'] = function(v) {
        WebHost.volume = Math.max(0, Math.min(1, Number(v) || 0));
        WebHost.applyVolume();
      };
      Module['tapKey'] = WebHost.tapKey;
      Module['setLook'] = function(look) {
        WebHost.look = look === 'crt' ? 'crt' : 'sharp';
        WebHost.redraw();
      };
      if (Module['look']) WebHost.look = Module['look'] === 'crt' ? 'crt' : 'sharp';
      Module['lookShown'] = 'sharp';
      window.addEventListener('resize', WebHost.redraw);
      if (Module['volume'] !== undefined) WebHost.volume = Module['volume'];
      if (Module['muted'] !== undefined) WebHost.muted = !!Module['muted'];
      document.addEventListener('visibilitychange', WebHost.onVisibility);
      window.addEventListener('keydown', WebHost.onKey, true);
      window.addEventListener('keyup', WebHost.onKey, true);
      // Keys held while the page loses the keyboard would stay down.
      window.addEventListener('blur', WebHost.releaseAll);
      document.addEventListener('fullscreenchange', WebHost.onFullscreenChange);
    },

    stop: function() {
      WebHost.releaseAll();
      WebHost.setPaused(false);
      WebHost.ended = true;
      WebHost.changed();
      WebHost.running = false;
      document.removeEventListener('visibilitychange', WebHost.onVisibility);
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
      // (fullscreen), F12 (a screenshot, where the browser lets it be),
      // Pause (pause), F10 (mute), as in the window.
      if (e.code === 'F11' || (e.code === 'Enter' && e.altKey)) {
        e.preventDefault();
        if (down && !e.repeat) WebHost.toggleFullscreen();
        return;
      }
      if (e.code === 'F12' || e.code === 'Pause' || e.code === 'F10') {
        e.preventDefault();
        if (!down || e.repeat) return;
        if (e.code === 'F12') WebHost.screenshotWanted = true;
        else if (e.code === 'Pause') WebHost.setPaused(!WebHost.paused);
        else Module['toggleMute']();
        return;
      }
      // Tab moves the focus, and a focused button, link or field of the
      // page takes its own keys.
      if (e.code === 'Tab' || WebHost.controlHasFocus(e.target)) return;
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

    controlHasFocus: function(target) {
      if (!target || target === Module['canvas'] || !target.closest) return false;
      return !!target.closest('button, a, input, select, textarea, [contenteditable]');
    },

    tapKey: function(code) {
      var key = WebHost.byCode[code];
      if (!WebHost.running || !key) return;
      WebHost.queue(key, true, code);
      WebHost.queue(key, false, code);
    },

    changed: function() {
      if (Module['onStateChange'])
        Module['onStateChange']({paused: WebHost.paused, muted: WebHost.muted, volume: WebHost.volume,
                                 ended: WebHost.ended});
    },

    // Paused, the machine's clock stands (web_host_paused holds the model in
    // its wall-clock wait) and so does the sound card's output.
    setPaused: function(on) {
      on = !!on && WebHost.running && !WebHost.ended;
      if (on === WebHost.paused) return;
      WebHost.paused = on;
      WebHost.pausedByHiding = false;
      var a = WebHost.audio;
      if (a) {
        var now = performance.now();
        if (on) {
          a.consumed = WebHost.playedBy(a, now);
          a.reportedAt = 0;
        } else {
          a.reportedAt = now;
        }
        if (a.ctx) (on ? a.ctx.suspend() : a.ctx.resume()).catch(function() {});
      }
      WebHost.changed();
    },

    // A hidden page pauses, as a minimised window does, and goes on when it
    // is shown again.
    onVisibility: function() {
      if (document.hidden) {
        if (!WebHost.paused && !WebHost.ended) {
          WebHost.setPaused(true);
          WebHost.pausedByHiding = true;
        }
      } else if (WebHost.pausedByHiding) {
        WebHost.setPaused(false);
      }
    },

    applyVolume: function() {
      var a = WebHost.audio;
      if (a && a.gain) a.gain.gain.value = WebHost.muted ? 0 : WebHost.volume;
      WebHost.changed();
    },

    // Frames the output has played by `now`: the worklet's last count, and
    // since then the time (while the sound plays).
    playedBy: function(a, now) {
      var played = a.consumed;
      if (a.reportedAt) played += (now - a.reportedAt) / 1000 * a.rate;
      return Math.min(played, a.pushed);
    },

    // Why no sound can play in this browser and on this page, or ''.
    soundProblem: function() {
      var AC = window.AudioContext || window.webkitAudioContext;
      if (!AC) return 'this browser has no Web Audio';
      var base = window.BaseAudioContext || AC;
      if (typeof AudioWorkletNode === 'undefined' || !('audioWorklet' in base.prototype)) {
        return window.isSecureContext ? 'this browser has no AudioWorklet'
                                      : 'browsers play a page\'s sound only over https or from localhost';
      }
      return '';
    },

    // The card without a device: its music is made as the clock runs and
    // heard by nobody, as in the window without an audio output.
    silence: function(a, why) {
      if (a.silent) return;
      a.silent = a.stats.silent = why;
      if (a.node) a.node.disconnect();
      if (a.ctx) a.ctx.close().catch(function() {});
      a.node = a.ctx = a.gain = null;
      a.pushed = a.consumed = 0;
      a.reportedAt = WebHost.paused ? 0 : performance.now();
      a.state = 1;
      if (!WebHost.told && Module['onSoundless']) Module['onSoundless'](why);
      WebHost.told = true;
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

    // The last picture again (the look or the page's size changed).
    redraw: function() {
      if (!WebHost.last || WebHost.pending) return;
      WebHost.pending = WebHost.last;
      if (!WebHost.frameRequested) {
        WebHost.frameRequested = true;
        requestAnimationFrame(WebHost.draw);
      }
    },

    // The CRT look's shader: the picture's texels through the same steps as
    // the window's scaler takes on the CPU (host/scaler.cpp): each level
    // raised a quarter, each dot mixed with the next by a smooth curve of
    // where the pixel falls between their middles, the mask's column, the
    // rows by coverage, and the line's beam with its glow.
    crtShader: '#version 300 es\n' +
      'precision highp float;\n' +
      'uniform highp sampler2D picture;\n' +
      'uniform vec2 size;\n' +       // the picture's pixels
      'uniform vec4 rect;\n' +       // where it goes, device pixels from the top left
      'uniform float height;\n' +    // the canvas's
      'uniform int lines;\n' +
      'uniform vec2 shade[24];\n' +
      'out vec4 colour;\n' +
      'vec3 texel(int x, int y) {\n' +
      '  ivec2 s = ivec2(size);\n' +
      '  return min(vec3(1.0), 1.25 * texelFetch(picture, ivec2(clamp(x, 0, s.x - 1), clamp(y, 0, s.y - 1)), 0).rgb);\n' +
      '}\n' +
      'void main() {\n' +
      '  vec2 p = vec2(gl_FragCoord.x, height - gl_FragCoord.y) - rect.xy;\n' +
      '  if (p.x < 0.0 || p.y < 0.0 || p.x >= rect.z || p.y >= rect.w) { colour = vec4(0, 0, 0, 1); return; }\n' +
      '  int px = int(p.x), py = int(p.y);\n' +
      '  float u = (float(px) + 0.5) * size.x / rect.z - 0.5;\n' +
      '  int i = int(floor(u));\n' +
      '  float t = u - float(i);\n' +
      '  if (i < 0) { i = 0; t = 0.0; }\n' +
      '  if (i >= int(size.x) - 1) { i = int(size.x) - 1; t = 0.0; }\n' +
      '  float e = clamp((t - 0.5) / 0.7 + 0.5, 0.0, 1.0);\n' +
      '  float s = e * e * (3.0 - 2.0 * e);\n' +
      '  float from = float(py) * size.y / rect.w, to = float(py + 1) * size.y / rect.w;\n' +
      '  int r = int(floor(from));\n' +
      '  float down = r + 1 < int(size.y) ? clamp((to - float(r + 1)) / (to - from), 0.0, 1.0) : 0.0;\n' +
      '  vec3 c = mix(mix(texel(i, r), texel(i + 1, r), s), mix(texel(i, r + 1), texel(i + 1, r + 1), s), down);\n' +
      '  vec3 mask = vec3(218.0 / 256.0);\n' +
      '  mask[px % 3] = 1.0;\n' +
      '  c *= mask;\n' +
      '  vec2 ab = shade[py % lines];\n' +
      '  colour = vec4(min(vec3(1.0), c * ab.x * (1.0 + ab.y * c)), 1.0);\n' +
      '}\n',

    // WebGL 2 on the CRT canvas, once; false where there is none.
    crtContext: function(canvas) {
      if (WebHost.crt !== null) return WebHost.crt;
      WebHost.crt = false;
      var gl = canvas.getContext('webgl2', {alpha: false, antialias: false, preserveDrawingBuffer: true});
      if (!gl) return false;
      var compile = function(type, text) {
        var shader = gl.createShader(type);
        gl.shaderSource(shader, text);
        gl.compileShader(shader);
        if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) err('CRT look: ' + gl.getShaderInfoLog(shader));
        return shader;
      };
      var program = gl.createProgram();
      gl.attachShader(program, compile(gl.VERTEX_SHADER,
        '#version 300 es\nvoid main() { vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0; ' +
        'gl_Position = vec4(p, 0, 1); }\n'));
      gl.attachShader(program, compile(gl.FRAGMENT_SHADER, WebHost.crtShader));
      gl.linkProgram(program);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return false;
      var texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      var at = function(name) { return gl.getUniformLocation(program, name); };
      WebHost.crt = {gl: gl, program: program, texture: texture, size: at('size'), rect: at('rect'),
                     height: at('height'), lines: at('lines'), shade: at('shade')};
      return WebHost.crt;
    },

    // The picture in the CRT look on its canvas, at the canvas's device
    // pixels: true when drawn, false where the look does not fit (under
    // 600 pixels tall) or WebGL 2 is missing.
    drawCrt: function(p) {
      var canvas = Module['crtCanvas'];
      if (WebHost.look !== 'crt' || !canvas || !WebHost.crtLines) return false;
      // The picture's box (the CRT canvas lies over it, and is not laid out
      // while hidden).
      var box = Module['canvas'].getBoundingClientRect();
      var scale = window.devicePixelRatio || 1;
      var width = Math.round(box.width * scale), height = Math.round(box.height * scale);
      var lines = Math.floor(Math.min(height, width * 3 / 4) / 200);
      if (lines < 3) return false;
      var crt = WebHost.crtContext(canvas);
      if (!crt) return false;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      lines = Math.min(lines, WebHost.crtMost);
      var h = 200 * lines, w = Math.min(width, Math.round(h * 4 / 3));
      var gl = crt.gl;
      gl.viewport(0, 0, width, height);
      gl.useProgram(crt.program);
      gl.bindTexture(gl.TEXTURE_2D, crt.texture);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, p.width, p.height, 0, gl.RGBA, gl.UNSIGNED_BYTE,
                    HEAPU8.subarray(p.rgba, p.rgba + p.width * p.height * 4));
      gl.uniform2f(crt.size, p.width, p.height);
      gl.uniform4f(crt.rect, Math.floor((width - w) / 2), Math.floor((height - h) / 2), w, h);
      gl.uniform1f(crt.height, height);
      gl.uniform1i(crt.lines, lines);
      gl.uniform2fv(crt.shade, WebHost.crtLines[lines]);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
      return true;
    },

    draw: function() {
      WebHost.frameRequested = false;
      var p = WebHost.pending;
      if (!p) return;
      WebHost.pending = null;
      WebHost.last = p;
      var canvas = Module['canvas'];
      if (!canvas) return;
      var crt = WebHost.drawCrt(p);
      Module['lookShown'] = crt ? 'crt' : 'sharp';
      if (Module['crtCanvas']) Module['crtCanvas'].hidden = !crt;
      if (crt) {
        if (!Module['firstPictureAt']) Module['firstPictureAt'] = performance.now();
        Module['shownFrame'] = p.frame;
        return;
      }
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

  // The CRT look's lines from the window's own numbers: for each count of
  // window lines a picture line, a and b of each line (in 256ths).
  web_host_crt_look__deps: ['$WebHost'],
  web_host_crt_look: function(lines, most) {
    WebHost.crtMost = most;
    WebHost.crtLines = [];
    for (var k = 0; k <= most; ++k) {
      var shade = new Float32Array(2 * most);
      for (var t = 0; t < most; ++t) {
        var v = HEAPU32[(lines >> 2) + k * most + t];
        shade[2 * t] = (v & 0xFFFF) / 256;
        shade[2 * t + 1] = (v >>> 16) / 256;
      }
      WebHost.crtLines.push(shade);
    }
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
    var lead = Module['audioLeadMs'] || 150;
    var a = {state: 0, rate: rate, channels: channels, ctx: null, node: null, gain: null, pushed: 0,
             consumed: 0, reportedAt: 0, lastCall: 0, leadMs: lead, silent: '',
             stats: {rate: rate, contextRate: 0, channels: channels, queued: 0, played: 0,
                     underruns: 0, underrunFrames: 0, ended: false, leadMs: lead, longestGapMs: 0,
                     silent: ''}};
    WebHost.audio = a;
    Module['audioStats'] = a.stats;
    // The card always answers; where the browser cannot play it, it plays
    // unheard.
    var problem = WebHost.soundProblem();
    if (problem) {
      WebHost.silence(a, problem);
      return 1;
    }
    try {
      // The card's own rate; the browser resamples to the device.
      a.ctx = new AC({sampleRate: rate, latencyHint: 'interactive'});
    } catch (e) {
      try {
        a.ctx = new AC({latencyHint: 'interactive'});
      } catch (e2) {
        WebHost.silence(a, 'the browser refused an audio output (' + e2.message + ')');
        return 1;
      }
    }
    a.stats.contextRate = a.ctx.sampleRate;
    var ctx = a.ctx;
    ctx.audioWorklet.addModule(Module['workletUrl'] || 'card-worklet.js').then(function() {
      if (a.silent) return;
      a.node = new AudioWorkletNode(ctx, 'veldra-card', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: {channels: channels, rate: rate}});
      a.node.port.onmessage = function(e) {
        var d = e.data;
        if (a.silent) return;
        a.consumed = d.played;
        a.reportedAt = WebHost.paused ? 0 : performance.now();
        a.stats.played = d.played;
        // A page that cannot keep the queue filled gets a longer one.
        if (d.underruns > a.stats.underruns) a.leadMs = a.stats.leadMs = Math.min(500, a.leadMs + 50);
        a.stats.underruns = d.underruns;
        a.stats.underrunFrames = d.underrunFrames;
        a.stats.firstUnderrunAt = d.firstUnderrunAt;
        if (d.ended) {
          a.stats.ended = true;
          ctx.close();
        }
      };
      a.gain = ctx.createGain();
      a.gain.gain.value = WebHost.muted ? 0 : WebHost.volume;
      a.node.connect(a.gain).connect(ctx.destination);
      a.state = 1;
      if (WebHost.paused) ctx.suspend().catch(function() {});
      // A browser that wants a gesture first keeps the context suspended
      // (the card then plays on unheard); the next key or click resumes it.
      // One that stays suspended has no output device: the card goes on
      // without one.
      if (ctx.state !== 'running' && !WebHost.paused) {
        var resume = function() {
          ctx.resume().catch(function() {});
          window.removeEventListener('keydown', resume, true);
          window.removeEventListener('pointerdown', resume, true);
        };
        window.addEventListener('keydown', resume, true);
        window.addEventListener('pointerdown', resume, true);
        ctx.resume().catch(function() {});
        var waited = 0;
        var check = setInterval(function() {
          if (a.silent || ctx.state === 'running' || ctx.state === 'closed') {
            clearInterval(check);
            return;
          }
          if (!WebHost.paused && (waited += 250) >= 2000) {
            clearInterval(check);
            WebHost.silence(a, 'the browser found no audio output device');
          }
        }, 250);
      }
    }).catch(function(e) {
      WebHost.silence(a, 'the sound card\'s worklet did not load (' + e.message + ')');
    });
    setTimeout(function() {
      if (a.state === 0) WebHost.silence(a, 'the sound card\'s worklet did not load');
    }, 5000);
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
    var played = WebHost.playedBy(a, now);
    if (a.silent) a.stats.played = played;
    var queued = a.pushed - played;
    var want = a.leadMs / 1000 * a.rate - queued;
    return want < a.rate / 25 ? 0 : Math.floor(want);
  },

  web_host_audio_play__deps: ['$WebHost'],
  web_host_audio_play: function(samples, frames) {
    var a = WebHost.audio;
    if (!a || a.state !== 1) return;
    if (a.silent || !a.node) {
      a.pushed += frames;
      a.stats.queued = a.pushed;
      return;
    }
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
    if (a.node && !a.silent) {
      a.node.port.postMessage('end');
    } else {
      if (a.ctx) a.ctx.close().catch(function() {});
      a.stats.ended = true;
    }
    WebHost.audio = null;
  },

  // While the page is paused, the model waits in its hold to the wall clock.
  web_host_paused__deps: ['$WebHost'],
  web_host_paused: function() {
    return WebHost.paused ? 1 : 0;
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
