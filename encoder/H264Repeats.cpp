/*
 * Builds and renumbers H.264 slices bit by bit, so that all-skipped pictures can stand among an
 * encoder's own packets. Open reads the parameter sets into sps_ and pps_ and settles usable_,
 * which Follow and Make check first. Follow then takes the encoder's packets and Make writes
 * repeats, in the order they go into the stream, because both draw frame numbers from one count
 * through TakeFrameNum. That count starts at an IDR packet given to Follow; until then Make
 * refuses.
 */
#include "encoder/H264Repeats.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace kav {

namespace {

constexpr int kNalSlice = 1, kNalIdr = 5, kNalSps = 7, kNalPps = 8;

// Reads bits of an RBSP, most significant first; reading past the end gives
// zeros and sets failed.
class TBitReader {
public:
    // Only a reference is kept, so data must outlive the reader.
    explicit TBitReader(const std::vector<uint8_t> &data) : data_(data) {}
    uint32_t Bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= data_.size() * 8) {
                failed = true;
                return 0;
            }
            v = v << 1 | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
            ++pos_;
        }
        return v;
    }
    // An Exp-Golomb code: the zeros before the first one tell how many bits follow it. In 00101
    // there are two, so the value is (4 - 1) + 1 = 4; a lone 1 is 0.
    uint32_t Ue()
    {
        int zeros = 0;
        // Testing failed ends the loop at the end of the data, where Bits gives zeros; the limit
        // of 31 keeps the shift below the width of uint32_t.
        while (Bits(1) == 0 && !failed)
            if (++zeros > 31) {
                failed = true;
                return 0;
            }
        return zeros ? (uint32_t(1) << zeros) - 1 + Bits(zeros) : 0;
    }
    int32_t Se()
    {
        const uint32_t k = Ue();
        // Odd codes are positive, even ones negative or zero: 1, 2, 3, 4 give 1, -1, 2, -2.
        return k & 1 ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }
    size_t Pos() const { return pos_; }
    // Not cleared once set, so a parser can read all its fields and check once at the end.
    bool failed = false;

private:
    const std::vector<uint8_t> &data_;
    size_t pos_ = 0;
};

class TBitWriter {
public:
    void Bits(int n, uint32_t v)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (pos_ % 8 == 0)
                data.push_back(0);
            if ((v >> i) & 1)
                data.back() |= uint8_t(0x80 >> (pos_ % 8));
            ++pos_;
        }
    }
    void Ue(uint32_t v)
    {
        // For v = 4, v + 1 is 101 in binary: len is 3, and the code is two zeros, then 101. For 0
        // it is a single one.
        int len = 0;
        for (uint64_t x = uint64_t(v) + 1; x; x >>= 1)
            ++len;
        Bits(len - 1, 0);
        Bits(len, v + 1);
    }
    void Se(int32_t v) { Ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v)); }
    // rbsp_trailing_bits: a one, then zeros to the byte's end.
    void Trail()
    {
        Bits(1, 1);
        while (pos_ % 8)
            Bits(1, 0);
    }
    std::vector<uint8_t> data;

private:
    size_t pos_ = 0;
};

// Overwrites n bits at bit position pos with v.
void PutBitsAt(std::vector<uint8_t> &data, size_t pos, int n, uint32_t v)
{
    for (int i = n - 1; i >= 0; --i, ++pos) {
        const uint8_t mask = uint8_t(0x80 >> (pos % 8));
        if ((v >> i) & 1)
            data[pos / 8] |= mask;
        else
            data[pos / 8] &= uint8_t(~mask);
    }
}

