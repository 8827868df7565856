#pragma once

#include <QSize>

#include <cstdint>
#include <optional>
#include <span>

// The size of the pictures an H.264 stream decodes to, read from its sequence parameter set: the
// coded macroblocks less the cropping window. A sample entry's width and height are only a
// claim of the container; a decoder follows the parameter set, so every reader of a file takes
// the picture size from here when it can.
//
// Pure and thread-safe; reads only the bytes given (outside input: any damage reads as none).
namespace H264PictureSize
{
// From one sequence parameter set NAL unit (its one-byte header first, emulation prevention
// bytes still in place). None when it is no SPS, is cut short or names an impossible size.
std::optional<QSize> fromSequenceParameterSet(std::span<const uint8_t> nal);
// From an AVCDecoderConfigurationRecord (an MP4 "avcC" box's content, FFmpeg's extradata of an
// avc1 track): the size its first sequence parameter set names.
std::optional<QSize> fromDecoderConfiguration(std::span<const uint8_t> avcC);
} // namespace H264PictureSize
