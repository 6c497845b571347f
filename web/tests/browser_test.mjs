// Tests of the web player in headless Chromium: the canvas against kazframes'
// pictures in every look, the controls and keys, damaged and foreign files,
// the pacing of a play.  The page is served by the project's own server,
// started here on a free port of this machine.
//
//   node web/tests/browser_test.mjs BUILD_WEB_DIR
// (scripts/web_test.sh makes the streams and pictures in BUILD_WEB_DIR/test-data.)
import {spawn} from 'node:child_process';
import {readFileSync, readdirSync} from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';

import {readPng} from './png_read.mjs';
import {walkStream} from '../stream_walk.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const webDir = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const data = path.join(webDir, 'test-data');

// --- a small runner: named tests, one after another, a closing count -------
const tests = [];
const test = (name, body) => tests.push({name, body});
function check(condition, message) {
    if (!condition) throw new Error(message);
}
function near(actual, expected, tolerance, what) {
    check(Math.abs(actual - expected) <= tolerance, `${what}: ${actual.toFixed(1)}, expected ${expected} +- ${tolerance}`);
}

// --- the server and the browser --------------------------------------------
async function startServer() {
    const server = spawn('python3', [path.join(root, 'scripts/web_serve.py'), webDir, '0'],
                         {stdio: ['ignore', 'pipe', 'inherit']});
    const url = await new Promise((resolve, reject) => {
        server.stdout.on('data', (d) => {
            const m = String(d).match(/http:\/\/\S+/);
            if (m) resolve(m[0]);
        });
        server.on('exit', (code) => reject(new Error(`the server ended with ${code}`)));
        setTimeout(() => reject(new Error('the server did not start')), 10000);
    });
    return {server, url};
}

let browser, base;

async function newPage(query = '', viewport = {width: 1000, height: 800}) {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.errors = errors;
    await page.setViewport(viewport);
    await page.goto(`${base}index.html${query}`);
    await page.waitForFunction(() => window.kazPlayer !== undefined);
    await page.evaluate(() => kazPlayer.ready);
    return page;
}

// Opens a stream of test-data in the page, paused on its first frame.
async function openStream(page, name, options = {play: false}) {
    await page.evaluate(async (name, options) => {
        const bytes = await (await fetch(`test-data/${name}`)).arrayBuffer();
        await kazPlayer.open(bytes, name, options);
    }, name, options);
}

async function openBytes(page, bytes, name) {
    await page.evaluate(async (b64, name) => {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        await kazPlayer.open(bytes.buffer, name, {play: false});
    }, Buffer.from(bytes).toString('base64'), name);
}

const state = (page) => page.evaluate(() => ({
    index: kazPlayer.index, playing: kazPlayer.playing, doubled: kazPlayer.doubled,
    frames: kazPlayer.frameCount(), width: kazPlayer.canvas.width, height: kazPlayer.canvas.height,
    top: kazPlayer.top, shown: kazPlayer.stats.shown.length,
    message: document.getElementById('message').hidden ? '' : document.getElementById('message').textContent,
}));

async function canvasPixels(page) {
    const b64 = await page.evaluate(() => {
        const c = kazPlayer.canvas;
        const rgba = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let s = '';
        for (let i = 0; i < rgba.length; i += 0x8000) s += String.fromCharCode(...rgba.subarray(i, i + 0x8000));
        return btoa(s);
    });
    return Buffer.from(b64, 'base64');
}

// The canvas against kazframes' picture: every pixel's red, green and blue equal.
async function checkFrame(page, pngPath, what) {
    const png = readPng(readFileSync(pngPath));
    const rgba = await canvasPixels(page);
    const {width, height} = await state(page);
    check(width === png.width && height === png.height,
          `${what}: canvas ${width} x ${height}, picture ${png.width} x ${png.height}`);
    for (let i = 0, j = 0; j < png.rgb.length; i += 4, j += 3) {
        if (rgba[i] !== png.rgb[j] || rgba[i + 1] !== png.rgb[j + 1] || rgba[i + 2] !== png.rgb[j + 2] ||
            rgba[i + 3] !== 255) {
            const p = j / 3;
            throw new Error(`${what}: pixel (${p % width}, ${Math.floor(p / width)}) is ` +
                            `${[...rgba.subarray(i, i + 4)]}, kazframes has ${[...png.rgb.subarray(j, j + 3)]}`);
        }
    }
}

