// The sound the audio device would receive, as a 16-bit stereo 44100 Hz WAV file.
#pragma once
#include <cstdint>
#include <cstdio>

struct WavWriter {
    FILE* file;
    int64_t framesWritten;
    int64_t framesDropped;  // beyond what a RIFF file's 32-bit sizes can hold
    bool failed;
};

bool beginWav(WavWriter* writer, FILE* file);
// Each frame holds the left sample in its low half and the right in its high half.
void writeWavFrames(WavWriter* writer, const uint32_t* frames, int64_t count);
// Fills in the sizes; false when any write failed.
bool finishWav(WavWriter* writer);
