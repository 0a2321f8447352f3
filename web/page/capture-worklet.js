// Collects the microphone's first channel in pieces of 2048 samples and posts them to the page.
class CaptureProcessor extends AudioWorkletProcessor {
    constructor() {
        super();
        this.piece = new Float32Array(2048);
        this.filled = 0;
    }
    process(inputs) {
        const channel = inputs[0] && inputs[0][0];
        if (channel) {
            let offset = 0;
            while (offset < channel.length) {
                const count = Math.min(channel.length - offset, this.piece.length - this.filled);
                this.piece.set(channel.subarray(offset, offset + count), this.filled);
                this.filled += count;
                offset += count;
                if (this.filled === this.piece.length) {
                    this.port.postMessage(this.piece, [this.piece.buffer]);
                    this.piece = new Float32Array(2048);
                    this.filled = 0;
                }
            }
        }
        return true;
    }
}
registerProcessor("velmar-capture", CaptureProcessor);
