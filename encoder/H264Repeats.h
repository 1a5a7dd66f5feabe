// Pictures that repeat the previous one exactly, written without the
// encoder: an H.264 P slice whose macroblocks are all skipped (each copies
// the previous picture), a few bytes made in microseconds, where x264 would
// analyse every macroblock of an unchanged picture.
//
// A repeat is a reference picture, so the frame numbers of the pictures the
// encoder makes after it are moved on by the repeats since the last IDR
// picture (the encoder does not know of them). Its pictures still refer to
// the right one: a repeat is the same picture as the encoder's previous one,
// and with a single reference frame nothing older is referred to.
//
// Only streams that make this exact are taken: CAVLC, one reference frame,
// picture order from the frame numbers (no B-frames), progressive, no
// weighted prediction, one slice group. x264's ultrafast preset, the
// recordings' H.264, is such a stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kav {

class TH264Repeats {
public:
    // Reads the parameter sets of an opened encoder (its extradata). False
    // when the encoder is not H.264 or its stream cannot take repeats; why
    // says which, for the log.
    bool Open(const AVCodecContext *enc, std::string *why);

    // An encoder's packet, in decoding order: its slices' frame numbers are
    // moved past the repeats written before it. Returns 0 or an FFmpeg error.
    int Follow(AVPacket *pkt);
    // A repeat of the previous picture into pkt (emptied first), to follow
    // the packets given to Follow. Returns 0 or an FFmpeg error.
    int Make(AVPacket *pkt);

    // Repeats written since the stream began.
    int64_t Made() const { return made_; }

private:
    struct TSps {
        bool valid = false;
        int log2MaxFrameNum = 0;
        int pocType = 0;
        int maxRefFrames = 0;
        bool frameMbsOnly = false;
        bool separateColourPlanes = false;
        int widthMbs = 0, heightMapUnits = 0;
    };
    struct TPps {
        bool valid = false;
        int spsId = 0;
        bool cabac = false;
        int sliceGroups = 1;
        bool weighted = false;
        bool deblockingControl = false;
        bool redundantPicCnt = false;
    };
    // Reads the parameter sets of data (Annex B, as in an encoder's
    // extradata) and whether the stream can take repeats.
    bool ReadParameterSets(const uint8_t *data, int size, std::string *why);
    bool ParseSps(const std::vector<uint8_t> &rbsp);
    bool ParsePps(const std::vector<uint8_t> &rbsp);
    // The next frame number for a picture, and the count moved on when it is
    // a reference picture.
    int TakeFrameNum(bool reference);

    TSps sps_[32];
    TPps pps_[256];
    int ppsId_ = -1;  // the parameter set the encoder's slices use
    bool usable_ = false;
    // Reference pictures since the last IDR picture, the IDR counted.
    int64_t refsSinceIdr_ = 0;
    int64_t made_ = 0;
};

}  // namespace kav
