// The records of the page: one object per processed frame with dravix-flow's column names, and the
// CSV of them. The column table mirrors dravix-flow's (tools/flow/record_columns.cpp): keep the two
// in the same order with the same names.
(function (page) {
  'use strict';

  // Columns: name, the statistic whose modes have it (null: every mode), how its value is written.
  // 'single': a 32-bit float (the affine parameters), written in its own shortest form.
  const RECORD_COLUMNS = [
    ['index', null, 'integer'],
    ['timestamp', null, 'real'],
    ['motion_index', null, 'integer'],
    ['valid_pixels', 'flow_mean', 'integer'],
    ['flow_mean_u', 'flow_mean', 'real'],
    ['flow_mean_v', 'flow_mean', 'real'],
    ['flow_variance_u', 'flow_variance', 'real'],
    ['flow_variance_v', 'flow_variance', 'real'],
    ['spatial_mean_x', 'spatial_mean', 'real'],
    ['spatial_mean_y', 'spatial_mean', 'real'],
    ['spatial_variance_x', 'spatial_variance', 'real'],
    ['spatial_variance_y', 'spatial_variance', 'real'],
    ['energy', 'energy_statistics', 'real'],
    ['energy_x', 'energy_statistics', 'real'],
    ['energy_y', 'energy_statistics', 'real'],
    ['energy_mu20', 'energy_statistics', 'real'],
    ['energy_mu02', 'energy_statistics', 'real'],
    ['energy_mu11', 'energy_statistics', 'real'],
    ['affine_p1', 'affine_model', 'single'],
    ['affine_p2', 'affine_model', 'single'],
    ['affine_p3', 'affine_model', 'single'],
    ['affine_p4', 'affine_model', 'single'],
    ['affine_p5', 'affine_model', 'single'],
    ['affine_p6', 'affine_model', 'single'],
    ['affine_singular', 'affine_model', 'flag'],
  ].map(function (row) { return { name: row[0], statistic: row[1], kind: row[2] }; });

  // The frames each temporal filter takes before its statistics describe motion, and how many frames
  // taken before the latest the motion belongs to: dravix-flow's (tools/flow/frame_record.cpp). The
  // recursive filter's first frame only seeds it; the batch filter's window is full at the fifth, whose
  // motion is that of its centre.
  const FILTER_LAG = {
    recursive: { warmUp: 1, behind: 0 },
    batch: { warmUp: 4, behind: 2 },
  };

  // The input frame whose motion the statistics of frame `index` describe; null while the filter
  // warms up.
  function motionIndex(temporal, index) {
    const lag = FILTER_LAG[temporal];
    return index >= lag.warmUp ? index - lag.behind : null;
  }

  // The columns of a mode: those whose statistic the mode serves (dravix.STATISTICS).
  function columnsOf(dravix, mode) {
    return RECORD_COLUMNS.filter(function (c) {
      return c.statistic === null || dravix.STATISTICS[c.statistic].indexOf(mode) >= 0;
    });
  }

  // The record of the frame the engine processed last, asking for each statistic in dravix-flow's
  // order (the variance uses the count and means of the flow mean just before it). Unknown values are
  // null, as dravix-flow leaves them empty: a warm-up frame's statistics (no motion_index), the flow's
  // mean and variance when no pixel is valid, a singular fit's parameters, no timestamp.
  function measure(dravix, engine, index, timestamp) {
    const record = { index: index, timestamp: timestamp, motion_index: motionIndex(engine.temporal, index) };
    const serves = function (statistic) { return dravix.STATISTICS[statistic].indexOf(engine.mode) >= 0; };
    const put = function (names, values) { names.forEach(function (n, i) { record[n] = values[i]; }); };
    // In the table's order, for whoever lists the keys; every statistic null until set.
    const ordered = function () {
      const r = {};
      columnsOf(dravix, engine.mode).forEach(function (c) {
        r[c.name] = record[c.name] === undefined ? null : record[c.name];
      });
      return r;
    };
    if (record.motion_index === null) return ordered();
    let validPixels = 0;
    const overValid = function (values) { return validPixels > 0 ? values : [null, null]; };
    if (serves('flow_mean')) {
      const mean = engine.flowMean();
      validPixels = engine.validPixelCount;
      record.valid_pixels = validPixels;
      put(['flow_mean_u', 'flow_mean_v'], overValid(mean));
    }
    if (serves('flow_variance')) put(['flow_variance_u', 'flow_variance_v'], overValid(engine.flowVariance()));
    if (serves('spatial_mean')) put(['spatial_mean_x', 'spatial_mean_y'], engine.spatialMean());
    if (serves('spatial_variance')) put(['spatial_variance_x', 'spatial_variance_y'], engine.spatialVariance());
    if (serves('energy_statistics')) {
      put(['energy', 'energy_x', 'energy_y', 'energy_mu20', 'energy_mu02', 'energy_mu11'], engine.energyStatistics());
    }
    if (serves('affine_model')) {
      const names = ['affine_p1', 'affine_p2', 'affine_p3', 'affine_p4', 'affine_p5', 'affine_p6'];
      try {
        put(names, engine.fitAffine());
        record.affine_singular = 0;
      } catch (error) {
        if (!(error instanceof dravix.SingularFitError)) throw error;
        put(names, [null, null, null, null, null, null]);
        record.affine_singular = 1;
      }
    }
    return ordered();
  }

  // A float's shortest decimal that reads back as the same float.
  function singleText(value) {
    for (let digits = 1; digits < 10; ++digits) {
      const text = String(Number(value.toPrecision(digits)));
      if (Math.fround(Number(text)) === value) return text;
    }
    return String(value);
  }

  function cellText(kind, value) {
    if (value === null || value === undefined || !isFinite(value)) return '';
    if (kind === 'single') return singleText(value);
    return String(value);
  }

  // The CSV of the records of one mode: a header row, then a row a frame.
  function csv(dravix, mode, records) {
    const columns = columnsOf(dravix, mode);
    const lines = [columns.map(function (c) { return c.name; }).join(',')];
    records.forEach(function (r) {
      lines.push(columns.map(function (c) { return cellText(c.kind, r[c.name]); }).join(','));
    });
    return lines.join('\n') + '\n';
  }

  page.records = {
    RECORD_COLUMNS: RECORD_COLUMNS, FILTER_LAG: FILTER_LAG, columnsOf: columnsOf, motionIndex: motionIndex,
    measure: measure, csv: csv,
  };
})(window.DravixWeb = window.DravixWeb || {});
