// The KAZ player in a web page: opens a stream (drop, file picker or
// ?src=URL), has the worker decode its frames and shows them on the canvas at
// the pace of their frame times, looping as the player does.
//
// Keys: space plays and pauses; Left and Right arrows, "," and "." step one
// frame back and on; Up and Down pan a frame taller than the view, 16 lines a
// press as the player pans; P plays again from the first frame; X doubles;
// F goes full screen.

const panStep = 16;  // screen lines per Up or Down press
const keptTimings = 4000;  // shown frames remembered for the timing figures

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Player {
    constructor() {
        this.canvas = $('screen');
        this.context = this.canvas.getContext('2d');
        this.view = $('view');
        this.worker = new Worker(new URL('./decoder_worker.js', import.meta.url), {type: 'module'});
        this.waiting = new Map();  // request id -> resolve
        this.nextId = 0;
        this.stream = null;  // what the worker found in the file
        this.startTimes = [];  // ms from the first frame's start to each frame's
        this.index = -1;       // the frame on the canvas
        this.playing = false;
        this.loop = true;
        this.speed = 1;
        this.look = 'palette';
        this.doubled = false;
        this.verticalPan = 0;
        // Bumped by anything that makes frames being decoded or waited for stale.
        this.generation = 0;
        this.stats = {shown: [], late: 0, ended: null};
        this.ready = new Promise((resolve) => { this.onReady = resolve; });
        this.worker.onmessage = ({data}) => this.fromWorker(data);
        this.worker.onerror = (e) => this.say(`The decoder could not start: ${e.message || 'unknown error'}.`);
    }

    fromWorker(data) {
        if (data.type === 'ready') {
            this.onReady();
        } else if (data.type === 'error') {
            this.say(`The decoder failed: ${data.message}`);
            for (const resolve of this.waiting.values()) resolve({error: data.message});
            this.waiting.clear();
        } else {
            const resolve = this.waiting.get(data.id);
            this.waiting.delete(data.id);
            if (resolve) resolve(data);
        }
    }

    ask(message, transfer = []) {
        const id = ++this.nextId;
        return new Promise((resolve) => {
            this.waiting.set(id, resolve);
            this.worker.postMessage({...message, id}, transfer);
        });
    }

    say(text) {
        const m = $('message');
        m.textContent = text || '';
        m.hidden = !text;
        this.layout();
    }

    // Opens a stream file's bytes; plays it at once unless told otherwise.
    async open(buffer, name, {play = true} = {}) {
        await this.ready;
        this.pause();
        const generation = ++this.generation;
        const opened = await this.ask({type: 'open', buffer, name}, [buffer]);
        if (generation !== this.generation) return;
        this.stream = opened;
        this.startTimes = [];
        let t = 0;
        for (const f of opened.frames) {
            this.startTimes.push(t);
            t += f.frameTime;
        }
        this.totalTime = t;
        this.index = -1;
        this.stats = {shown: [], late: 0, ended: null};
        const n = opened.frames.length;
        $('scrubber').max = String(Math.max(0, n - 1));
        $('drop-hint').hidden = true;
        let text = opened.problem || '';
        if (opened.problem && opened.version) {
            text += n ? ` Playing the ${n} whole frame${n === 1 ? '' : 's'} before it.` : ' There is no whole frame to play.';
        } else if (!opened.problem && n === 0) {
            text = 'This stream holds no frame the player shows.';
        }
        this.say(text);
        document.title = `${name} - KAZ player`;
        if (n === 0) {
            this.canvas.width = this.canvas.height = 0;
            this.updateInfo();
            return;
        }
        await this.showFrame(0);
        if (play) this.play();
    }

    async openUrl(url) {
        try {
            const response = await fetch(url);
            if (!response.ok) throw new Error(`the server answered ${response.status} ${response.statusText}`);
            await this.open(await response.arrayBuffer(), decodeURIComponent(url.split('/').pop() || url));
        } catch (e) {
            this.say(`Cannot load ${url}: ${e.message}.`);
        }
    }

    frameCount() { return this.stream ? this.stream.frames.length : 0; }

    decode(frame) {
        return this.ask({type: 'decode', frame, look: this.look, doubled: this.doubled});
    }

    draw(decoded, frame, due) {
        const {width, height} = decoded;
        const reshaped = this.canvas.width !== width || this.canvas.height !== height;
        if (reshaped) {
            this.canvas.width = width;
            this.canvas.height = height;
        }
        this.context.putImageData(new ImageData(new Uint8ClampedArray(decoded.pixels), width, height), 0, 0);
        this.worker.postMessage({type: 'recycle', buffer: decoded.pixels}, [decoded.pixels]);
        this.index = frame;
        const now = performance.now();
        const shown = this.stats.shown;
        shown.push({frame, at: now, due});
        if (shown.length > keptTimings) shown.splice(0, shown.length - keptTimings);
        if (reshaped) this.layout();
        this.updateInfo();
    }

    // Shows one frame now (a step or a seek: one record decoded).
    async showFrame(frame) {
        const generation = this.generation;
        const decoded = await this.decode(frame);
        if (generation !== this.generation) return false;
        if (decoded.error) {
            this.say(`The file is damaged: ${decoded.error}.`);
            return false;
        }
        this.draw(decoded, frame, null);
        return true;
    }

    play() {
        if (!this.frameCount() || this.playing) return;
        this.playing = true;
        $('play').textContent = 'Pause';
        let first = this.index < 0 ? 0 : this.index + 1;
        if (first >= this.frameCount()) first = 0;
        this.run(++this.generation, first);
    }

    pause() {
        if (!this.playing) return;
        this.playing = false;
        ++this.generation;
        $('play').textContent = 'Play';
    }

    toggle() { this.playing ? this.pause() : this.play(); }

    // P: the stream again from its first frame.
    playAgain() {
        if (!this.frameCount()) return;
        this.pause();
        this.index = -1;
        this.play();
    }

    async step(by) {
        if (!this.frameCount()) return;
        this.pause();
        const n = this.frameCount();
        await this.showFrame(Math.min(n - 1, Math.max(0, this.index + by)));
    }

    async seek(frame) {
        const wasPlaying = this.playing;
        this.pause();
        if (await this.showFrame(frame) && wasPlaying) this.play();
    }

    // A change of look or size: the frame shown is drawn again in it, and a
    // play goes on from there at once.
    async restyle() {
        if (!this.frameCount() || this.index < 0) return;
        const wasPlaying = this.playing;
        this.pause();
        if (await this.showFrame(this.index) && wasPlaying) this.play();
    }

    // The play: every frame shown when its time comes, each frame's time
    // starting where the one before ended, so the times add up without gaps.
    // A frame that comes late is shown late and starts its time then; none is
    // passed over.  The next two frames are decoded while one is waited for.
    async run(generation, first) {
        const n = this.frameCount();
        const ahead = new Map();
        const want = (i) => {
            if (!ahead.has(i)) ahead.set(i, this.decode(i));
            return ahead.get(i);
        };
        let frame = first;
        let due = performance.now();
        let failures = 0;
        while (generation === this.generation) {
            const decoded = await want(frame);
            want((frame + 1) % n);
            want((frame + 2) % n);
            if (generation !== this.generation) return;
            ahead.delete(frame);
            const time = this.stream.frames[frame].frameTime / this.speed;
            if (decoded.error) {
                this.say(`The file is damaged: ${decoded.error}.`);
                if (++failures >= n) return this.pause();
            } else {
                failures = 0;
                const wait = due - performance.now();
                if (wait > 0) await sleep(wait);
                if (generation !== this.generation) return;
                this.draw(decoded, frame, due);
                const now = performance.now();
                if (now - due > time) ++this.stats.late;
                due = now - due > time ? now + time : due + time;
            }
            if (++frame === n) {
                if (!this.loop) {
                    const wait = due - performance.now();
                    if (wait > 0) await sleep(wait);
                    if (generation !== this.generation) return;
                    this.stats.ended = performance.now();
                    return this.pause();
                }
                frame = 0;
            }
        }
    }

    // Up and Down: as the player pans a frame taller than the screen, here
    // the view.  The pan is kept within the frame so every press moves it.
    pan(lines) {
        const reach = Math.max(0, this.canvas.height - this.viewLines);
        const half = Math.ceil(reach / 2);
        this.verticalPan = Math.max(-half, Math.min(half, this.verticalPan + lines));
        this.layout();
    }

    // The canvas scaled by the largest whole factor that fits the page; a
    // frame taller than the room left is shown at its own size, in a view of
    // what fits, placed as the player places it (centred, moved by the pan).
    layout() {
        const w = this.canvas.width, h = this.canvas.height;
        if (!w || !h) return;
        const others = ['message', 'controls', 'info', 'keys'].reduce((sum, id) => sum + $(id).offsetHeight, 0);
        const roomHeight = Math.max(64, window.innerHeight - others - 48);
        const roomWidth = Math.max(64, this.view.clientWidth);
        const scale = Math.max(1, Math.floor(Math.min(roomWidth / w, roomHeight / h)));
        this.scale = scale;
        this.viewLines = Math.min(h, Math.floor(roomHeight / scale));
        const centre = Math.floor((this.viewLines - h) / 2);
        const top = centre >= 0 ? centre : Math.max(this.viewLines - h, Math.min(0, centre + this.verticalPan));
        this.top = top;
        this.view.style.height = `${this.viewLines * scale}px`;
        this.canvas.style.width = `${w * scale}px`;
        this.canvas.style.height = `${h * scale}px`;
        this.canvas.style.top = `${top * scale}px`;
    }

    updateInfo() {
        const n = this.frameCount();
        const s = this.stream;
        const f = n && this.index >= 0 ? s.frames[this.index] : null;
        $('info-frame').textContent = f ? `${this.index + 1} of ${n}` : `- of ${n}`;
        $('info-time').textContent =
            f ? `${(this.startTimes[this.index] / 1000).toFixed(3)} s of ${(this.totalTime / 1000).toFixed(3)} s` : '-';
        $('info-size').textContent = f ? `${f.width} x ${f.height}` + (this.doubled ? ' (shown doubled)' : '') : '-';
        $('info-version').textContent = s && s.version ? s.version : '-';
        $('info-colour-mode').textContent = f ? String(f.colourMode) : '-';
        $('info-record').textContent = f ? `${f.length.toLocaleString('en')} bytes` : '-';
        if (f) $('scrubber').value = String(this.index);
    }

    saveFrame() {
        if (this.index < 0) return;
        const base = (this.stream.name || 'stream').replace(/\.[^.]*$/, '');
        this.canvas.toBlob((blob) => {
            const link = document.createElement('a');
            link.href = URL.createObjectURL(blob);
            link.download = `${base}-frame${String(this.index + 1).padStart(4, '0')}.png`;
            link.click();
            setTimeout(() => URL.revokeObjectURL(link.href), 1000);
        }, 'image/png');
    }

    fullScreen() {
        if (document.fullscreenElement) document.exitFullscreen();
        else $('player').requestFullscreen().catch(() => {});
    }

    // Frames per second of the decoder in the worker, for the benchmark.
    bench(look, doubled, count, toPixels = false) {
        return this.ask({type: 'bench', look, doubled, count, toPixels});
    }

    setLook(look) {
        this.look = look;
        $('look').value = look;
        return this.restyle();
    }

    setDoubled(doubled) {
        this.doubled = doubled;
        $('doubled').checked = doubled;
        return this.restyle();
    }
}

