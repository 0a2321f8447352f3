// The browser page in Debian's headless Chromium: its frames, files, sound, sets, decoder and keying against
// velmar-signal. usage: VELMAR_PAGE=.../velmar-programmer.html VELMAR_SIGNAL=.../velmar-signal node --test
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {execFileSync} from "node:child_process";
import {mkdirSync, mkdtempSync, readFileSync, writeFileSync, rmSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {pathToFileURL} from "node:url";
import puppeteer from "puppeteer-core";

const pagePath = process.env.VELMAR_PAGE;
const signalTool = process.env.VELMAR_SIGNAL;
const chromium = process.env.VELMAR_CHROMIUM || "/usr/bin/chromium";
const pageUrl = pathToFileURL(pagePath).href;
const work = mkdtempSync(join(tmpdir(), "velmar-page-"));

function signal(...args) {
    return execFileSync(signalTool, args, {cwd: work, encoding: "utf8"});
}

// Both files of generate in a new folder; returns the folder.
function generate(dir, ...options) {
    mkdirSync(dir, {recursive: true});
    signal("generate", "--dir", dir, ...options);
    return dir;
}

// A recording for the fake capture device: the signal of the start values, then a second of silence.
const captureDir = join(work, "capture");
generate(captureDir, "--max-active", "99");
const captureFile = join(captureDir, "_qq.wav");

let browser;
before(async () => {
    browser = await puppeteer.launch({
        executablePath: chromium,
        headless: true,
        args: ["--no-sandbox", "--autoplay-policy=no-user-gesture-required", "--use-fake-ui-for-media-stream",
               "--use-fake-device-for-media-stream", `--use-file-for-fake-audio-capture=${captureFile}`,
               "--allow-file-access-from-files"],
    });
});
after(async () => {
    await browser?.close();
    rmSync(work, {recursive: true, force: true});
});

async function openPage(beforeLoad) {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    if (beforeLoad) {
        await page.evaluateOnNewDocument(beforeLoad);
    }
    await page.goto(pageUrl);
    // Clicks go by position: the row of output devices, which appears once they are listed, must be in place.
    await page.evaluate(async () => {
        await window.velmarPage.ready;
        await window.velmarPage.devicesListed;
    });
    page.errors = errors;
    return page;
}

// Types the panel's values (as text, so a value outside the range or no number at all is possible) and the gates.
async function enterPanel(page, values, gates) {
    await page.evaluate((values, gates) => {
        for (const [number, text] of Object.entries(values)) {
            document.getElementById(`parameter${number}`).value = text;
        }
        for (const [group, ticked] of Object.entries(gates)) {
            const box = document.getElementById(`gate${group}`);
            if (box.checked !== ticked) {
                box.click();
            }
        }
    }, values, gates);
}

async function bytesOf(page, selector) {
    return Buffer.from(await page.$eval(selector, async (link) =>
        Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer()))));
}

// Panel entries as typed, and the same values as velmar-signal's options.
const panels = [
    {name: "start values", values: {}, gates: {}, options: []},
    {name: "typed outside the range and emptied", values: {9: "3000", 3: "", 1: "-7", 12: "26"}, gates: {},
     options: ["--open-tone", "1900", "--tx-off-delay", "0", "--vox-threshold", "1", "--ptt2", "25"]},
    {name: "every gate cleared", values: {5: "99", 6: "0", 7: "255", 8: "255", 9: "300", 10: "25"},
     gates: {5: false, 6: false, 8: false, 9: false, 10: false},
     options: ["--max-tx-time", "off", "--pause-enter", "off", "--pause-exit", "255", "--max-active", "off",
               "--open-tone", "off", "--ptt1", "off"]},
    {name: "upper bounds", values: {1: "100", 2: "64", 3: "255", 4: "64", 5: "255", 11: "25"}, gates: {},
     options: ["--vox-threshold", "100", "--tx-on-delay", "64", "--tx-off-delay", "255", "--min-pause", "64",
               "--max-tx-time", "255", "--ptt-pause", "25"]},
];

