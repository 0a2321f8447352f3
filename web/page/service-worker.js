// Keeps the page's files so that the installed page opens without a network.
const cacheName = "velmar-programmer-@VERSION@";
const files = ["velmar-programmer.html", "manifest.webmanifest", "icon.svg"];

self.addEventListener("install", (event) => {
    event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
    event.waitUntil(caches.keys().then((names) =>
        Promise.all(names.filter((name) => name !== cacheName).map((name) => caches.delete(name)))));
});

self.addEventListener("fetch", (event) => {
    event.respondWith(caches.match(event.request, {ignoreSearch: true}).then((hit) => hit || fetch(event.request)));
});
