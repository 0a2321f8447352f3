// The page: the panel, output and keying, parameter sets and the decoder, all on the core's WebAssembly.
"use strict";

// The panel's captions and labels by parameter number; ranges, increments, start values and gates come from
// the core's table.
const groupCaptions = {
    1: "  1)  Порог срабатывания вокса  ",
    2: "2) Задержка на включение передачи ",
    3: " 3)  Задержка на отключение передачи ",
    4: " 4)  Минимальная пауза  между  передачами  ",
    5: " 5) Максимальное время передачи ",
    6: " 6)  Время для вхождения в состояние - ПАУЗА",
    7: " 7) Время выхода из состояния - ПАУЗА ",
    8: " 8) Максимальное время активности",
    9: " 9) Частота открывающего сигнала ",
    10: " 10) сигнал открытия закрытия репитера",
};
const unitLabels = [
    "* 10 мв     (полный размах сигнала)  ", "* 100 мс        ", "* 100 мс  ", "* 100 мс         ", "* сек",
    "* сек       ", "* 100 мс", "* мин", "Гц  (300-1900Гц)", "Длительность первой PTT", "Длительность паузы",
    "Длительность второй PTT",
];
const gateHints = {
    5: " разрешить ограничивать время",
    6: " разрешить входить в состояние ПАУЗА ",
    8: " разрешить ограничивать  время активности",
    9: " разрешить открывать репитер тоном",
    10: " разрешить открывать-закрывать репитер несущей ",
};
// The spin edits that a group's check box enables: group 6's box also governs group 7.
const gatedGroups = {5: [5], 6: [6, 7], 8: [8], 9: [9], 10: [10]};

const $ = (id) => document.getElementById(id);
const page = {
    // For the tests and the benchmark: resolved once the core is loaded and the panel built.
    ready: null,
    // For the benchmark: milliseconds from the start of navigation to the core loaded and the panel built, and to
    // the end of the first frame painted after that.
    readyAt: null,
    paintedAt: null,
    // Resolved once the output devices are listed: their row may appear then and move what stands below it.
    devicesListed: null,
    core: null, // the loaded core and the panel's values as the core takes them, for the benchmark
    panelValues: null,
    played: null, // the Float32Array last handed to WebAudio
    lastOutput: null,
};
window.velmarPage = page;

let core = null;
let table = [];
let gateGroups = [];
let output = null; // the synthesizer of this page's run: its phase runs on from output to output
const fields = []; // the input of parameter 1 at [0] .. 12 at [11]
const gates = {}; // group -> check box

function wholeNumber(text) {
    const trimmed = text.trim();
    if (!/^[+-]?\d+$/.test(trimmed)) {
        return null;
    }
    const value = Number(trimmed);
    return value >= -2147483648 && value <= 2147483647 ? value : null;
}

// The value a field holds now: text that is not a whole number reads as the lower bound.
function fieldValue(index) {
    const value = wholeNumber(fields[index].value);
    return value === null ? table[index].min : value;
}

function panelValues() {
    return {
        values: fields.map((_, index) => fieldValue(index)),
        gates: gateGroups.map((group) => gates[group].checked),
    };
}

function setPanel(panel) {
    panel.values.forEach((value, index) => { fields[index].value = String(value); });
    gateGroups.forEach((group, index) => {
        gates[group].checked = panel.gates[index];
        applyGate(group);
    });
}

function clampField(index) {
    const value = wholeNumber(fields[index].value);
    if (value !== null) {
        fields[index].value = String(core.clampValue(index + 1, value));
    }
}

function step(index, direction) {
    const parameter = table[index];
    const next = core.clampValue(index + 1, fieldValue(index) + direction * parameter.increment);
    fields[index].value = String(next);
}

function applyGate(group) {
    for (const governed of gatedGroups[group]) {
        table.forEach((parameter, index) => {
            if (parameter.group === governed) {
                fields[index].disabled = !gates[group].checked;
                fields[index].parentElement.querySelectorAll("button").forEach((b) => { b.disabled = !gates[group].checked; });
            }
        });
        const box = document.querySelector(`fieldset[data-group="${governed}"]`);
        box.classList.toggle("off", !gates[group].checked);
    }
}

