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
    await page.evaluate(() => window.velmarPage.ready);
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
