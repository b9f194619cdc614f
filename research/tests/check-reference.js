#!/usr/bin/env node
// Recomputes the reference case and compares it with research/qa/model-metrics.json: every
// number within a relative 1e-9 (the engines' Math functions may differ in the last bits),
// every text and whole number exactly. Exit status 1 names the first differences.
'use strict';
const fs = require('fs');
const path = require('path');
const { referenceBuild, referenceNumbers } = require('./lab-model.js');

const TOLERANCE = 1e-9;
const stored = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'qa', 'model-metrics.json'), 'utf8'));
const { config, result } = referenceBuild();
const fresh = JSON.parse(JSON.stringify(referenceNumbers(config, result)));

const differences = [];
function compare(expected, actual, where) {
  if (typeof expected === 'number' && typeof actual === 'number') {
    const scale = Math.max(Math.abs(expected), Math.abs(actual), 1e-300);
    if (Number.isInteger(expected) ? expected !== actual : Math.abs(expected - actual) / scale > TOLERANCE) {
      differences.push(`${where}: ${expected} stored, ${actual} now`);
    }
    return;
  }
  if (expected === null || actual === null || typeof expected !== 'object' || typeof actual !== 'object') {
    if (expected !== actual) differences.push(`${where}: ${JSON.stringify(expected)} stored, ${JSON.stringify(actual)} now`);
    return;
  }
  const keys = new Set([...Object.keys(expected), ...Object.keys(actual)]);
  for (const key of keys) compare(expected[key], actual[key], `${where}.${key}`);
}
compare(stored, fresh, 'model-metrics');

if (differences.length > 0) {
  process.stderr.write(`The model no longer gives the reference numbers:\n  ${differences.slice(0, 20).join('\n  ')}\n`);
  process.exit(1);
}
process.stdout.write('reference numbers reproduced\n');
