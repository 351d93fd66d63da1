// The page: frames from a video file (the browser's decoder) or the camera, turned to gray with the
// bitmap reader's weights, through the engine in WebAssembly; the input, the colour-coded flow, its
// magnitude and the validity mask drawn, the statistics plotted and kept as dravix-flow's records.
//
// The address holds the settings (source, mode, temporal, the four tuning values, maxflow, flow: normal
// or dense, the flow the colour-coded picture shows; maxwidth,
// the widest frame processed, 640 by default; check=1 keeps every gray frame and the digests of its
// images, and of the dense flow's, for scripts that compare the page with the native engine). window.dravixPage is the page's
// state for scripts: records, timings, state, csv(), picture().
(function (web) {
  'use strict';

  const $ = function (id) { return document.getElementById(id); };
  const params = new URLSearchParams(location.search);
  const tuning = ['minvalidtimederiv', 'minvalidgrad', 'minvalidflowmag', 'timesmoothdecay'];
  const video = $('video');
  const grabCanvas = document.createElement('canvas');
  const grab = grabCanvas.getContext('2d', { willReadFrequently: true });

  const state = {
    dravix: null,
    engine: null,
    dense: null, // the DenseFlow while the flow setting is 'dense'
    settings: null,
    columns: 0,
    lines: 0,
    index: 0,
    running: false,
    source: null, // 'file' or 'camera'
    stream: null,
    fileUrl: null,
    frameClock: [],
    plotted: -Infinity, // when the plots were drawn last
  };

  // What scripts and tests read.
  const dravixPage = {
    state: 'loading', // loading, idle, running, paused, ended, error
    error: null,
    source: null,
    records: [],
    timings: [], // per frame: engine (process and statistics), draw and total, in milliseconds
    frames: [], // with check=1: each gray frame as a Uint8Array
    digests: [], // with check=1: each frame's {image name: digest}
    denseDigests: [], // with check=1 and the dense flow: each frame's {u, v, confidence} digests, or null
    columns: 0,
    lines: 0,
    settings: null,
    csv: function () { return web.records.csv(state.dravix, state.settings.mode, dravixPage.records); },
    picture: function () { return composedPicture().toDataURL('image/png'); },
    openFile: openFile,
    startCamera: startCamera,
  };
  window.dravixPage = dravixPage;
  const check = params.get('check') === '1';
  const maxWidth = Math.max(16, Number(params.get('maxwidth')) || 640);

  const plots = {
    flow: new web.Plot($('plot-flow'), 'Mean flow', [{ label: 'u', colour: '#ff6b6b' }, { label: 'v', colour: '#4fd1c5' }]),
    energy: new web.Plot($('plot-energy'), 'Energy', [{ label: 'It²', colour: '#f6c34a' }]),
    translation: new web.Plot($('plot-translation'), 'Affine translation', [{ label: 'p3', colour: '#ff6b6b' }, { label: 'p6', colour: '#4fd1c5' }]),
    rotation: new web.Plot($('plot-rotation'), 'Rotation (rad/frame)', [{ label: '(p4−p2)/2', colour: '#b794f6' }]),
    zoom: new web.Plot($('plot-zoom'), 'Zoom (1/frame)', [{ label: '(p1+p5)/2', colour: '#68d391' }]),
  };

  function setState(name, text) {
    dravixPage.state = name;
    $('state').textContent = text;
  }

  function fail(error) {
    dravixPage.error = String(error && error.message ? error.message : error);
    setState('error', 'Error: ' + dravixPage.error);
    stop();
  }

  // ---- settings: the address, the controls and the engine's options

  // The page's defaults: the engine's (dravix.DEFAULTS), but dravix-flow's batch filter, so that the
  // records and plots are the tool's by default and measure the motion itself (README says why).
  function pageDefaults(dravix) {
    return Object.assign({}, dravix.DEFAULTS, { temporal: 'batch', maxflow: null, flow: 'normal' });
  }

  function settingsFromAddress(dravix) {
    const s = pageDefaults(dravix);
    if (params.has('mode')) s.mode = params.get('mode');
    if (params.has('temporal')) s.temporal = params.get('temporal');
    if (params.has('flow')) s.flow = params.get('flow');
    tuning.forEach(function (key) { if (params.has(key)) s[key] = Number(params.get(key)); });
    s.maxflow = params.has('maxflow') && params.get('maxflow') !== '' ? Number(params.get('maxflow')) : null;
    return s;
  }

  function settingsFromControls() {
    const s = { mode: $('mode').value, temporal: $('temporal').value, flow: $('flowchoice').value };
    tuning.forEach(function (key) { s[key] = Number($(key).value); });
    const maxflow = $('maxflow').value;
    s.maxflow = maxflow === '' ? null : Number(maxflow);
    return s;
  }

  function showSettings(s) {
    $('mode').value = s.mode;
    $('temporal').value = s.temporal;
    $('flowchoice').value = s.flow;
    tuning.forEach(function (key) { $(key).value = s[key]; });
    $('maxflow').value = s.maxflow === null ? '' : s.maxflow;
  }

  // The address that gives this view again.
  function keepInAddress(s) {
    const next = new URLSearchParams(location.search);
    ['mode', 'temporal'].concat(tuning).forEach(function (key) { next.set(key, s[key]); });
    if (s.maxflow === null) next.delete('maxflow'); else next.set('maxflow', s.maxflow);
    if (s.flow === 'normal') next.delete('flow'); else next.set('flow', s.flow);
    if (state.source) next.set('source', state.source);
    history.replaceState(null, '', location.pathname + '?' + next.toString());
  }

  // A new engine for the settings (the records start again); the old settings stay on a refusal.
  function applySettings(s) {
    if (s.maxflow !== null && !(s.maxflow > 0 && isFinite(s.maxflow))) {
      throw new RangeError('max flow must be a positive number, got ' + s.maxflow);
    }
    if (s.flow !== 'normal' && s.flow !== 'dense') {
      throw new RangeError("flow must be 'normal' or 'dense', got '" + s.flow + "'");
    }
    const options = { mode: s.mode, temporal: s.temporal };
    tuning.forEach(function (key) { options[key] = s[key]; });
    if (state.columns > 0) {
      const engine = new state.dravix.FlowEngine(state.columns, state.lines, options);
      const dense = s.flow === 'dense' ? new state.dravix.DenseFlow(state.columns, state.lines) : null;
      if (state.engine) state.engine.delete();
      if (state.dense) state.dense.delete();
      state.engine = engine;
      state.dense = dense;
    } else {
      new state.dravix.FlowEngine(8, 8, options).delete(); // the checks, before any frame
    }
    state.settings = s;
    dravixPage.settings = s;
    resetRecords();
    const written = state.dravix.WRITTEN_IMAGES[s.mode];
    $('flow').parentNode.classList.toggle('absent', s.flow === 'normal' && written.indexOf('horzflow') < 0);
    $('flowname').textContent = s.flow === 'dense' ? 'Dense flow' : 'Normal flow';
    $('magnitude').parentNode.classList.toggle('absent', written.indexOf('flowmagnitude') < 0);
    $('valid').parentNode.classList.toggle('absent', written.indexOf('validdatamask') < 0);
    keepInAddress(s);
  }

  function resetRecords() {
    state.index = 0;
    dravixPage.records = [];
    dravixPage.timings = [];
    dravixPage.frames = [];
    dravixPage.digests = [];
    dravixPage.denseDigests = [];
    Object.keys(plots).forEach(function (k) { plots[k].clear(); });
  }

  function onControlChange() {
    try {
      applySettings(settingsFromControls());
      if (dravixPage.state === 'error') setState(state.running ? 'running' : 'idle', 'Settings applied.');
    } catch (error) {
      $('state').textContent = 'Refused: ' + error.message;
      showSettings(state.settings);
    }
  }

  // ---- sources

  function stop() {
    state.running = false;
    if (state.stream) {
      state.stream.getTracks().forEach(function (t) { t.stop(); });
      state.stream = null;
    }
    video.pause();
    $('pause').disabled = true;
  }

  function openFile(file) {
    stop();
    if (state.fileUrl) URL.revokeObjectURL(state.fileUrl);
    state.fileUrl = URL.createObjectURL(file);
    video.srcObject = null;
    video.loop = false;
    video.src = state.fileUrl;
    begin('file', file.name);
  }

  function startCamera() {
    stop();
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      fail('this browser gives the page no camera (a page needs https or a file:// or localhost address)');
      return;
    }
    setState('loading', 'Asking for the camera…');
    navigator.mediaDevices.getUserMedia({ video: true, audio: false }).then(function (stream) {
      state.stream = stream;
      video.removeAttribute('src');
      video.srcObject = stream;
      begin('camera', 'camera');
    }, fail);
  }

  function begin(source, name) {
    state.source = source;
    dravixPage.source = source;
    keepInAddress(state.settings);
    setState('loading', 'Opening ' + name + '…');
    video.onloadedmetadata = function () {
      try {
        configureFor(video.videoWidth, video.videoHeight);
      } catch (error) {
        fail(error);
        return;
      }
      state.running = true;
      $('pause').disabled = false;
      $('pause').textContent = 'Pause';
      setState('running', (source === 'camera' ? 'Camera' : name) + ': running');
      const playing = video.play();
      if (playing) playing.catch(fail);
      nextFrame();
    };
    video.onended = function () {
      state.running = false;
      drawPlots();
      $('pause').disabled = true;
      setState('ended', name + ': ended after ' + dravixPage.records.length + ' frames');
    };
    video.onerror = function () { fail('the browser cannot decode ' + name); };
  }

  // The processed size: the video's, scaled down to maxwidth columns.
  function configureFor(width, height) {
    if (!(width > 0 && height > 0)) throw new Error('the video has no picture');
    const scale = Math.min(1, maxWidth / width);
    const columns = Math.max(1, Math.round(width * scale));
    const lines = Math.max(1, Math.round(height * scale));
    if (columns !== state.columns || lines !== state.lines || !state.engine) {
      state.columns = columns;
      state.lines = lines;
      dravixPage.columns = columns;
      dravixPage.lines = lines;
      grabCanvas.width = columns;
      grabCanvas.height = lines;
      ['input', 'flow', 'magnitude', 'valid'].forEach(function (id) {
        $(id).width = columns;
        $(id).height = lines;
      });
    }
    applySettings(state.settings);
    $('size').textContent = columns + '×' + lines + (scale < 1 ? ' (from ' + width + '×' + height + ')' : '');
    $('csv').disabled = false;
    $('png').disabled = false;
  }

  function nextFrame() {
    if (!state.running) return;
    if (video.requestVideoFrameCallback) {
      video.requestVideoFrameCallback(function (now, metadata) { onFrame(metadata.mediaTime); });
    } else {
      requestAnimationFrame(function () { onFrame(video.currentTime); });
    }
  }

  function onFrame(mediaTime) {
    if (!state.running) return;
    try {
      processFrame(mediaTime);
    } catch (error) {
      fail(error);
      return;
    }
    nextFrame();
  }

  // ---- one frame

  // Colour to gray by the bitmap reader's rule (media/gray_from_rgb.h): the weights sum to 256, so
  // R = G = B gives that value back.
  function grayFromRgba(rgba, gray) {
    for (let i = 0, j = 0; i < gray.length; ++i, j += 4) {
      gray[i] = (77 * rgba[j] + 150 * rgba[j + 1] + 29 * rgba[j + 2] + 128) >> 8;
    }
    return gray;
  }
  web.grayFromRgba = grayFromRgba;

  function processFrame(timestamp) {
    const start = performance.now();
    const columns = state.columns;
    const lines = state.lines;
    grab.drawImage(video, 0, 0, columns, lines);
    const rgba = grab.getImageData(0, 0, columns, lines).data;
    const gray = grayFromRgba(rgba, new Uint8Array(columns * lines));
    const engine = state.engine;
    const engineStart = performance.now();
    engine.process(gray);
    const denseFlowed = state.dense ? state.dense.push(gray) : false;
    const record = web.records.measure(state.dravix, engine, state.index, timestamp);
    const engineEnd = performance.now();
    state.index += 1;
    dravixPage.records.push(record);
    if (check) {
      dravixPage.frames.push(gray);
      const digests = {};
      Object.keys(state.dravix.IMAGES).forEach(function (name) { digests[name] = engine.imageDigest(name); });
      dravixPage.digests.push(digests);
      if (state.dense) {
        const dense = state.dense;
        dravixPage.denseDigests.push(denseFlowed ? { u: dense.imageDigest('u'), v: dense.imageDigest('v'),
          confidence: dense.imageDigest('confidence') } : null);
      }
    }
    draw(gray, record);
    const end = performance.now();
    dravixPage.timings.push({ engine: engineEnd - engineStart, draw: end - engineEnd, total: end - start });
    showTimes(end);
  }

  function draw(gray, record) {
    const columns = state.columns;
    const lines = state.lines;
    const count = columns * lines;
    const engine = state.engine;
    const written = state.dravix.WRITTEN_IMAGES[engine.mode];

    const input = new ImageData(columns, lines);
    const p = input.data;
    for (let i = 0, j = 0; i < count; ++i, j += 4) {
      p[j] = p[j + 1] = p[j + 2] = gray[i];
      p[j + 3] = 255;
    }
    $('input').getContext('2d').putImageData(input, 0, 0);

    let scale = state.settings.maxflow;
    if (written.indexOf('horzflow') >= 0) {
      if (scale === null) scale = engine.flowScale();
      if (!state.dense) {
        $('flow').getContext('2d').putImageData(new ImageData(engine.flowColours(scale), columns, lines), 0, 0);
        $('scale').textContent = '(full colour at ' + scale.toPrecision(3) + ' px/frame)';
      }
    }
    // The dense flow (black until its first pair) on its own scale, as dravix-flow's --flow dense draws it.
    if (state.dense) {
      const denseScale = state.settings.maxflow !== null ? state.settings.maxflow : state.dense.flowScale();
      $('flow').getContext('2d').putImageData(new ImageData(state.dense.flowColours(denseScale), columns, lines), 0, 0);
      $('scale').textContent = '(full colour at ' + denseScale.toPrecision(3) + ' px/frame)';
    }
    if (written.indexOf('flowmagnitude') >= 0) {
      const magnitude = engine.image('flowmagnitude');
      const top = scale !== null ? scale : 1;
      const m = new ImageData(columns, lines);
      for (let i = 0, j = 0; i < count; ++i, j += 4) {
        const v = magnitude[i] > 0 ? Math.min(255, Math.floor(255 * magnitude[i] / top + 0.5)) : 0;
        m.data[j] = m.data[j + 1] = m.data[j + 2] = v;
        m.data[j + 3] = 255;
      }
      $('magnitude').getContext('2d').putImageData(m, 0, 0);
    }
    if (written.indexOf('validdatamask') >= 0) {
      const mask = engine.image('validdatamask');
      const m = new ImageData(columns, lines);
      for (let i = 0, j = 0; i < count; ++i, j += 4) {
        m.data[j] = m.data[j + 1] = m.data[j + 2] = mask[i];
        m.data[j + 3] = 255;
      }
      $('valid').getContext('2d').putImageData(m, 0, 0);
    }

    const r = record;
    const fitted = r.affine_singular === 0;
    plots.flow.push([r.flow_mean_u, r.flow_mean_v]);
    plots.energy.push([r.energy]);
    plots.translation.push(fitted ? [r.affine_p3, r.affine_p6] : [null, null]);
    plots.rotation.push(fitted ? [(r.affine_p4 - r.affine_p2) / 2] : [null]);
    plots.zoom.push(fitted ? [(r.affine_p1 + r.affine_p5) / 2] : [null]);
    // The plots are redrawn at most 15 times a second (and at the end of a video): they cost more
    // than the pictures, and no eye follows them faster.
    const now = performance.now();
    if (now - state.plotted >= 66 || video.ended) {
      state.plotted = now;
      drawPlots();
    }
  }

  function drawPlots() {
    Object.keys(plots).forEach(function (k) { plots[k].draw(); });
  }

  function showTimes(now) {
    const clock = state.frameClock;
    clock.push(now);
    while (clock.length > 1 && now - clock[0] > 1000) clock.shift();
    const fps = clock.length > 1 ? (clock.length - 1) * 1000 / (now - clock[0]) : 0;
    const recent = dravixPage.timings.slice(-30);
    const mean = function (key) {
      return recent.reduce(function (a, t) { return a + t[key]; }, 0) / Math.max(1, recent.length);
    };
    $('fps').textContent = fps.toFixed(1) + ' frames/s';
    $('timing').textContent = 'engine ' + mean('engine').toFixed(2) + ' ms · page ' + mean('total').toFixed(2) + ' ms a frame';
    $('frame').textContent = 'frame ' + (state.index - 1);
  }

  // ---- saving

  function download(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 1000);
  }

  // The four views side by side with the colour wheel, as one canvas.
  function composedPicture() {
    const ids = ['input', 'flow', 'magnitude', 'valid'];
    const w = state.columns || 320;
    const h = state.lines || 240;
    const gap = 8;
    const wheel = Math.min(h, 128);
    const canvas = document.createElement('canvas');
    canvas.width = ids.length * (w + gap) + wheel + gap;
    canvas.height = h + 2 * gap;
    const g = canvas.getContext('2d');
    g.fillStyle = '#000';
    g.fillRect(0, 0, canvas.width, canvas.height);
    ids.forEach(function (id, k) { g.drawImage($(id), gap + k * (w + gap), gap, w, h); });
    g.drawImage($('wheel'), gap + ids.length * (w + gap), gap + (h - wheel) / 2, wheel, wheel);
    return canvas;
  }

  // ---- start

  function fillChoices(select, names) {
    names.forEach(function (name) {
      const option = document.createElement('option');
      option.value = option.textContent = name;
      select.appendChild(option);
    });
  }

  function drawWheel(dravix) {
    const canvas = $('wheel');
    const size = canvas.width;
    canvas.getContext('2d').putImageData(new ImageData(dravix.colourWheel(size), size, size), 0, 0);
  }

  function start(dravix) {
    state.dravix = dravix;
    fillChoices($('mode'), dravix.COMPUTATION_MODES);
    fillChoices($('temporal'), dravix.TEMPORAL_FILTERS);
    drawWheel(dravix);
    $('version').textContent = 'Dravix ' + dravix.version;
    let s = settingsFromAddress(dravix);
    let refused = null;
    try {
      applySettings(s);
    } catch (error) {
      refused = error;
      s = pageDefaults(dravix);
      applySettings(s);
    }
    showSettings(s);
    drawPlots();

    ['mode', 'temporal', 'flowchoice', 'maxflow'].concat(tuning).forEach(function (id) {
      $(id).addEventListener('change', onControlChange);
    });
    $('file').addEventListener('change', function (e) { if (e.target.files[0]) openFile(e.target.files[0]); });
    $('camera').addEventListener('click', startCamera);
    $('pause').addEventListener('click', function () {
      if (state.running) {
        state.running = false;
        video.pause();
        drawPlots();
        $('pause').textContent = 'Resume';
        setState('paused', 'Paused');
      } else {
        state.running = true;
        video.play();
        $('pause').textContent = 'Pause';
        setState('running', 'Running');
        nextFrame();
      }
    });
    $('csv').addEventListener('click', function () {
      download(new Blob([dravixPage.csv()], { type: 'text/csv' }), 'dravix-records.csv');
    });
    $('png').addEventListener('click', function () {
      composedPicture().toBlob(function (blob) {
        download(blob, 'dravix-frame-' + String(Math.max(0, state.index - 1)).padStart(6, '0') + '.png');
      }, 'image/png');
    });
    document.addEventListener('dragover', function (e) { e.preventDefault(); });
    document.addEventListener('drop', function (e) {
      e.preventDefault();
      if (e.dataTransfer.files[0]) openFile(e.dataTransfer.files[0]);
    });
    window.addEventListener('resize', drawPlots);

    if (refused) {
      setState('idle', 'The address was refused (' + refused.message + '); the defaults apply.');
    } else {
      setState('idle', 'Open a video file (or drop one here) or start the camera.');
    }
    if (params.get('source') === 'camera') startCamera();
  }

  if (typeof createDravix !== 'function') {
    fail('dravix.js did not load: it must lie beside this page');
    return;
  }
  createDravix().then(start, fail);
})(window.DravixWeb = window.DravixWeb || {});