function buildPanel() {
    const container = $("groups");
    const boxes = {};
    for (const [index, parameter] of table.entries()) {
        let box = boxes[parameter.group];
        if (!box) {
            box = document.createElement("fieldset");
            box.className = "group";
            box.dataset.group = parameter.group;
            const legend = document.createElement("legend");
            legend.textContent = groupCaptions[parameter.group].trim();
            if (gateGroups.includes(parameter.group)) {
                const gate = document.createElement("input");
                gate.type = "checkbox";
                gate.checked = true;
                gate.id = `gate${parameter.group}`;
                gate.title = gateHints[parameter.group].trim();
                gate.setAttribute("aria-label", gate.title);
                gate.addEventListener("change", () => applyGate(parameter.group));
                gates[parameter.group] = gate;
                legend.append(gate);
            }
            box.append(legend);
            container.append(box);
            boxes[parameter.group] = box;
        }
        const row = document.createElement("div");
        row.className = "spin";
        const input = document.createElement("input");
        input.type = "text";
        input.inputMode = "numeric";
        input.id = `parameter${parameter.number}`;
        input.value = String(parameter.start);
        input.setAttribute("aria-label", `${groupCaptions[parameter.group].trim()}: ${unitLabels[index].trim()}`);
        input.title = `${parameter.min}..${parameter.max}`;
        input.addEventListener("blur", () => clampField(index));
        input.addEventListener("keydown", (event) => {
            if (event.key === "ArrowUp" || event.key === "ArrowDown") {
                step(index, event.key === "ArrowUp" ? 1 : -1);
                event.preventDefault();
            }
        });
        const down = document.createElement("button");
        down.type = "button";
        down.textContent = "−";
        down.setAttribute("aria-label", "меньше");
        down.addEventListener("click", () => step(index, -1));
        const up = document.createElement("button");
        up.type = "button";
        up.textContent = "+";
        up.setAttribute("aria-label", "больше");
        up.addEventListener("click", () => step(index, 1));
        const unit = document.createElement("label");
        unit.className = "unit";
        unit.htmlFor = input.id;
        unit.textContent = unitLabels[index].trim();
        row.append(down, input, up, unit);
        box.append(row);
        fields.push(input);
    }
}

function assemble() {
    fields.forEach((_, index) => clampField(index));
    const assembled = core.assemble(panelValues());
    $("frameHex").textContent = assembled.hex;
    $("parameterListing").textContent = assembled.parameters.join("\n");
    $("frameListing").textContent = assembled.frameListing.join("\n");
    $("checkCodeListing").textContent = assembled.checkCode.join("\n");
    $("status").textContent = " *** нет ошибок ***";
    $("sendButton").hidden = false;
    return assembled;
}

function replaceLink(link, bytes, type) {
    if (link.href) {
        URL.revokeObjectURL(link.href);
    }
    link.href = URL.createObjectURL(new Blob([bytes], {type}));
    link.hidden = false;
}

// One output: the frame from the panel, one run of the synthesizer, and both files ready to download.
function makeOutput() {
    assemble();
    const made = output.make(panelValues(), true, core.startFilterCoefficient);
    replaceLink($("waveLink"), made.wave, "audio/wav");
    replaceLink($("tableLink"), made.table, "text/x-c");
    page.lastOutput = made;
    return made;
}

// ---- sound and keying ----

let audio = null;
let sending = null; // {source, key, timer, done}

function audioContext() {
    if (!audio) {
        audio = new AudioContext({sampleRate: core.sampleRate});
    }
    return audio;
}

// The keying line of a serial adapter through Web Serial; released on stop, on an error and when the page goes.
const keying = {
    port: null,
    keyed: false,
    async open() {
        if (!this.port.readable) {
            await this.port.open({baudRate: 9600});
        }
    },
    signals(on) {
        return $("pttLine").value === "rts" ? {requestToSend: on} : {dataTerminalReady: on};
    },
    async key() {
        await this.open();
        this.keyed = true;
        await this.port.setSignals(this.signals(true));
    },
    // Safe to call at any time, also twice; never throws.
    release() {
        if (!this.keyed || !this.port) {
            return Promise.resolve();
        }
        this.keyed = false;
        // Called at once, not after an await: on pagehide there is no later.
        try {
            return this.port.setSignals(this.signals(false)).catch(() => {});
        } catch (error) {
            return Promise.resolve();
        }
    },
};