const pictures = (name) => readdirSync(path.join(data, name)).filter((f) => f.endsWith('.png')).sort();
const waitFor = (page, fn, ...args) => page.waitForFunction(fn, {timeout: 15000}, ...args);

// --- the record walk --------------------------------------------------------
const sample = readFileSync(path.join(data, 'sample.kaz'));
const sampleRecords = walkStream(sample).records;

test('record walk: a sound stream, cut, marked wrong, trailer wrong, foreign', () => {
    const whole = walkStream(sample);
    check(whole.problem === null && whole.version === 0x30 && whole.records.length === 6, 'the sound stream');
    const third = sampleRecords[2];
    const cases = [
        ['cut inside the third record', sample.subarray(0, third.offset + 100), 2, /cut short/],
        ['cut inside the third record\'s start', sample.subarray(0, third.offset + 5), 2, /no whole record start/],
        ['third record without its mark', Buffer.from(sample).fill(0x20, third.offset, third.offset + 1), 2,
         /"KAZ" mark/],
        ['third record too short', (() => { const b = Buffer.from(sample); b.writeUInt32LE(12, third.offset + 4);
                                            return b; })(), 2, /below the 24 bytes/],
        ['third trailer wrong', (() => { const b = Buffer.from(sample);
                                         b.writeUInt32LE(7, third.offset + third.length - 4); return b; })(), 2,
         /trailer 7 does not repeat/],
    ];
    for (const [what, bytes, whole, pattern] of cases) {
        const w = walkStream(new Uint8Array(bytes));
        check(w.records.length === whole && pattern.test(w.problem || ''), `${what}: ${w.records.length} records, "${w.problem}"`);
        check(w.problem.includes(`byte ${third.offset} (record 3)`), `${what}: where: "${w.problem}"`);
    }
    const foreign = [Buffer.from('\x89PNG\r\n\x1a\nnot a stream'), Buffer.alloc(0), Buffer.from('KAZ!\x18\0\0\0')];
    for (const bytes of foreign) {
        const w = walkStream(new Uint8Array(bytes));
        check(w.version === 0 && w.records.length === 0 && /not a KAZ stream|version byte 21h/.test(w.problem),
              `foreign: "${w.problem}"`);
    }
});

// --- pixels -----------------------------------------------------------------
test('canvas pixels equal kazframes in every look, normal and doubled', async () => {
    const page = await newPage();
    for (const stream of ['sample', 'sample_bw']) {
        await openStream(page, `${stream}.kaz`);
        for (const look of ['palette', 'grey', 'high_colour']) {
            for (const doubled of [false, true]) {
                await page.evaluate((look, doubled) => Promise.all([kazPlayer.setLook(look), kazPlayer.setDoubled(doubled)]),
                                    look, doubled);
                const dir = `${stream}-${look}${doubled ? '-x2' : ''}`;
                const files = pictures(dir);
                check(files.length === (await state(page)).frames, `${dir}: ${files.length} pictures`);
                // Out of order, so each frame is a seek from another.
                for (const f of [files.length - 1, 0, 1, Math.floor(files.length / 2)]) {
                    await page.evaluate((f) => kazPlayer.seek(f), f);
                    await checkFrame(page, path.join(data, dir, files[f]), `${dir} frame ${f + 1}`);
                }
            }
        }
    }
    check(page.errors.length === 0, `page errors: ${page.errors}`);
    await page.close();
});

