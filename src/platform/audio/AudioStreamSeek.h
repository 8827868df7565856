#pragma once

struct AVCodecContext;
struct AVFormatContext;

// Moves an audio reader to `seconds` into its stream (a time that is not finite or before the
// start counts as 0): the demuxer to the packet at or before it, the decoder emptied of what it
// held. Returns the time sought, from which the reader drops the samples decoded before it.
double seekAudioStream(AVFormatContext *format, int stream, double timeBase, AVCodecContext *codec,
                       double seconds);