// The payload of a NAL unit without its emulation prevention bytes.
std::vector<uint8_t> Unescape(const uint8_t *p, size_t n)
{
    std::vector<uint8_t> out;
    out.reserve(n);
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        // In 00 00 03 01 the 03 is dropped, leaving 00 00 01. The count restarts because zeros
        // after the dropped byte begin a new run.
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

// Appends a NAL unit's payload with emulation prevention bytes.
void AppendEscaped(std::vector<uint8_t> &out, const std::vector<uint8_t> &rbsp)
{
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // Two zeros followed by a byte of 0 to 3 could read as a start code or an escape, so 00 00
        // 01 goes out as 00 00 03 01.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    // A unit must not end in a zero byte, which would be taken for part of the next start code.
    if (zeros)
        out.push_back(3);
}

// Points into the buffer that was split, so it is valid only as long as that buffer.
struct TNal {
    const uint8_t *data;  // from the header byte
    size_t size;
    size_t prefix;  // start code bytes before it
};

// The NAL units of an Annex B stream.
std::vector<TNal> SplitAnnexB(const uint8_t *p, size_t n)
{
    std::vector<TNal> nals;
    size_t i = 0, start = 0, prefix = 0;
    bool open = false;
    while (i + 3 <= n) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            // A zero before the three-byte code belongs to it: in 00 00 00 01 67 the match is at
            // 1, so codeStart is 0, prefix 4 and start 4.
            size_t codeStart = i > 0 && p[i - 1] == 0 ? i - 1 : i;
            if (open)
                nals.push_back({p + start, codeStart - start, prefix});
            prefix = i + 3 - codeStart;
            start = i + 3;
            open = true;
            i += 3;
        } else {
            ++i;
        }
    }
    if (open && start < n)
        nals.push_back({p + start, n - start, prefix});
    // Zero bytes that trail a unit belong to the next start code.
    for (TNal &nal : nals)
        while (nal.size > 1 && nal.data[nal.size - 1] == 0)
            --nal.size;
    return nals;
}

// Profiles for which ParseSps reads the chroma, bit depth and scaling list fields. A wrong answer
// would misplace every field after them.
bool HighProfile(uint32_t profile)
{
    for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
        if (profile == p)
            return true;
    return false;
}

// The values are dropped; only the reader's position matters. Once next is 0 no more codes are
// read: a first delta of -8 gives (8 - 8 + 256) % 256 = 0, and the other entries take no bits.
void SkipScalingList(TBitReader &r, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0)
            next = (last + r.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

}  // namespace

bool TH264Repeats::ParseSps(const std::vector<uint8_t> &rbsp)
{
    TBitReader r(rbsp);
    r.Bits(8);  // the NAL header
    const uint32_t profile = r.Bits(8);
    r.Bits(16);  // constraint flags, level
    const uint32_t id = r.Ue();
    if (id >= 32)
        return false;
    TSps s;
    if (HighProfile(profile)) {
        const uint32_t chroma = r.Ue();
        if (chroma == 3)
            s.separateColourPlanes = r.Bits(1);
        r.Ue();     // bit depth, luma
        r.Ue();     // bit depth, chroma
        r.Bits(1);  // transform bypass
        if (r.Bits(1))
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i)
                if (r.Bits(1))
                    SkipScalingList(r, i < 6 ? 16 : 64);
    }
    s.log2MaxFrameNum = int(r.Ue()) + 4;
    s.pocType = int(r.Ue());
    if (s.pocType == 0) {
        r.Ue();
    } else if (s.pocType == 1) {
        r.Bits(1);
        r.Se();
        r.Se();
        const uint32_t cycle = r.Ue();
        // cycle comes from the stream, so the loop also stops when the data runs out.
        for (uint32_t i = 0; i < cycle && !r.failed; ++i)
            r.Se();
    }
    s.maxRefFrames = int(r.Ue());
    r.Bits(1);  // gaps in frame numbers allowed
    s.widthMbs = int(r.Ue()) + 1;
    s.heightMapUnits = int(r.Ue()) + 1;
    s.frameMbsOnly = r.Bits(1);
    if (r.failed || s.log2MaxFrameNum > 16)
        return false;
    // Stored only after every check, so a failed read leaves the earlier entry as it was.
    s.valid = true;
    sps_[id] = s;
    return true;
}