// --- controls and keys ------------------------------------------------------
test('play, pause, step, seek and the keys', async () => {
    const page = await newPage();
    await openStream(page, 'sample.kaz');
    let s = await state(page);
    check(s.index === 0 && !s.playing && s.frames === 6, `opened: ${JSON.stringify(s)}`);
    check((await page.$eval('#info-frame', (e) => e.textContent)) === '1 of 6', 'info: frame');
    check((await page.$eval('#info-version', (e) => e.textContent)) === '3.0', 'info: version');
    check((await page.$eval('#info-record', (e) => e.textContent)) === `${sampleRecords[0].length.toLocaleString('en')} bytes`,
          'info: record bytes');

    await page.keyboard.press('Space');
    await waitFor(page, () => kazPlayer.stats.shown.length >= 8);
    await page.keyboard.press('Space');
    s = await state(page);
    check(!s.playing, 'space pauses');
    await new Promise((r) => setTimeout(r, 200));
    check((await state(page)).index === s.index && (await state(page)).shown === s.shown, 'paused: no frame shown');

    // Space on a focused button toggles once, not once more as the button's click.
    await page.click('#play');
    await waitFor(page, () => kazPlayer.playing);
    await page.keyboard.press('Space');
    await new Promise((r) => setTimeout(r, 100));
    check(!(await state(page)).playing, 'space with the play button focused pauses');

    await page.evaluate(() => kazPlayer.seek(2));
    const steps = [['Period', 3], ['Period', 4], ['Comma', 3], ['ArrowRight', 4], ['ArrowRight', 5],
                   ['ArrowRight', 5], ['ArrowLeft', 4]];
    for (const [key, expected] of steps) {
        await page.keyboard.press(key);
        await waitFor(page, (e) => kazPlayer.index === e, expected).catch(() => {
            throw new Error(`${key}: frame ${kazPlayer.index}, expected ${expected}`);
        });
    }

    // The scrubber seeks.
    await page.$eval('#scrubber', (e) => { e.value = '1'; e.dispatchEvent(new Event('input')); });
    await waitFor(page, () => kazPlayer.index === 1);
    check((await page.$eval('#info-time', (e) => e.textContent)).startsWith('0.040 s of 0.240 s'), 'info: time');

    // P plays again from the first frame.
    await page.evaluate(() => kazPlayer.seek(4));
    const before = (await state(page)).shown;
    await page.keyboard.press('p');
    await waitFor(page, (n) => kazPlayer.stats.shown.length > n, before);
    check(await page.evaluate((n) => kazPlayer.stats.shown[n].frame === 0 && kazPlayer.playing, before), 'P: frame 1 next');

    // X doubles and undoubles, playing or not.
    await page.keyboard.press('x');
    await waitFor(page, () => kazPlayer.canvas.width === 320 && kazPlayer.canvas.height === 240);
    check(await page.$eval('#doubled', (e) => e.checked), 'X: the box is ticked');
    await page.keyboard.press('Space');
    await page.keyboard.press('X');
    await waitFor(page, () => kazPlayer.canvas.width === 160 && !kazPlayer.doubled);

    // Loop off: the play ends on the last frame, after its time.
    await page.$eval('#loop', (e) => { e.checked = false; e.dispatchEvent(new Event('change')); });
    await page.evaluate(() => kazPlayer.seek(3));
    await page.keyboard.press('Space');
    await waitFor(page, () => !kazPlayer.playing);
    s = await state(page);
    check(s.index === 5, `loop off: ended on frame ${s.index + 1}`);

    // The canvas is scaled by a whole factor.
    const scale = await page.$eval('#screen', (e) => e.getBoundingClientRect().width / e.width);
    check(Number.isInteger(scale) && scale >= 2, `scale ${scale}`);
    check(page.errors.length === 0, `page errors: ${page.errors}`);
    await page.close();
});

