// Makes the note model's reference outputs for the runtime's golden test, with TensorFlow.js on the CPU.
//
//   cd tools/ml-reference && npm ci && node make-reference.js [model folder] [fixture folder]
//   node make-reference.js --time 5 [model folder]     times single-window predictions instead
//
// The test signals are written as signed 16-bit raw samples at 22050 Hz (sample v stands for v / 32768);
// for each signal the model's "Identity_1" output of every window (the same windows the note activity
// uses: first start -3840, step 36164, 43844 samples, zeros outside the signal) is written as
// little-endian float32 values, window after window, each [172, 88].
'use strict';

const fs = require('fs');
const path = require('path');
const tf = require('@tensorflow/tfjs-core');
require('@tensorflow/tfjs-backend-cpu');
const tfconv = require('@tensorflow/tfjs-converter');

const rate = 22050;
const windowLength = 43844;
const firstStart = -3840;
const step = 36164;

const root = path.resolve(__dirname, '../..');
const args = process.argv.slice(2);
const timing = args[0] === '--time' ? Number(args.splice(0, 2)[1]) : 0;
const modelFolder = path.resolve(args[0] || path.join(root, 'third_party/downloads/basic-pitch'));
const fixtureFolder = path.resolve(args[1] || path.join(root, 'tests/ml/fixtures'));

function midiHz(note) { return 440 * Math.pow(2, (note - 69) / 12); }

// A plucked tone: four harmonics, a 10 ms attack and an exponential decay, ending with a 20 ms fade.
function addNote(samples, note, start, duration, level) {
  const hz = midiHz(note);
  const first = Math.round(start * rate);
  const count = Math.round(duration * rate);
  for (let i = 0; i < count && first + i < samples.length; i++) {
    const t = i / rate;
    const attack = Math.min(1, t / 0.01);
    const fade = Math.min(1, (count - i) / (0.02 * rate));
    const envelope = attack * fade * Math.exp(-1.5 * t);
    let v = 0;
    for (let h = 1; h <= 4; h++) v += Math.sin(2 * Math.PI * hz * h * t) / h;
    samples[first + i] += level * envelope * v;
  }
}

function quantised(samples) {
  const ints = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) ints[i] = Math.max(-32768, Math.min(32767, Math.round(samples[i] * 32768)));
  return ints;
}

function signals() {
  const triad = new Float64Array(Math.round(1.0 * rate));
  for (const note of [60, 64, 67]) addNote(triad, note, 0, 1.0, 0.18);

  const bassMelody = new Float64Array(Math.round(2.5 * rate));
  addNote(bassMelody, 36, 0, 1.25, 0.3);
  addNote(bassMelody, 43, 1.25, 1.25, 0.3);
  [76, 79, 84, 79, 77, 74, 71, 74].forEach((note, i) => addNote(bassMelody, note, i * 0.3125, 0.3125, 0.2));
  return { triad: quantised(triad), bass_melody: quantised(bassMelody) };
}

async function loadModel() {
  const json = JSON.parse(fs.readFileSync(path.join(modelFolder, 'model.json'), 'utf8'));
  const specs = [];
  const buffers = [];
  for (const group of json.weightsManifest) {
    specs.push(...group.weights);
    for (const p of group.paths) buffers.push(fs.readFileSync(path.join(modelFolder, p)));
  }
  const all = Buffer.concat(buffers);
  const weightData = all.buffer.slice(all.byteOffset, all.byteOffset + all.byteLength);
  return tfconv.loadGraphModel({
    load: async () => ({
      modelTopology: json.modelTopology, weightSpecs: specs, weightData,
      format: json.format, generatedBy: json.generatedBy, convertedBy: json.convertedBy,
      signature: json.signature, userDefinedMetadata: json.userDefinedMetadata,
    }),
  });
}

function windowOf(samples, start) {
  const input = new Float32Array(windowLength);
  for (let i = 0; i < windowLength; i++) {
    const s = start + i;
    if (s >= 0 && s < samples.length) input[i] = samples[s] / 32768;
  }
  return input;
}

function predict(model, input) {
  return tf.tidy(() => {
    const output = model.execute({ input_2: tf.tensor3d(input, [1, windowLength, 1]) }, 'Identity_1');
    if (output.shape[1] !== 172 || output.shape[2] !== 88) throw new Error(`unexpected output shape ${output.shape}`);
    return output.dataSync().slice();
  });
}

async function main() {
  await tf.setBackend('cpu');
  const model = await loadModel();
  const made = signals();

  if (timing > 0) {
    const input = windowOf(made.bass_melody, firstStart);
    predict(model, input);
    const started = process.hrtime.bigint();
    for (let i = 0; i < timing; i++) predict(model, input);
    const ms = Number(process.hrtime.bigint() - started) / 1e6 / timing;
    console.log(`tfjs-backend-cpu ${tf.version_core}: ${ms.toFixed(1)} ms per 43844-sample window (${timing} runs)`);
    return;
  }

  fs.mkdirSync(fixtureFolder, { recursive: true });
  const cases = { ...made, silence: new Int16Array(rate) };
  for (const [name, samples] of Object.entries(cases)) {
    if (name !== 'silence') fs.writeFileSync(path.join(fixtureFolder, `${name}.s16`), Buffer.from(samples.buffer));
    const windows = [];
    for (let start = firstStart; start < samples.length; start += step) windows.push(predict(model, windowOf(samples, start)));
    const out = new Float32Array(windows.length * 172 * 88);
    windows.forEach((w, i) => out.set(w, i * 172 * 88));
    fs.writeFileSync(path.join(fixtureFolder, `${name}.note.f32`), Buffer.from(out.buffer));
    console.log(`${name}: ${samples.length} samples, ${windows.length} windows`);
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
