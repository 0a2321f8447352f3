// Photographs the browser page in Debian's headless Chromium at a phone's viewport and a desktop's, the whole
// length of the page, after "сформировать" and with the page's own _qq.wav opened as a recording, so that the
// frame, its listings, the download links and a decoded frame's table show too.
// usage: node tests/web/screenshot.mjs PAGE_HTML OUT_DIR
import {join} from "node:path";
import {pathToFileURL} from "node:url";
import puppeteer from "puppeteer-core";

const [pagePath, outDir] = process.argv.slice(2);
const views = [
    {name: "web-phone.png", viewport: {width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true}},
    {name: "web-desktop.png", viewport: {width: 1280, height: 800, deviceScaleFactor: 1}},
];
const browser = await puppeteer.launch({executablePath: process.env.VELMAR_CHROMIUM || "/usr/bin/chromium",
    headless: true, args: ["--no-sandbox", "--lang=ru-RU"]});
try {
    for (const {name, viewport} of views) {
        const page = await browser.newPage();
        await page.setViewport(viewport);
        await page.goto(pathToFileURL(pagePath).href);
        await page.evaluate(() => window.velmarPage.ready);
        await page.click("#formButton");
        await page.click("#filesButton");
        await page.waitForSelector("#waveLink:not([hidden])");
        await page.evaluate(async () => {
            const link = document.getElementById("waveLink");
            const file = new File([await (await fetch(link.href)).blob()], "_qq.wav", {type: "audio/wav"});
            const transfer = new DataTransfer();
            transfer.items.add(file);
            const input = document.getElementById("recordingFile");
            input.files = transfer.files;
            input.dispatchEvent(new Event("change"));
        });
        await page.waitForFunction(() => document.querySelector("#frames tbody tr"));
        // Whatever sticks out of the viewport's width would need sideways scrolling or zooming on a phone.
        const overflow = await page.evaluate(() => [...document.querySelectorAll("body *")]
            .filter((element) => element.getBoundingClientRect().right > document.documentElement.clientWidth + 0.5)
            .map((element) => element.id || element.tagName.toLowerCase()));
        if (overflow.length > 0) {
            console.log(`${name}: wider than the viewport: ${[...new Set(overflow)].join(", ")}`);
        }
        await page.screenshot({path: join(outDir, name), fullPage: true});
        console.log(join(outDir, name));
        await page.close();
    }
} finally {
    await browser.close();
}
