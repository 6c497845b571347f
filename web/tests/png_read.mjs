// Reads the PNG pictures the tests compare: 8 bits per sample, RGB, RGBA or
// a palette, not interlaced (what kazframes, the page and the browser's
// screenshots write).  Returns {width, height, rgb} with the alpha dropped.
import {inflateSync} from 'node:zlib';

export function readPng(file) {
    if (file.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG picture');
    let at = 8, width = 0, height = 0, channels = 0, palette = null, indexed = false;
    const idat = [];
    while (at < file.length) {
        const length = file.readUInt32BE(at);
        const type = file.toString('latin1', at + 4, at + 8);
        const body = file.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const [depth, colour, , , interlace] = body.subarray(8, 13);
            channels = {2: 3, 3: 1, 6: 4}[colour];
            indexed = colour === 3;
            if (depth !== 8 || !channels || interlace !== 0) throw new Error('a PNG of a kind not read here');
        } else if (type === 'PLTE') {
            palette = body;
        } else if (type === 'IDAT') {
            idat.push(body);
        }
        at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(idat));
    const stride = width * channels;
    const pixels = new Uint8Array(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const out = y * stride;
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? pixels[out + x - channels] : 0;
            const b = y > 0 ? pixels[out - stride + x] : 0;
            const c = x >= channels && y > 0 ? pixels[out - stride + x - channels] : 0;
            let value = line[x];
            if (filter === 1) value += a;
            else if (filter === 2) value += b;
            else if (filter === 3) value += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            pixels[out + x] = value & 0xff;
        }
    }
    if (indexed) {
        if (!palette) throw new Error('a palette PNG without its palette');
        const rgb = new Uint8Array(width * height * 3);
        for (let i = 0; i < pixels.length; ++i) {
            const entry = pixels[i] * 3;
            if (entry + 3 > palette.length) throw new Error('a PNG pixel beyond its palette');
            rgb.set(palette.subarray(entry, entry + 3), i * 3);
        }
        return {width, height, rgb};
    }
    if (channels === 3) return {width, height, rgb: pixels};
    const rgb = new Uint8Array(width * height * 3);
    for (let i = 0, j = 0; i < pixels.length; i += 4, j += 3) rgb.set(pixels.subarray(i, i + 3), j);
    return {width, height, rgb};
}
