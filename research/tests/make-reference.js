#!/usr/bin/env node
// Writes the lab's reference results from the libraries themselves:
//   research/qa/model-metrics.json  the numbers of the reference case (see lab-model.js)
//   research/qa/model-output.png    1080 × 630: the four screen images over the left eye's
//                                   predicted view of each, on the lab's fixed light scale
// Run it after a deliberate change of the model, and say in the commit why the numbers moved.
'use strict';
const fs = require('fs');
const path = require('path');
const { N, referenceBuild, referenceNumbers } = require('./lab-model.js');
const { encodeGreyPng } = require('./png.js');

const WIDTH = 1080;
const HEIGHT = 630;
const BACKGROUND = 245;
const COLUMNS = [11, 278, 545, 812];
const ROWS = [40, 334];
const METHODS = ['normal', 'enlarged', 'sharpened', 'inverse'];

function picture(LmpSolver, result) {
  const grey = new Uint8Array(WIDTH * HEIGHT).fill(BACKGROUND);
  const place = (image, left, top) => {
    for (let y = 0; y < N; y++) {
      for (let x = 0; x < N; x++) {
        // The level the lab's canvas shows for the value.
        grey[(top + y) * WIDTH + left + x] = Math.floor(255 * LmpSolver.linearToSrgb(image[y * N + x]) + 0.5);
      }
    }
  };
  METHODS.forEach((method, column) => {
    place(result.images[method], COLUMNS[column], ROWS[0]);
    place(result.predictions[0][method], COLUMNS[column], ROWS[1]);
  });
  return encodeGreyPng(WIDTH, HEIGHT, grey);
}

const qa = path.join(__dirname, '..', 'qa');
const { lab, config, result } = referenceBuild();
fs.mkdirSync(qa, { recursive: true });
fs.writeFileSync(path.join(qa, 'model-metrics.json'), JSON.stringify(referenceNumbers(config, result), null, 2) + '\n');
fs.writeFileSync(path.join(qa, 'model-output.png'), picture(lab.LmpSolver, result));
process.stdout.write('wrote research/qa/model-metrics.json and research/qa/model-output.png\n');
