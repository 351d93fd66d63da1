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

  // The columns of a mode: those whose statistic the mode serves (dravix.STATISTICS).
  function columnsOf(dravix, mode) {
    return RECORD_COLUMNS.filter(function (c) {
      return c.statistic === null || dravix.STATISTICS[c.statistic].indexOf(mode) >= 0;
    });
  }

  // The record of the frame the engine processed last, asking for each statistic in dravix-flow's
  // order (the variance uses the count and means of the flow mean just before it). Unknown values
  // (a singular fit's parameters, no timestamp) are null.
  function measure(dravix, engine, index, timestamp) {
    const record = { index: index, timestamp: timestamp };
    const serves = function (statistic) { return dravix.STATISTICS[statistic].indexOf(engine.mode) >= 0; };
    const put = function (names, values) { names.forEach(function (n, i) { record[n] = values[i]; }); };
    if (serves('flow_mean')) {
      put(['flow_mean_u', 'flow_mean_v'], engine.flowMean());
      record.valid_pixels = engine.validPixelCount;
    }
    if (serves('flow_variance')) put(['flow_variance_u', 'flow_variance_v'], engine.flowVariance());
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
    // In the table's order, for whoever lists the keys.
    const ordered = {};
    columnsOf(dravix, engine.mode).forEach(function (c) { ordered[c.name] = record[c.name]; });
    return ordered;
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

  page.records = { RECORD_COLUMNS: RECORD_COLUMNS, columnsOf: columnsOf, measure: measure, csv: csv };
})(window.DravixWeb = window.DravixWeb || {});
