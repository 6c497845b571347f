// The page's decoder, off the main thread: holds the stream file in the
// WebAssembly decoder's memory, finds its records and decodes one frame at a
// time into canvas pixels, which it hands over to the page.
//
// Messages in:  {type: 'open', buffer, name}
//               {type: 'decode', id, frame, look, doubled}
//               {type: 'bench', look, doubled, count, toPixels}
//               {type: 'recycle', buffer}: a frame's pixels, drawn, to fill again
// Messages out: {type: 'opened', ...}, {type: 'frame', ...}, {type: 'bench', ...}, {type: 'error', message}
import createKazDecoder from './kaz_decoder.mjs';
import {knownVersions, walkStream} from './stream_walk.js';

const looks = {palette: 0, grey: 1, high_colour: 2};
// The decoder's statuses other than a drawn frame, as the page words them.
const statusText = {
    1: 'its colour mode makes the player pass over it',
    2: 'its record is too short to hold a frame header',
    3: 'its frame is too large to decode',
    4: 'the stream has no version the decoder knows',
};

const kaz = await createKazDecoder({locateFile: (path) => new URL(path, import.meta.url).href});
const player = kaz._kaz_create();
let frames = [];
// Pixel buffers the page has drawn and handed back, reused so that a play
// allocates none per frame.
const spare = [];
const spareLimit = 6;

function open({id, buffer, name}) {
    const bytes = new Uint8Array(buffer);
    const at = kaz._kaz_file_buffer(player, bytes.length);
    kaz.HEAPU8.set(bytes, at);
    const walk = walkStream(bytes);
    frames = [];
    let skipped = 0;
    if (walk.version !== 0 && kaz._kaz_set_version(player, walk.version)) {
        for (const record of walk.records) {
            const h = kaz._kaz_read_header(player, record.offset) >>> 2;
            const header = kaz.HEAPU32.subarray(h, h + 4);
            if (header[0] >= 3) {
                ++skipped;
                continue;
            }
            frames.push({offset: record.offset, length: record.length, colourMode: header[0],
                         frameTime: header[1], width: header[2], height: header[3]});
        }
    }
    postMessage({type: 'opened', id, name, size: bytes.length, version: knownVersions.get(walk.version) || '',
                 frames, skipped, problem: walk.problem});
}

function decodeFrame(index, look, doubled, toPixels) {
    const f = frames[index];
    return kaz._kaz_decode(player, f.offset, f.length, looks[look], doubled ? 1 : 0, toPixels ? 1 : 0);
}

function decode({id, frame, look, doubled}) {
    if (frame < 0 || frame >= frames.length) {
        postMessage({type: 'frame', id, frame, error: `there is no frame ${frame + 1}`});
        return;
    }
    const status = decodeFrame(frame, look, doubled, true);
    if (status !== 0) {
        postMessage({type: 'frame', id, frame, error: `frame ${frame + 1} cannot be shown: ${statusText[status]}`});
        return;
    }
    const width = kaz._kaz_width(player), height = kaz._kaz_height(player);
    const at = kaz._kaz_pixels(player);
    // A copy out of the decoder's memory, handed over without another copy.
    const size = width * height * 4;
    const reuse = spare.findIndex((b) => b.byteLength === size);
    const pixels = reuse >= 0 ? spare.splice(reuse, 1)[0] : new ArrayBuffer(size);
    new Uint8Array(pixels).set(kaz.HEAPU8.subarray(at, at + size));
    postMessage({type: 'frame', id, frame, width, height, pixels}, [pixels]);
}

// Frames per second of the decoder alone, every frame of the stream in turn.
function bench({id, look, doubled, count, toPixels}) {
    for (let i = 0; i < Math.min(count, frames.length); ++i) decodeFrame(i, look, doubled, toPixels);  // warm up
    const start = performance.now();
    for (let i = 0; i < count; ++i) decodeFrame(i % frames.length, look, doubled, toPixels);
    const ms = performance.now() - start;
    postMessage({type: 'bench', id, look, doubled, count, ms, framesPerSecond: count * 1000 / ms});
}

onmessage = ({data}) => {
    try {
        if (data.type === 'open') open(data);
        else if (data.type === 'decode') decode(data);
        else if (data.type === 'bench') bench(data);
        else if (data.type === 'recycle') {
            spare.push(data.buffer);
            if (spare.length > spareLimit) spare.shift();
        }
    } catch (e) {
        postMessage({type: 'error', message: String(e && e.message || e)});
    }
};
postMessage({type: 'ready'});
