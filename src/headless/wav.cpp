/*
 * Writes a WAV file as a stream whose length is unknown at the start. beginWav puts down a header
 * with zero sizes, writeWavFrames appends samples and counts them, and finishWav goes back to
 * rewrite the header with the real count. The first failed write is remembered in the writer and
 * stops further writing.
 */
#include "headless/wav.h"

constexpr int32_t WavSampleRate = 44100;
constexpr int32_t WavBytesPerFrame = 4;
constexpr int64_t WavHeaderSize = 44;
// RIFF sizes are 32-bit: frames beyond this are not written.
constexpr int64_t WavMaxFrames = (0xFFFFFFFFll - WavHeaderSize) / WavBytesPerFrame;

static void put16(uint8_t* p, uint32_t value) {
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
}

static void put32(uint8_t* p, uint32_t value) {
    put16(p, value & 0xFFFF);
    put16(p + 2, value >> 16);
}

static void makeHeader(uint8_t* header, int64_t frames) {
    // At the limit of 1073741812 frames this is 4294967248, and adding the 36 header bytes below
    // still fits 32 bits.
    uint32_t dataBytes = (uint32_t)(frames * WavBytesPerFrame);
    const char* tags[4] = {"RIFF", "WAVE", "fmt ", "data"};
    const int offsets[4] = {0, 8, 12, 36};
    for (int t = 0; t < 4; t++) {
        for (int i = 0; i < 4; i++) header[offsets[t] + i] = (uint8_t)tags[t][i];
    }
    put32(header + 4, 36 + dataBytes);
    put32(header + 16, 16);  // fmt chunk size
    put16(header + 20, 1);   // PCM
    put16(header + 22, 2);   // stereo
    put32(header + 24, WavSampleRate);
    put32(header + 28, WavSampleRate * WavBytesPerFrame);
    put16(header + 32, WavBytesPerFrame);
    put16(header + 34, 16);
    put32(header + 40, dataBytes);
}

bool beginWav(WavWriter* writer, FILE* file) {
    *writer = {file, 0, 0, false};
    uint8_t header[WavHeaderSize];
    makeHeader(header, 0);
    writer->failed = fwrite(header, 1, sizeof(header), file) != sizeof(header);
    return !writer->failed;
}

void writeWavFrames(WavWriter* writer, const uint32_t* frames, int64_t count) {
    if (writer->failed) return;
    // With 1073741810 frames written, a call with 5 writes 2 and adds 3 to framesDropped.
    if (count > WavMaxFrames - writer->framesWritten) {
        writer->framesDropped += count - (WavMaxFrames - writer->framesWritten);
        count = WavMaxFrames - writer->framesWritten;
    }
    uint8_t bytes[1024 * WavBytesPerFrame];
    while (count > 0) {
        int64_t chunk = count < 1024 ? count : 1024;
        // Stores the low half first, giving the left, right order of a stereo frame: 0x00020001
        // becomes 01 00 02 00.
        for (int64_t i = 0; i < chunk; i++) put32(bytes + i * WavBytesPerFrame, frames[i]);
        if (fwrite(bytes, WavBytesPerFrame, (size_t)chunk, writer->file) != (size_t)chunk) {
            writer->failed = true;
            return;
        }
        frames += chunk;
        count -= chunk;
        writer->framesWritten += chunk;
    }
}

bool finishWav(WavWriter* writer) {
    uint8_t header[WavHeaderSize];
    makeHeader(header, writer->framesWritten);
    if (!writer->failed) {
        // The file must be seekable and start with this header. It is left open, positioned just
        // after the header.
        writer->failed = fseek(writer->file, 0, SEEK_SET) != 0 ||
                         fwrite(header, 1, sizeof(header), writer->file) != sizeof(header);
    }
    return !writer->failed;
}