test("frame, listings and both files equal velmar-signal's for a table of panels", async () => {
    for (const panel of panels) {
        const page = await openPage();
        await enterPanel(page, panel.values, panel.gates);
        await page.click("#formButton");
        const shown = await page.evaluate(() => ({
            hex: document.getElementById("frameHex").textContent,
            listings: ["parameterListing", "frameListing", "checkCodeListing"]
                .map((id) => document.getElementById(id).textContent).join("\n\n"),
            status: document.getElementById("status").textContent,
            sendVisible: !document.getElementById("sendButton").hidden,
        }));
        const expected = signal("frame", "--listings", ...panel.options).trimEnd().split("\n");
        assert.equal(shown.hex, expected[0], panel.name);
        assert.equal(shown.listings, expected.slice(2).join("\n"), panel.name);
        assert.equal(shown.status, " *** нет ошибок ***");
        assert.ok(shown.sendVisible);

        // Outputs 1 and 2 of the page's run against generate's, byte for byte.
        for (const outputs of ["1", "2"]) {
            await page.click("#filesButton");
            const dir = join(work, `generate-${panels.indexOf(panel)}-${outputs}`);
            generate(dir, "--outputs", outputs, ...panel.options);
            assert.ok((await bytesOf(page, "#waveLink")).equals(readFileSync(join(dir, "_qq.wav"))),
                      `${panel.name}: _qq.wav of output ${outputs}`);
            assert.ok((await bytesOf(page, "#tableLink")).equals(readFileSync(join(dir, "9_fmsig.h"))),
                      `${panel.name}: 9_fmsig.h of output ${outputs}`);
        }
        assert.deepEqual(page.errors, []);
        await page.close();
    }
});

test("the samples handed to WebAudio are _qq.wav's scaled by the level", async () => {
    const page = await openPage();
    await page.evaluate(() => {
        document.getElementById("level").value = "-12";
        document.getElementById("unkeyed").checked = true;
    });
    await page.click("#formButton");
    await page.click("#sendButton");
    const played = Float32Array.from(await page.evaluate(() => Array.from(window.velmarPage.played)));
    const wave = readFileSync(join(generate(join(work, "level")), "_qq.wav"));
    const gain = Math.pow(10, -12 / 20);
    assert.equal(played.length, (wave.length - 44) / 2);
    for (let i = 0; i < played.length; ++i) {
        const expected = Math.fround((wave.readInt16LE(44 + 2 * i) / 32768) * gain);
        if (played[i] !== expected) {
            assert.fail(`sample ${i}: ${played[i]} instead of ${expected}`);
        }
    }
    await page.waitForFunction(() => !document.getElementById("stopButton").disabled);
    await page.click("#stopButton");
    assert.match(await page.$eval("#status", (s) => s.textContent), /остановлено/);
    await page.close();
});

test("a set saved by the page gives velmar-signal the same frame, and a set file opens in the page", async () => {
    const page = await openPage();
    await enterPanel(page, {1: "17", 5: "101", 9: "1250", 11: "7"}, {8: false, 10: false});
    await page.evaluate(() => {
        document.getElementById("setName").value = "Холм: \"север\"";
        document.getElementById("setComment").value = "строка 1\nстрока 2";
    });
    await page.click("#saveSetButton");
    await page.click("#formButton");
    const saved = join(work, "saved.json");
    writeFileSync(saved, await bytesOf(page, "#setLink"));
    const shown = await page.$eval("#frameHex", (p) => p.textContent);
    assert.equal(shown, signal("frame", "--set", saved).trim());
    assert.match(await page.$eval("#setLink", (a) => a.download), /^Холм_ _север_\.json$/);

    // Back: a set file opens in the page with the frame velmar-signal reads from it.
    const text = readFileSync(saved, "utf8").replace(/"vox-threshold": 17/, "\"vox-threshold\": 44");
    assert.notEqual(text, readFileSync(saved, "utf8"));
    const other = join(work, "other.json");
    writeFileSync(other, text);
    const input = await page.$("#setFile");
    await input.uploadFile(other);
    await page.waitForFunction(() => document.getElementById("setMessage").textContent.startsWith("Открыт"));
    assert.equal(await page.$eval("#frameHex", (p) => p.textContent), signal("frame", "--set", other).trim());
    assert.equal(await page.$eval("#setName", (i) => i.value), "Холм: \"север\"");

    // A file that is not a set leaves the panel as it is and says why.
    const broken = join(work, "broken.json");
    writeFileSync(broken, text.replace("44", "444"));
    await input.uploadFile(broken);
    await page.waitForFunction(() => document.getElementById("setMessage").textContent.startsWith("Файл не"));
    assert.match(await page.$eval("#setMessage", (p) => p.textContent), /broken\.json.*444 вне допустимого/);
    assert.equal(await page.$eval("#parameter1", (i) => i.value), "44");
    assert.deepEqual(page.errors, []);
    await page.close();
});