test('Up and Down pan a frame taller than the view; Left and Right still step', async () => {
    const page = await newPage('', {width: 900, height: 420});
    await openStream(page, 'tall.kaz');
    let s = await state(page);
    const viewLines = await page.evaluate(() => kazPlayer.viewLines);
    check(viewLines < 480 && s.height === 480, `view ${viewLines} lines`);
    const centre = Math.floor((viewLines - 480) / 2);
    check(s.top === centre, `centred: top ${s.top}, expected ${centre}`);
    await page.keyboard.press('ArrowUp');
    check((await state(page)).top === centre + 16, 'Up shows 16 lines more of the top');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    check((await state(page)).top === centre - 16, 'Down shows 16 lines more of the bottom');
    for (let i = 0; i < 40; ++i) await page.keyboard.press('ArrowUp');
    check((await state(page)).top === 0, 'the top stops at the frame\'s top');
    await page.keyboard.press('ArrowDown');
    check((await state(page)).top < 0, 'one Down moves it again');
    await page.keyboard.press('ArrowRight');
    await waitFor(page, () => kazPlayer.index === 1);
    await page.close();
});

test('file picker, drop and ?src= open a stream; save writes a PNG of the frame; F goes full screen', async () => {
    const page = await newPage('?src=test-data/sample.kaz');
    await waitFor(page, () => kazPlayer.frameCount() === 6 && kazPlayer.playing);
    await page.keyboard.press('Space');

    const input = await page.$('#file');
    await input.uploadFile(path.join(data, 'tall.kaz'));
    await waitFor(page, () => kazPlayer.canvas.height === 480);

    await page.evaluate(async () => {
        const bytes = await (await fetch('test-data/sample_bw.kaz')).arrayBuffer();
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], 'dropped.kaz'));
        document.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    });
    await waitFor(page, () => kazPlayer.stream && kazPlayer.stream.name === 'dropped.kaz' && kazPlayer.canvas.width === 96);
    await page.keyboard.press('Space');
    await page.evaluate(() => kazPlayer.seek(1));

    const saved = await page.evaluate(() => new Promise((resolve) => {
        HTMLAnchorElement.prototype.click = async function () {
            const bytes = new Uint8Array(await (await fetch(this.href)).arrayBuffer());
            resolve({name: this.download, bytes: Array.from(bytes)});
        };
        document.getElementById('save').click();
    }));
    check(saved.name === 'dropped-frame0002.png', `saved as ${saved.name}`);
    await page.keyboard.press('f');
    await waitFor(page, () => document.fullscreenElement && document.fullscreenElement.id === 'player');
    await page.keyboard.press('f');
    await waitFor(page, () => !document.fullscreenElement);
    const png = readPng(Buffer.from(saved.bytes));
    check(png.width === 96 && png.height === 64, `saved ${png.width} x ${png.height}`);
    const expected = readPng(readFileSync(path.join(data, 'sample_bw-palette', pictures('sample_bw-palette')[1])));
    check(Buffer.compare(Buffer.from(png.rgb), Buffer.from(expected.rgb)) === 0, 'the saved frame is kazframes\' frame 2');
    check(page.errors.length === 0, `page errors: ${page.errors}`);
    await page.close();
});