function wire(player) {
    $('play').onclick = () => player.toggle();
    $('back').onclick = () => player.step(-1);
    $('on').onclick = () => player.step(1);
    $('scrubber').oninput = (e) => player.seek(Number(e.target.value));
    $('loop').onchange = (e) => { player.loop = e.target.checked; };
    $('speed').onchange = (e) => { player.speed = Number(e.target.value); };
    $('look').onchange = (e) => player.setLook(e.target.value);
    $('doubled').onchange = (e) => player.setDoubled(e.target.checked);
    $('fullscreen').onclick = () => player.fullScreen();
    $('save').onclick = () => player.saveFrame();
    $('file').onchange = async (e) => {
        const file = e.target.files[0];
        if (file) await player.open(await file.arrayBuffer(), file.name);
    };
    window.addEventListener('resize', () => player.layout());
    document.addEventListener('fullscreenchange', () => player.layout());

    document.addEventListener('dragover', (e) => {
        e.preventDefault();
        player.view.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => player.view.classList.remove('dragging'));
    document.addEventListener('drop', async (e) => {
        e.preventDefault();
        player.view.classList.remove('dragging');
        const file = e.dataTransfer.files[0];
        if (file) await player.open(await file.arrayBuffer(), file.name);
    });

    const keys = {
        ' ': () => player.toggle(),
        ArrowLeft: () => player.step(-1), ',': () => player.step(-1),
        ArrowRight: () => player.step(1), '.': () => player.step(1),
        ArrowUp: () => player.pan(panStep), ArrowDown: () => player.pan(-panStep),
        p: () => player.playAgain(), P: () => player.playAgain(),
        x: () => player.setDoubled(!player.doubled), X: () => player.setDoubled(!player.doubled),
        f: () => player.fullScreen(), F: () => player.fullScreen(),
    };
    document.addEventListener('keydown', (e) => {
        if (e.ctrlKey || e.altKey || e.metaKey) return;
        // A list keeps its own keys; the file picker too.
        if (e.target instanceof HTMLSelectElement || (e.target instanceof HTMLInputElement && e.target.type === 'file')) {
            return;
        }
        const action = keys[e.key];
        if (!action) return;
        e.preventDefault();
        action();
    });
}

const player = new Player();
window.kazPlayer = player;
wire(player);
const src = new URLSearchParams(location.search).get('src');
if (src) player.openUrl(src);
