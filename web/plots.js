// Live plots: the last few hundred values of a few series on one canvas each, scaled to what they
// hold, with the zero line and each series' latest value in its legend.
(function (page) {
  'use strict';

  class Plot {
    // series: [{label, colour}]; capacity: how many frames the plot keeps.
    constructor(canvas, title, series, capacity) {
      this.canvas = canvas;
      this.title = title;
      this.series = series;
      this.capacity = capacity || 300;
      this.values = series.map(function () { return []; });
    }

    clear() {
      this.values = this.series.map(function () { return []; });
      this.draw();
    }

    // One value per series (null: none this frame).
    push(values) {
      const capacity = this.capacity;
      this.values.forEach(function (list, i) {
        list.push(values[i] === undefined ? null : values[i]);
        if (list.length > capacity) list.shift();
      });
    }

    draw() {
      const canvas = this.canvas;
      const ratio = window.devicePixelRatio || 1;
      const width = canvas.clientWidth || 300;
      const height = canvas.clientHeight || 120;
      if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
        canvas.width = Math.round(width * ratio);
        canvas.height = Math.round(height * ratio);
      }
      const g = canvas.getContext('2d');
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      g.clearRect(0, 0, width, height);
      const left = 46, right = 8, top = 38, bottom = 8;
      const plotWidth = width - left - right;
      const plotHeight = height - top - bottom;

      let low = Infinity, high = -Infinity;
      this.values.forEach(function (list) {
        list.forEach(function (v) {
          if (v !== null && isFinite(v)) { low = Math.min(low, v); high = Math.max(high, v); }
        });
      });
      if (!isFinite(low)) { low = -1; high = 1; }
      if (low > 0) low = 0;
      if (high < 0) high = 0;
      if (high - low < 1e-9) { high += 0.5; low -= 0.5; }
      const margin = (high - low) * 0.08;
      low -= margin; high += margin;
      const yOf = function (v) { return top + (high - v) / (high - low) * plotHeight; };
      // The x axis spans what the plot holds (at least 30 frames), up to its capacity.
      const longest = this.values.reduce(function (n, list) { return Math.max(n, list.length); }, 0);
      const span = Math.max(30, longest) - 1;
      const xOf = function (i) { return left + (i / span) * plotWidth; };

      g.fillStyle = '#10151d';
      g.fillRect(left, top, plotWidth, plotHeight);
      g.strokeStyle = '#3a4556';
      g.lineWidth = 1;
      g.beginPath();
      g.moveTo(left, yOf(0) + 0.5);
      g.lineTo(left + plotWidth, yOf(0) + 0.5);
      g.stroke();
      g.fillStyle = '#8a96a8';
      g.font = '10px system-ui, sans-serif';
      g.textAlign = 'right';
      g.textBaseline = 'middle';
      g.fillText(formatted(high - margin), left - 4, yOf(high - margin));
      g.fillText('0', left - 4, yOf(0));
      g.fillText(formatted(low + margin), left - 4, yOf(low + margin));

      const values = this.values;
      this.series.forEach(function (s, k) {
        g.strokeStyle = s.colour;
        g.lineWidth = 1.5;
        g.beginPath();
        let drawing = false;
        values[k].forEach(function (v, i) {
          if (v === null || !isFinite(v)) { drawing = false; return; }
          if (drawing) g.lineTo(xOf(i), yOf(v)); else g.moveTo(xOf(i), yOf(v));
          drawing = true;
        });
        g.stroke();
      });

      g.textAlign = 'left';
      g.textBaseline = 'alphabetic';
      g.font = '600 11px system-ui, sans-serif';
      g.fillStyle = '#d7dee8';
      g.fillText(this.title, 10, 15);
      let x = 10;
      g.font = '11px system-ui, sans-serif';
      this.series.forEach(function (s, k) {
        const list = values[k];
        const last = list.length ? list[list.length - 1] : null;
        const text = s.label + ' ' + (last === null || !isFinite(last) ? '–' : formatted(last));
        g.fillStyle = s.colour;
        g.fillRect(x, 23, 8, 8);
        g.fillStyle = '#b8c2d0';
        g.fillText(text, x + 12, 31);
        x += g.measureText(text).width + 24;
      });
    }
  }

  function formatted(v) {
    const a = Math.abs(v);
    if (a !== 0 && (a < 0.01 || a >= 100000)) return v.toExponential(1);
    return v.toFixed(a < 1 ? 3 : a < 100 ? 2 : 0);
  }

  page.Plot = Plot;
})(window.DravixWeb = window.DravixWeb || {});
