// The web page's decoder against the native build on the same frames: frames
// per second of the WebAssembly decoder in the page's worker (headless
// Chromium) for each look, the native stream_file_bench on the same stream,
// and a play of the stream at its frame times counting the frames that came
// too late.  Rounds of each are taken in turn and the best of each kept.
//
//   node web/tests/web_bench.mjs BUILD_WEB_DIR STREAM NATIVE_BENCH [PAGE_DIR...]
// PAGE_DIR: folders of BUILD_WEB_DIR holding a build of the page (default ".").
import {execFileSync, spawn} from 'node:child_process';
import {copyFileSync, mkdirSync} from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const [webDir, stream, nativeBench, ...pageDirs] = process.argv.slice(2);
if (!nativeBench) {
    console.error('usage: node web_bench.mjs BUILD_WEB_DIR STREAM NATIVE_BENCH [PAGE_DIR...]');
    process.exit(2);
}
if (pageDirs.length === 0) pageDirs.push('.');
mkdirSync(path.join(webDir, 'bench-data'), {recursive: true});
copyFileSync(stream, path.join(webDir, 'bench-data', 'stream.kaz'));

const looks = [['palette', false], ['grey', false], ['high_colour', false],
               ['palette', true], ['grey', true], ['high_colour', true]];
const lookName = ([look, doubled]) => look + (doubled ? '_x2' : '');
const decodeCount = Number(process.env.WEB_BENCH_FRAMES || 800);
const rounds = Number(process.env.WEB_BENCH_ROUNDS || 5);
const playFrames = Number(process.env.WEB_BENCH_PLAY_FRAMES || 300);

function native() {
    const out = execFileSync('taskset', ['-c', process.env.BENCH_CPU || '2', nativeBench, `--stream=${stream}`,
                                         '--benchmark_format=json', '--benchmark_min_time=0.3'],
                             {encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit']});
    const figures = {};
    for (const b of JSON.parse(out).benchmarks) figures[b.name.split('/').pop()] = b.frames_per_second;
    return figures;
}

const server = spawn('python3', [path.join(root, 'scripts/web_serve.py'), webDir, '0'],
                     {stdio: ['ignore', 'pipe', 'inherit']});
const base = await new Promise((resolve) => server.stdout.on('data', (d) => {
    const m = String(d).match(/http:\/\/\S+/);
    if (m) resolve(m[0]);
}));
const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-background-timer-throttling',
           '--disable-renderer-backgrounding'],
});

const best = {native: {}};
const keepBest = (table, figures) => {
    for (const [k, v] of Object.entries(figures)) table[k] = Math.max(table[k] || 0, v);
};
const plays = {};
try {
    const pages = {};
    for (const dir of pageDirs) {
        const page = await browser.newPage();
        await page.setViewport({width: 1400, height: 1100});
        await page.goto(new URL(`${dir}/index.html`, base).href);
        await page.waitForFunction(() => window.kazPlayer !== undefined);
        await page.evaluate(async () => {
            await kazPlayer.ready;
            const bytes = await (await fetch('/bench-data/stream.kaz')).arrayBuffer();
            await kazPlayer.open(bytes, 'stream.kaz', {play: false});
        });
        best[dir] = {};
        best[`${dir}+pixels`] = {};
        pages[dir] = page;
    }
    // Rounds of the native figures and each build's, one after another, so
    // that a busy spell of the machine falls on all of them alike.
    for (let round = 0; round < rounds; ++round) {
        keepBest(best.native, native());
        for (const dir of pageDirs) {
            for (const look of looks) {
                const decode = await pages[dir].evaluate((l, d, n) => kazPlayer.bench(l, d, n, false), ...look, decodeCount);
                const pixels = await pages[dir].evaluate((l, d, n) => kazPlayer.bench(l, d, n, true), ...look, decodeCount);
                keepBest(best[dir], {[lookName(look)]: decode.framesPerSecond});
                keepBest(best[`${dir}+pixels`], {[lookName(look)]: pixels.framesPerSecond});
            }
        }
    }
    for (const dir of pageDirs) {
        const page = pages[dir];
        // A play at the stream's own frame times, each look at normal size and doubled.
        plays[dir] = {};
        for (const look of looks) {
            const result = await page.evaluate(async (l, d, count) => {
                await kazPlayer.setLook(l);
                await kazPlayer.setDoubled(d);
                kazPlayer.stats = {shown: [], late: 0, ended: null};
                kazPlayer.playAgain();
                await new Promise((resolve) => {
                    const poll = () => kazPlayer.stats.shown.length >= count ? resolve() : setTimeout(poll, 50);
                    poll();
                });
                kazPlayer.pause();
                const shown = kazPlayer.stats.shown.slice(1, count);
                const lateness = shown.map((e) => e.at - e.due);
                const frameTime = kazPlayer.stream.frames[0].frameTime;
                return {late: kazPlayer.stats.late, frameTime, frames: shown.length,
                        worst: Math.max(...lateness), mean: lateness.reduce((a, b) => a + b, 0) / shown.length,
                        seconds: (shown[shown.length - 1].at - shown[0].at) / 1000};
            }, ...look, playFrames);
            plays[dir][lookName(look)] = result;
        }
        await page.close();
    }
} finally {
    await browser.close();
    server.kill();
}

console.log(`\nDecoding ${path.basename(stream)}: frames per second (best of ${rounds} rounds, taken in turn)`);
const header = ['look', 'native', ...pageDirs.flatMap((d) => [`wasm ${d}`, 'ratio', `+pixels`])];
console.log(header.map((h) => h.padStart(14)).join(''));
for (const look of looks) {
    const n = lookName(look);
    const row = [n, best.native[n].toFixed(0)];
    for (const d of pageDirs) {
        row.push(best[d][n].toFixed(0), (best[d][n] / best.native[n]).toFixed(2), best[`${d}+pixels`][n].toFixed(0));
    }
    console.log(row.map((c) => String(c).padStart(14)).join(''));
}
for (const d of pageDirs) {
    console.log(`\nPlaying at the stream's frame times (${d}): frames shown after their own time had run out`);
    for (const [n, p] of Object.entries(plays[d])) {
        console.log(`  ${n.padEnd(15)} ${p.frames} frames of ${p.frameTime} ms in ${p.seconds.toFixed(2)} s: ` +
                    `${p.late} late, lateness mean ${p.mean.toFixed(2)} ms, worst ${p.worst.toFixed(2)} ms`);
    }
}