// --- damaged and foreign files ----------------------------------------------
test('a damaged stream: a clear message, and every whole frame plays', async () => {
    const page = await newPage();
    const fourth = sampleRecords[3];
    await openBytes(page, sample.subarray(0, fourth.offset + 300), 'cut.kaz');
    let s = await state(page);
    check(s.frames === 3, `${s.frames} frames`);
    check(/damaged at byte \d+ \(record 4\).*cut short.*Playing the 3 whole frames/.test(s.message), `message: "${s.message}"`);
    const files = pictures('sample-palette');
    for (let f = 0; f < 3; ++f) {
        await page.evaluate((f) => kazPlayer.seek(f), f);
        await checkFrame(page, path.join(data, 'sample-palette', files[f]), `cut.kaz frame ${f + 1}`);
    }
    // Played, it loops over its three whole frames.
    await page.keyboard.press('Space');
    await waitFor(page, () => kazPlayer.stats.shown.length >= 8);
    check(await page.evaluate(() => kazPlayer.stats.shown.every((e) => e.frame < 3)), 'only whole frames shown');

    // A frame whose record is whole but whose bitstream is garbage still
    // decodes to something, without harm to the page.
    const garbled = Buffer.from(sample);
    for (let i = sampleRecords[1].offset + 30; i < sampleRecords[1].offset + sampleRecords[1].length - 4; ++i) {
        garbled[i] = (i * 37) & 0xff;
    }
    await openBytes(page, garbled, 'garbled.kaz');
    await page.evaluate(() => kazPlayer.seek(1));
    await page.evaluate(() => kazPlayer.seek(2));
    await checkFrame(page, path.join(data, 'sample-palette', files[2]), 'the frame after a garbled one');

    // A record of colour mode 3 is passed over, as the player passes over it.
    const passed = Buffer.from(sample);
    passed.writeUInt16LE(3, sampleRecords[1].offset + 8);
    await openBytes(page, passed, 'passed.kaz');
    s = await state(page);
    check(s.frames === 5 && s.message === '', `colour mode 3: ${s.frames} frames, "${s.message}"`);
    await page.evaluate(() => kazPlayer.seek(1));
    await checkFrame(page, path.join(data, 'sample-palette', files[2]), 'the frame after a passed-over record');

    await openBytes(page, readFileSync(path.join(data, 'sample-palette', files[0])), 'picture.png');
    s = await state(page);
    check(s.frames === 0 && /not a KAZ stream/.test(s.message), `foreign: ${s.frames} frames, "${s.message}"`);
    check(page.errors.length === 0, `page errors: ${page.errors}`);
    await page.close();
});

// --- pacing -----------------------------------------------------------------
test('50 frames of 40 ms play in 2 s (within 5 %), and in 1 s at speed 2', async () => {
    const page = await newPage();
    await openStream(page, 'timing.kaz');
    for (const [speed, expected] of [[1, 2000], [2, 1000]]) {
        await page.evaluate((speed) => {
            kazPlayer.speed = speed;
            kazPlayer.stats.shown.length = 0;
            kazPlayer.playAgain();
        }, speed);
        // From the first frame's start to the same frame's start in the next loop.
        await waitFor(page, () => kazPlayer.stats.shown.filter((e) => e.frame === 0).length >= 2);
        const shown = await page.evaluate(() => kazPlayer.stats.shown);
        await page.keyboard.press('Space');
        const starts = shown.filter((e) => e.frame === 0).map((e) => e.at);
        const count = shown.findIndex((e, i) => i > 0 && e.frame === 0);
        check(count === 50, `${count} frames in the loop`);
        near(starts[1] - starts[0], expected, expected * 0.05, `speed ${speed}: a loop`);
    }
    await page.close();
});

test('screenshot of the page playing a stream (kept in test-artefacts)', async () => {
    const page = await newPage('?src=test-data/sample.kaz', {width: 800, height: 600});
    await waitFor(page, () => kazPlayer.stats.shown.length >= 4);
    const file = path.join(webDir, 'test-artefacts', 'page_playing.png');
    await page.screenshot({path: file});
    const png = readPng(readFileSync(file));
    check(png.width === 800 && png.height === 600, 'screenshot size');
    check((await state(page)).playing, 'still playing');
    await page.close();
});

// --- run --------------------------------------------------------------------
const {server, url} = await startServer();
base = url;
let passed = 0, failed = 0;
try {
    browser = await puppeteer.launch({
        executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-background-timer-throttling',
               '--disable-renderer-backgrounding'],
    });
    for (const t of tests) {
        const start = Date.now();
        try {
            await t.body();
            ++passed;
            console.log(`ok   ${t.name} (${Date.now() - start} ms)`);
        } catch (e) {
            ++failed;
            console.log(`FAIL ${t.name}: ${e.message}`);
        }
    }
} finally {
    if (browser) await browser.close();
    server.kill();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
