// Puts the page together: one self-contained HTML file (style, core with its WebAssembly, worklet and script
// inline) that opens from disk, and beside it the manifest, icon and service worker of the installable page.
// usage: node web/bundle.mjs CORE_JS OUT_DIR VERSION
import {readFileSync, writeFileSync, mkdirSync, copyFileSync} from "node:fs";
import {dirname, join} from "node:path";
import {fileURLToPath} from "node:url";

const [coreJs, outDir, version] = process.argv.slice(2);
if (!coreJs || !outDir || !version) {
    console.error("usage: node web/bundle.mjs CORE_JS OUT_DIR VERSION");
    process.exit(2);
}
const pageDir = join(dirname(fileURLToPath(import.meta.url)), "page");
const read = (name) => readFileSync(join(pageDir, name), "utf8");
// Inline text must not close its script element early.
const inline = (text) => text.replace(/<\/(script)/gi, "<\\/$1");

const parts = {
    "/*@STYLE@*/": read("style.css"),
    "/*@WORKLET@*/": inline(read("capture-worklet.js")),
    "/*@CORE@*/": inline(readFileSync(coreJs, "utf8")),
    "/*@APP@*/": inline(read("app.js")),
};
let html = read("index.html");
for (const [marker, text] of Object.entries(parts)) {
    if (!html.includes(marker)) {
        throw new Error(`index.html lacks ${marker}`);
    }
    html = html.replace(marker, () => text);
}
mkdirSync(outDir, {recursive: true});
writeFileSync(join(outDir, "velmar-programmer.html"), html);
writeFileSync(join(outDir, "service-worker.js"), read("service-worker.js").replace("@VERSION@", version));
for (const name of ["manifest.webmanifest", "icon.svg"]) {
    copyFileSync(join(pageDir, name), join(outDir, name));
}
console.log(join(outDir, "velmar-programmer.html"));