function delay(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

function keyingTime(id) {
    const value = wholeNumber($(id).value);
    return value === null ? 0 : Math.min(Math.max(value, 0), 10000);
}

function levelGain() {
    return Math.pow(10, Number($("level").value) / 20);
}

function samplesOf(wave, gain) {
    const view = new DataView(wave.buffer, wave.byteOffset, wave.byteLength);
    const count = (wave.byteLength - 44) / 2;
    const samples = new Float32Array(count);
    for (let i = 0; i < count; ++i) {
        samples[i] = (view.getInt16(44 + 2 * i, true) / 32768) * gain;
    }
    return samples;
}

function endSending(message) {
    if (!sending) {
        return;
    }
    const current = sending;
    sending = null;
    cancelAnimationFrame(current.timer);
    if (current.source) {
        current.source.onended = null;
        try { current.source.stop(); } catch (e) { /* not started yet */ }
    }
    keying.release();
    $("stopButton").disabled = true;
    $("sendButton").disabled = false;
    $("progress").value = 0;
    if (message) {
        $("status").textContent = message;
    }
}

async function send() {
    if (sending) {
        endSending(" *** остановлено ***");
        return;
    }
    const line = $("pttLine").value;
    if (line !== "none" && !keying.port) {
        $("status").textContent = " порт для ключа не выбран";
        return;
    }
    if (line === "none" && !("serial" in navigator) && !$("unkeyed").checked) {
        $("status").textContent = " без ключа: отметьте «выдавать без ключа»";
        return;
    }
    const made = makeOutput();
    const context = audioContext();
    const samples = samplesOf(made.wave, levelGain());
    page.played = samples;
    const buffer = context.createBuffer(1, samples.length, core.sampleRate);
    buffer.copyToChannel(samples, 0);
    sending = {source: null, timer: 0};
    const current = sending;
    $("sendButton").disabled = true;
    $("stopButton").disabled = false;
    $("status").textContent = " *** выдача ***";
    try {
        await context.resume();
        const sink = $("sink").value;
        if (context.setSinkId && sink !== (context.sinkId || "")) {
            await context.setSinkId(sink);
        }
        if (line !== "none") {
            await keying.key();
            await delay(keyingTime("pttLead"));
        }
        if (sending !== current) {
            return;
        }
        const source = context.createBufferSource();
        source.buffer = buffer;
        source.connect(context.destination);
        const start = context.currentTime + 0.05;
        const duration = buffer.duration;
        source.onended = async () => {
            await delay(line !== "none" ? keyingTime("pttTail") : 0);
            if (sending === current) {
                endSending(" *** выдано ***");
            }
        };
        current.source = source;
        source.start(start);
        const tick = () => {
            $("progress").value = Math.min(Math.max((context.currentTime - start) / duration, 0), 1);
            current.timer = requestAnimationFrame(tick);
        };
        tick();
    } catch (error) {
        endSending(` ошибка выдачи: ${error.message || error}`);
    }
}

async function choosePort() {
    try {
        keying.port = await navigator.serial.requestPort();
        const info = keying.port.getInfo ? keying.port.getInfo() : {};
        $("portText").textContent = info.usbVendorId !== undefined
            ? `порт USB ${info.usbVendorId.toString(16).padStart(4, "0")}:${(info.usbProductId || 0).toString(16).padStart(4, "0")}`
            : "порт выбран";
        if ($("pttLine").value === "none") {
            $("pttLine").value = "rts";
        }
    } catch (error) {
        $("portText").textContent = "порт не выбран";
    }
}

async function listSinks() {
    if (!("setSinkId" in AudioContext.prototype) || !navigator.mediaDevices || !navigator.mediaDevices.enumerateDevices) {
        return;
    }
    const devices = await navigator.mediaDevices.enumerateDevices();
    const outputs = devices.filter((device) => device.kind === "audiooutput" && device.deviceId !== "default");
    for (const [index, device] of outputs.entries()) {
        const option = document.createElement("option");
        option.value = device.deviceId;
        option.textContent = device.label || `устройство ${index + 1}`;
        $("sink").append(option);
    }
    $("sinkRow").hidden = false;
}

// ---- parameter sets ----

const setProblems = {
    TooLarge: (e) => `Размер файла ${e.found} байт больше, чем может занимать любой набор (${e.expected} байт).`,
    Syntax: (e) => `Текст файла не является записью JSON: ошибка в строке ${e.line}, столбце ${e.column}.`,
    NotASet: () => "В файле нет поля \"format\" со значением \"velmar-parameter-set\".",
    Version: (e) => `Поле «${e.field}»: версия формата ${e.found}, программа читает версию ${e.expected}.`,
    Missing: (e) => `Нет поля «${e.field}».`,
    WrongType: (e) => `Поле «${e.field}»: значение ${e.found}, а должно быть ${e.expected}.`,
    OutOfRange: (e) => `Поле «${e.field}»: значение ${e.found} вне допустимого диапазона ${e.expected}.`,
    Unknown: (e) => `Поле «${e.field}» не входит в набор этой версии.`,
    Duplicate: (e) => `Поле «${e.field}» встречается больше одного раза.`,
    TooLong: (e) => `Поле «${e.field}» длиннее ${e.expected} символов.`,
    ControlCharacter: (e) => `Поле «${e.field}» содержит недопустимый управляющий символ.`,
};

async function openSet(file) {
    const text = await file.text();
    const read = core.readSet(text, file.name);
    if (read.error) {
        $("setMessage").textContent = `Файл не является набором параметров: ${file.name}. ${setProblems[read.error.problem](read.error)}`;
        return;
    }
    setPanel(read.set.panel);
    $("setName").value = read.set.name;
    $("setComment").value = read.set.comment;
    $("setMessage").textContent = `Открыт набор из файла ${file.name}.`;
    assemble();
}

function saveSet() {
    fields.forEach((_, index) => clampField(index));
    const text = core.setText($("setName").value, $("setComment").value, panelValues());
    const link = $("setLink");
    replaceLink(link, new TextEncoder().encode(text), "application/json");
    const name = ($("setName").value.trim() || "набор").replace(/[\\/:*?"<>|]/g, "_");
    link.download = name.endsWith(".json") ? name : `${name}.json`;
    page.savedSet = text;
    link.click();
    $("setMessage").textContent = `Набор сохранён как ${link.download}.`;
}

// ---- checking a transmission ----

// The core gives a decoded value as "0.1 s"; the page shows it as the window would, "0,1 с".
const russianUnits = { mV: "мВ", s: "с", min: "мин", Hz: "Гц" };
function russianPhysical(text) {
    const [number, unit] = text.split(" ");
    return `${number.replace(".", ",")} ${russianUnits[unit] ?? unit ?? ""}`.trim();
}

function showFrames(frames, source) {
    const body = document.querySelector("#frames tbody");
    const panelFrame = core.assemble(panelValues()).hex;
    for (const frame of frames) {
        const row = document.createElement("tr");
        const cut = frame.symbolsReceived < 128;
        const verdict = cut ? "обрезан" : frame.checkGood ? "верный" : "НЕВЕРНЫЙ";
        const values = cut ? "" : frame.parameters.map((reading) =>
            `${String(reading.number).padStart(2)}) ${reading.enabled ? russianPhysical(reading.physical) : "выключено"}${reading.inRange ? "" : " (вне диапазона)"}`).join("\n");
        const cells = [
            [`${source}\n${frame.time.toFixed(3).replace(".", ",")}`, ""],
            [verdict, frame.checkGood ? "good" : "bad"],
            [frame.hex === panelFrame ? "совпадает" : "отличается", frame.hex === panelFrame ? "good" : "bad"],
            [`${frame.hex}\n${values}`, "values"],
        ];
        const headings = [...document.querySelectorAll("#frames thead th")].map((heading) => heading.textContent);
        for (const [index, [text, className]] of cells.entries()) {
            const cell = document.createElement("td");
            cell.textContent = text;
            cell.className = className;
            cell.dataset.label = headings[index]; // shown in the cell where the table stacks on a narrow screen
            row.append(cell);
        }
        body.append(row);
    }
    page.decoded = (page.decoded || []).concat(frames);
}

async function decodeRecording(file) {
    $("decodeMessage").textContent = `Декодирование ${file.name}…`;
    let decoded;
    try {
        const bytes = await file.arrayBuffer();
        // The browser decodes the format and resamples to the decoder's rate, keeping the channels.
        const context = new OfflineAudioContext(1, 1, core.sampleRate);
        decoded = await context.decodeAudioData(bytes);
    } catch (error) {
        $("decodeMessage").textContent = `Файл ${file.name} не удалось прочитать как звук: ${error.message || error}`;
        return;
    }
    const channels = [];
    for (let c = 0; c < decoded.numberOfChannels; ++c) {
        channels.push(decoded.getChannelData(c));
    }
    const decoder = new core.Decoder(channels.length);
    const piece = core.sampleRate;
    let frames = [];
    for (let offset = 0; offset < decoded.length; offset += piece) {
        decoder.push(channels.map((data) => data.subarray(offset, Math.min(offset + piece, decoded.length))));
        frames = frames.concat(decoder.takeFrames());
        if (offset % (piece * 10) === 0) {
            await delay(0);
        }
    }
    decoder.finish();
    frames = frames.concat(decoder.takeFrames());
    decoder.delete();
    showFrames(frames, file.name);
    $("decodeMessage").textContent = frames.length === 0
        ? `В файле ${file.name} передача не найдена.`
        : `Файл ${file.name}: найдено кадров: ${frames.length}.`;
}

let listening = null; // {stream, context, decoder, node}

async function toggleListening() {
    if (listening) {
        stopListening();
        return;
    }
    try {
        const stream = await navigator.mediaDevices.getUserMedia({
            audio: {echoCancellation: false, noiseSuppression: false, autoGainControl: false},
        });
        const context = new AudioContext({sampleRate: core.sampleRate});
        const source = new Blob([$("captureWorklet").textContent], {type: "text/javascript"});
        const url = URL.createObjectURL(source);
        await context.audioWorklet.addModule(url);
        URL.revokeObjectURL(url);
        const node = new AudioWorkletNode(context, "velmar-capture");
        const decoder = new core.Decoder(1);
        let heard = 0;
        node.port.onmessage = (event) => {
            decoder.push([event.data]);
            heard += event.data.length;
            $("listenText").textContent = `слушаю: ${(heard / core.sampleRate).toFixed(0)} с`;
            const frames = decoder.takeFrames();
            if (frames.length > 0) {
                showFrames(frames, "микрофон");
            }
        };
        context.createMediaStreamSource(stream).connect(node);
        listening = {stream, context, decoder, node};
        $("listenButton").textContent = "остановить";
    } catch (error) {
        $("listenText").textContent = `микрофон недоступен: ${error.message || error}`;
    }
}

function stopListening() {
    const current = listening;
    listening = null;
    current.node.port.onmessage = null;
    current.stream.getTracks().forEach((track) => track.stop());
    current.context.close();
    current.decoder.finish();
    showFrames(current.decoder.takeFrames(), "микрофон");
    current.decoder.delete();
    $("listenButton").textContent = "слушать микрофон";
    $("listenText").textContent = "";
}

// ---- start ----

function wire() {
    $("formButton").addEventListener("click", assemble);
    $("sendButton").addEventListener("click", send);
    $("stopButton").addEventListener("click", () => endSending(" *** остановлено ***"));
    $("filesButton").addEventListener("click", makeOutput);
    $("level").addEventListener("input", () => { $("levelText").textContent = `${$("level").value} дБ`; });
    $("saveSetButton").addEventListener("click", saveSet);
    $("setFile").addEventListener("change", (event) => {
        if (event.target.files[0]) {
            openSet(event.target.files[0]);
        }
        event.target.value = "";
    });
    $("recordingFile").addEventListener("change", (event) => {
        if (event.target.files[0]) {
            decodeRecording(event.target.files[0]);
        }
        event.target.value = "";
    });
    const drop = $("dropZone");
    drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
    drop.addEventListener("dragleave", () => drop.classList.remove("over"));
    drop.addEventListener("drop", (event) => {
        event.preventDefault();
        drop.classList.remove("over");
        const file = event.dataTransfer.files[0];
        if (file) {
            decodeRecording(file);
        }
    });
    $("listenButton").addEventListener("click", toggleListening);
    if ("serial" in navigator) {
        $("portButton").addEventListener("click", choosePort);
    } else {
        $("serialNote").hidden = false;
        $("unkeyedRow").hidden = false;
        $("portButton").disabled = true;
        $("pttLine").disabled = true;
    }
    document.addEventListener("keydown", (event) => {
        if (event.key === "Escape" && sending) {
            endSending(" *** остановлено ***");
        }
    });
    // The transmitter is never left keyed: leaving or hiding the page stops the send and releases the key.
    window.addEventListener("pagehide", () => endSending());
    document.addEventListener("visibilitychange", () => {
        if (document.visibilityState === "hidden") {
            endSending(" *** остановлено: страница скрыта ***");
        }
    });
}

page.ready = createVelmarCore().then((loaded) => {
    core = loaded;
    table = core.parameterTable();
    gateGroups = core.gateGroups();
    output = new core.Output();
    page.core = core;
    page.panelValues = panelValues;
    buildPanel();
    wire();
    for (const id of ["formButton", "filesButton", "saveSetButton", "listenButton"]) {
        $(id).disabled = false;
    }
    $("loading").textContent = "";
    page.devicesListed = listSinks().catch(() => {});
    if ("serviceWorker" in navigator && location.protocol.startsWith("http")) {
        navigator.serviceWorker.register("service-worker.js").catch(() => {});
    }
    page.readyAt = performance.now();
    // A task queued from the next frame's callback runs once that frame, the first with the panel, is painted.
    requestAnimationFrame(() => setTimeout(() => {
        page.paintedAt = performance.now();
    }));
    return true;
});