bool TH264Repeats::ParsePps(const std::vector<uint8_t> &rbsp)
{
    TBitReader r(rbsp);
    r.Bits(8);
    const uint32_t id = r.Ue();
    TPps p;
    p.spsId = int(r.Ue());
    if (id >= 256 || p.spsId >= 32)
        return false;
    p.cabac = r.Bits(1);
    r.Bits(1);  // bottom field order present: fields only, never written here
    p.sliceGroups = int(r.Ue()) + 1;
    // With several slice groups other fields come first here; the rest stays unread, since
    // ReadParameterSets refuses such a stream.
    if (p.sliceGroups == 1) {
        r.Ue();  // default reference counts
        r.Ue();
        p.weighted = r.Bits(1);
        r.Bits(2);
        r.Se();  // initial quantisers, chroma offset
        r.Se();
        r.Se();
        p.deblockingControl = r.Bits(1);
        r.Bits(1);  // constrained intra prediction
        p.redundantPicCnt = r.Bits(1);
    }
    if (r.failed)
        return false;
    p.valid = true;
    pps_[id] = p;
    // The first set read is taken as the one in use; Follow returns an error for a slice that
    // names another.
    if (ppsId_ < 0)
        ppsId_ = int(id);
    return true;
}

bool TH264Repeats::ReadParameterSets(const uint8_t *data, int size, std::string *why)
{
    for (const TNal &nal : SplitAnnexB(data, size_t(size))) {
        const int type = nal.data[0] & 0x1f;
        if (type != kNalSps && type != kNalPps)
            continue;
        const std::vector<uint8_t> rbsp = Unescape(nal.data, nal.size);
        if (!(type == kNalSps ? ParseSps(rbsp) : ParsePps(rbsp))) {
            *why = "a parameter set could not be read";
            return usable_ = false;
        }
    }
    // Checked after the loop, so a picture parameter set may come before the sequence parameter
    // set it names. The test of ppsId_ comes first because it guards the array index.
    if (ppsId_ < 0 || !pps_[ppsId_].valid || !sps_[pps_[ppsId_].spsId].valid) {
        *why = "no parameter sets";
        return usable_ = false;
    }
    // Each refusal keeps the slice header and data to the one layout that Make writes and Follow
    // steps through. Weighted prediction would add a weight table, for example, and separate
    // colour planes a field ahead of the frame number.
    const TPps &p = pps_[ppsId_];
    const TSps &s = sps_[p.spsId];
    if (p.cabac)
        *why = "CABAC";
    else if (p.sliceGroups != 1)
        *why = "slice groups";
    else if (p.weighted)
        *why = "weighted prediction";
    else if (s.pocType != 2)
        *why = "picture order apart from the frame numbers";
    else if (s.maxRefFrames != 1)
        *why = "more than one reference frame";
    else if (!s.frameMbsOnly)
        *why = "fields";
    else if (s.separateColourPlanes)
        *why = "separate colour planes";
    else
        return usable_ = true;
    return usable_ = false;
}

bool TH264Repeats::Open(const AVCodecContext *enc, std::string *why)
{
    // Cleared first, so that after a failed Open both Follow and Make return ENOSYS.
    usable_ = false;
    if (enc->codec_id != AV_CODEC_ID_H264) {
        *why = "not H.264";
        return false;
    }
    if (!enc->extradata || enc->extradata_size <= 0) {
        *why = "no parameter sets";
        return false;
    }
    return ReadParameterSets(enc->extradata, enc->extradata_size, why);
}

// The count itself does not wrap, only the number: with log2MaxFrameNum 4, a count of 17 gives 17
// % 16 = 1. A picture that is not a reference takes the number without using it up, so the next
// picture gets the same one. Needs a usable stream, as ppsId_ is an index here.
int TH264Repeats::TakeFrameNum(bool reference)
{
    const TSps &s = sps_[pps_[ppsId_].spsId];
    const int num = int(refsSinceIdr_ % (int64_t(1) << s.log2MaxFrameNum));
    if (reference)
        ++refsSinceIdr_;
    return num;
}

