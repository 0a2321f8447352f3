// The browser page's figures in Debian's headless Chromium (bench/web-bench runs this): the page ready from disk,
// one output and one minute of recording in WebAssembly against the same work natively (web_counterpart), taken
// alternately in one run, and the page's size.
// usage: node bench/web_bench.mjs PAGE_DIR WEB_COUNTERPART ROUNDS
import {execFileSync} from "node:child_process";
import {mkdtempSync, readFileSync, readdirSync, rmSync, statSync} from "node:fs";
import {createRequire} from "node:module";
import {loadavg, tmpdir} from "node:os";
import {dirname, join} from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";
import {gzipSync} from "node:zlib";

const [pageDir, counterpart, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 21);
const top = dirname(dirname(fileURLToPath(import.meta.url)));
// puppeteer-core as the page's tests install it from their lock file.
const puppeteer = createRequire(join(top, "tests/web/package.json"))("puppeteer-core");
const chromium = process.env.VELMAR_CHROMIUM || "/usr/bin/chromium";
const pagePath = join(pageDir, "velmar-programmer.html");
const pageUrl = pathToFileURL(pagePath).href;
const work = mkdtempSync(join(tmpdir(), "velmar-web-bench-"));

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(value < 10 ? 2 : 1)} ms`;
const native = (...args) => execFileSync(counterpart, args, {encoding: "utf8"}).trim().split("\n");

const loadBefore = loadavg()[0];
const browser = await puppeteer.launch({executablePath: chromium, headless: true,
    args: ["--no-sandbox", "--allow-file-access-from-files"]});
try {
    // Page ready: a new tab opens the file each time (the browser itself is already running).
    const ready = [], painted = [];
    for (let round = 0; round < rounds; ++round) {
        const page = await browser.newPage();
        await page.goto(pageUrl);
        const times = await page.evaluate(async () => {
            await window.velmarPage.ready;
            while (window.velmarPage.paintedAt === null) {
                await new Promise((resolve) => setTimeout(resolve, 5));
            }
            return [window.velmarPage.readyAt, window.velmarPage.paintedAt];
        });
        ready.push(times[0]);
        painted.push(times[1]);
        await page.close();
    }
    console.log(`page ready from disk (core loaded, panel built): median ${ms(median(ready))}, ` +
                `slowest ${ms(Math.max(...ready))}`);
    console.log(`first paint with the core loaded:                median ${ms(median(painted))}, ` +
                `slowest ${ms(Math.max(...painted))}, first tab ${ms(painted[0])} (${rounds} tabs)`);

    // One output and one minute of decoding, WebAssembly and native alternately.
    const minute = join(work, "minute.f32");
    native("minute", minute);
    const page = await browser.newPage();
    await page.goto(pageUrl);
    await page.evaluate(() => window.velmarPage.ready);
    await page.evaluate((base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        window.benchMinute = new Float32Array(bytes.buffer);
    }, readFileSync(minute).toString("base64"));
    const perBatch = 10;
    const wasmOutput = [], nativeOutput = [], wasmDecode = [], nativeDecode = [];
    let wasmFrames = 0, nativeFrames = 0;
    for (let round = 0; round < rounds; ++round) {
        nativeOutput.push(Number(native("output", "1", String(perBatch))[0]));
        // As the page's output does, through its bindings: frame, signal, both files' bytes.
        wasmOutput.push(await page.evaluate((perBatch) => {
            const core = window.velmarPage.core;
            const panel = window.velmarPage.panelValues();
            const output = new core.Output();
            const start = performance.now();
            for (let n = 0; n < perBatch; ++n) {
                output.make(panel, true, core.startFilterCoefficient);
            }
            const each = (performance.now() - start) / perBatch;
            output.delete();
            return each;
        }, perBatch));
        const decoded = native("decode", minute, "1");
        nativeDecode.push(Number(decoded[0]));
        nativeFrames = Number(decoded[1].split(" ")[1]);
        // As the page decodes a dropped recording, less the browser's own decoding of the file's format.
        const wasm = await page.evaluate(() => {
            const core = window.velmarPage.core;
            const samples = window.benchMinute;
            const start = performance.now();
            const decoder = new core.Decoder(1);
            let frames = [];
            for (let offset = 0; offset < samples.length; offset += core.sampleRate) {
                decoder.push([samples.subarray(offset, Math.min(offset + core.sampleRate, samples.length))]);
                frames = frames.concat(decoder.takeFrames());
            }
            decoder.finish();
            frames = frames.concat(decoder.takeFrames());
            decoder.delete();
            return [performance.now() - start, frames.filter((frame) => frame.checkGood).length];
        });
        wasmDecode.push(wasm[0]);
        wasmFrames = wasm[1];
    }
    await page.close();
    const report = (what, wasm, nat, goal) => {
        const ratio = median(wasm) / median(nat);
        console.log(`${what}: WebAssembly median ${ms(median(wasm))}, native ${ms(median(nat))}, ` +
                    `ratio ${ratio.toFixed(2)} (goal ${goal}x)`);
    };
    report(`one output (frame, signal, _qq.wav and 9_fmsig.h bytes; ${rounds} x ${perBatch})`, wasmOutput,
           nativeOutput, 3);
    report(`one minute decoded (12 transmissions at 12 dB; ${rounds} runs)`, wasmDecode, nativeDecode, 4);
    console.log(`good frames found: WebAssembly ${wasmFrames}, native ${nativeFrames}`);
} finally {
    await browser.close();
    rmSync(work, {recursive: true, force: true});
}

// Size: the single file that opens from disk, and all that a server serves.
const kib = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`;
const html = readFileSync(pagePath);
let served = 0;
for (const name of readdirSync(pageDir)) {
    served += statSync(join(pageDir, name)).size;
}
console.log(`size: velmar-programmer.html ${kib(html.length)} (${kib(gzipSync(html, {level: 9}).length)} gzipped), ` +
            `all served files ${kib(served)} (${readdirSync(pageDir).length} files)`);
console.log(`load average (1 min): ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after, ` +
            `on ${(await import("node:os")).cpus().length} cores`);