// A WAVE file of 16-bit samples, channels interleaved.
function waveFile(channels, rate) {
    const frames = channels[0].length;
    const data = Buffer.alloc(frames * channels.length * 2);
    for (let i = 0; i < frames; ++i) {
        channels.forEach((channel, c) => data.writeInt16LE(Math.round(channel[i]), 2 * (i * channels.length + c)));
    }
    const header = Buffer.alloc(44);
    header.write("RIFF", 0);
    header.writeUInt32LE(36 + data.length, 4);
    header.write("WAVEfmt ", 8);
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20);
    header.writeUInt16LE(channels.length, 22);
    header.writeUInt32LE(rate, 24);
    header.writeUInt32LE(rate * channels.length * 2, 28);
    header.writeUInt16LE(channels.length * 2, 32);
    header.writeUInt16LE(16, 34);
    header.write("data", 36);
    header.writeUInt32LE(data.length, 40);
    return Buffer.concat([header, data]);
}

test("a dropped 44.1 kHz stereo recording and the live microphone decode to the sent frame", async () => {
    const options = ["--open-tone", "850", "--pause-enter", "off"];
    const wave = readFileSync(join(generate(join(work, "dropped"), ...options), "_qq.wav"));
    const samples = Array.from({length: (wave.length - 44) / 2}, (_, i) => wave.readInt16LE(44 + 2 * i));
    // Half a second of silence before, the signal at 44100 Hz by linear interpolation; louder on the right.
    const resampled = [];
    for (let t = -0.5; t < samples.length / 16000; t += 1 / 44100) {
        const x = t * 16000;
        const i = Math.floor(x);
        resampled.push(i < 0 || i + 1 >= samples.length ? 0 : samples[i] + (samples[i + 1] - samples[i]) * (x - i));
    }
    const recording = waveFile([resampled.map((v) => v * 0.3), resampled.map((v) => v * 0.8)], 44100);
    const expected = signal("frame", ...options).trim();

    const page = await openPage();
    await page.evaluate((base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], "запись.wav", {type: "audio/wav"}));
        document.getElementById("dropZone").dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true}));
    }, recording.toString("base64"));
    await page.waitForFunction(() => /найдено кадров|не найдена|не удалось/.test(document.getElementById("decodeMessage").textContent));
    const dropped = await page.evaluate(() => window.velmarPage.decoded.map((f) => ({hex: f.hex, good: f.checkGood, time: f.time})));
    assert.equal(dropped.length, 1);
    assert.equal(dropped[0].hex, expected);
    assert.ok(dropped[0].good);
    assert.ok(Math.abs(dropped[0].time - 0.5) < 0.05, `time ${dropped[0].time}`);

    // The fake capture device plays the signal of --max-active 99 over and over.
    await page.evaluate(() => { window.velmarPage.decoded = []; });
    await page.click("#listenButton");
    await page.waitForFunction(() => window.velmarPage.decoded.some((f) => f.checkGood), {timeout: 30000});
    const heard = await page.evaluate(() => window.velmarPage.decoded.find((f) => f.checkGood).hex);
    assert.equal(heard, signal("frame", "--max-active", "99").trim());
    assert.match(await page.$eval("#frames tbody", (b) => b.textContent), /микрофон.*верный/s);
    await page.click("#listenButton");
    assert.deepEqual(page.errors, []);
    await page.close();
});

// A serial port that notes every change of its lines in the page's storage, which outlives the page.
function stubSerialPort() {
    const note = (entry) => {
        const log = JSON.parse(localStorage.getItem("serialLog") || "[]");
        localStorage.setItem("serialLog", JSON.stringify(log.concat([entry])));
    };
    const port = {
        readable: null,
        async open() { this.readable = {}; note("open"); },
        async setSignals(signals) { note(signals); },
        getInfo() { return {usbVendorId: 0x0403, usbProductId: 0x6001}; },
    };
    Object.defineProperty(navigator, "serial", {value: {requestPort: async () => port}});
}

test("the keying line is released on stop and when the page is closed mid-send", async () => {
    const serialLog = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("serialLog") || "[]"));
    const page = await openPage(stubSerialPort);
    await page.evaluate(() => localStorage.removeItem("serialLog"));
    await page.click("#portButton");
    await page.waitForFunction(() => document.getElementById("pttLine").value === "rts");
    await page.click("#formButton");
    await page.click("#sendButton");
    await page.waitForFunction(() => !document.getElementById("stopButton").disabled &&
        JSON.parse(localStorage.getItem("serialLog") || "[]").length === 2);
    await page.click("#stopButton");
    assert.deepEqual(await serialLog(page), ["open", {requestToSend: true}, {requestToSend: false}]);

    await page.evaluate(() => { document.getElementById("pttLine").value = "dtr"; });
    await page.click("#sendButton");
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("serialLog")).length === 4);
    await page.close({runBeforeUnload: true});
    const after = await openPage();
    assert.deepEqual((await serialLog(after)).slice(3), [{dataTerminalReady: true}, {dataTerminalReady: false}]);
    await after.close();
});