// After an IDR picture and one repeat, which took number 1, the encoder's next picture still says
// 1 and is rewritten to 2.
int TH264Repeats::Follow(AVPacket *pkt)
{
    if (!usable_)
        return AVERROR(ENOSYS);
    const std::vector<TNal> nals = SplitAnnexB(pkt->data, size_t(pkt->size));
    bool idr = false, slice = false, reference = false;
    for (const TNal &nal : nals) {
        const int type = nal.data[0] & 0x1f;
        idr = idr || type == kNalIdr;
        if (type == kNalSlice) {
            slice = true;
            reference = reference || (nal.data[0] & 0x60) != 0;
        }
    }
    // An IDR picture's own frame number is 0 and stays; it counts as the first reference, so the
    // next picture gets 1.
    if (idr) {
        refsSinceIdr_ = 1;
        return 0;
    }
    if (!slice || refsSinceIdr_ == 0)
        return 0;
    // Taken once per packet, because all slices of a picture share one number.
    const int frameNum = TakeFrameNum(reference);
    const TSps &s = sps_[pps_[ppsId_].spsId];
    std::vector<uint8_t> out;
    out.reserve(size_t(pkt->size) + 16);
    for (const TNal &nal : nals) {
        out.insert(out.end(), nal.data - nal.prefix, nal.data);
        if ((nal.data[0] & 0x1f) != kNalSlice) {
            out.insert(out.end(), nal.data, nal.data + nal.size);
            continue;
        }
        std::vector<uint8_t> rbsp = Unescape(nal.data, nal.size);
        TBitReader r(rbsp);
        r.Bits(8);
        r.Ue();  // first macroblock
        r.Ue();  // slice type
        // The width of the frame number is known only for the parameter set chosen in ParsePps.
        if (int(r.Ue()) != ppsId_ || r.failed)
            return AVERROR_INVALIDDATA;
        // The frame number follows directly after the parameter set's id and keeps its width, so
        // no later bit moves.
        PutBitsAt(rbsp, r.Pos(), s.log2MaxFrameNum, uint32_t(frameNum));
        AppendEscaped(out, rbsp);
    }
    // The new number can make or break runs of zeros, and with them escape bytes, and zeros
    // trailing a unit are not copied, so the size may change. When it does not, the data is
    // overwritten in place, after a copy if the buffer is shared.
    if (out.size() == size_t(pkt->size)) {
        int ret = av_packet_make_writable(pkt);
        if (ret < 0)
            return ret;
        std::memcpy(pkt->data, out.data(), out.size());
        return 0;
    }
    AVBufferRef *buf = av_buffer_alloc(out.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!buf)
        return AVERROR(ENOMEM);
    std::memcpy(buf->data, out.data(), out.size());
    std::memset(buf->data + out.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // Only the buffer, pointer and size are replaced, so the packet keeps its timestamps and
    // flags.
    av_buffer_unref(&pkt->buf);
    pkt->buf = buf;
    pkt->data = buf->data;
    pkt->size = int(out.size());
    return 0;
}

int TH264Repeats::Make(AVPacket *pkt)
{
    if (!usable_ || refsSinceIdr_ == 0)
        return AVERROR(ENOSYS);
    const TPps &p = pps_[ppsId_];
    const TSps &s = sps_[p.spsId];
    TBitWriter w;
    w.Bits(8, 0x41);  // a reference picture's slice, not IDR
    w.Ue(0);          // from the first macroblock
    w.Ue(0);          // P
    w.Ue(uint32_t(ppsId_));
    w.Bits(s.log2MaxFrameNum, uint32_t(TakeFrameNum(true)));
    if (p.redundantPicCnt)
        w.Ue(0);
    w.Bits(1, 0);  // the parameter set's reference count
    w.Bits(1, 0);  // the reference list as it is
    w.Bits(1, 0);  // sliding window marking
    w.Se(0);       // the parameter set's quantiser
    if (p.deblockingControl)
        w.Ue(1);                                    // nothing to deblock
    // The first macroblock has no neighbours to predict motion from, so its motion is zero and the
    // others inherit that. Height in map units equals macroblock rows because fields are refused:
    // 1280x720 gives 80 * 45 = 3600, a code of 23 bits.
    w.Ue(uint32_t(s.widthMbs * s.heightMapUnits));  // every macroblock skipped
    w.Trail();

    std::vector<uint8_t> out = {0, 0, 0, 1};
    AppendEscaped(out, w.data);
    // av_new_packet does not free what the packet held, so it is emptied first. It comes back
    // without timestamps or flags.
    av_packet_unref(pkt);
    int ret = av_new_packet(pkt, int(out.size()));
    if (ret < 0)
        return ret;
    std::memcpy(pkt->data, out.data(), out.size());
    ++made_;
    return 0;
}

}  // namespace kav
